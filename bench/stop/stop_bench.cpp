// stop_bench [--rounds N] [--timeout S] [--only TEXT]: how long a stop holds the host, in every state
// of the control. For each state, N rounds (5 unless given), each on a new control in an offscreen
// window: the time from put_URL("") to its return, and in other rounds from the start of the
// control's destruction (Close and the last Release, as a host tears it down) to its end; median
// and worst. A second table gives how long put_URL(address) itself holds the host for addresses
// that never give a picture. The cameras are on loopback: the tests' scripted HTTP camera, their
// scripted RTSP server with an H.264 stream made by ffmpeg, and an address that drops connection
// attempts. S is the connection record's time-out in seconds (2 unless given; the control's own
// default is 20), which bounds every wait for a camera that does not answer. --only runs the rows
// whose name contains TEXT. Exit status 1 when a worst stop figure is 200 ms or more.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/support/in_place_host.h"
#include "control/camera_control.h"
#include "platform/win32/text_conversion.h"
#include "tests/control/stream/rtsp_test_media.h"
#include "tests/support/dropping_listener.h"
#include "tests/support/fake_camera.h"
#include "tests/support/fake_rtsp_server.h"
#include "tests/support/libjpeg_oracle.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr double kMostStopMs = 200.0;

// The control with its decodes and renders counted and its RTSP check delay in reach.
class BenchControl : public VormelMP4IPCameraControl {
public:
    void SetRtspCheckDelay(DWORD dwMilliseconds) { m_dwRtspCheckDelay = dwMilliseconds; }

    std::atomic<int> m_nDecodesBegun{0};
    std::atomic<int> m_nRendered{0};

protected:
    void OnBeforeFrameLock(FrameLockSite) override { m_nDecodesBegun.fetch_add(1); }
    void OnPictureRendered() override { m_nRendered.fetch_add(1); }
};

using Host = InPlaceHost<BenchControl>;

HRESULT PutUrl(BenchControl& control, const std::string& url)
{
    CBstr bstr(AnsiToWide(url));
    return control.put_URL(bstr.Get());
}

template <class Predicate>
bool WaitUntil(Predicate predicate, std::chrono::milliseconds limit)
{
    const auto deadline = Clock::now() + limit;
    while (!predicate()) {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

double MillisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

std::string HttpUrl(uint16_t port) { return "http://127.0.0.1:" + std::to_string(port) + "/video"; }

// A JPEG picture of a smooth colour gradient (small when coded, costly to decode when large).
std::string GradientJpeg(int32_t nWidth, int32_t nHeight, bool bProgressive)
{
    std::vector<uint8_t> pixels(static_cast<size_t>(nWidth) * static_cast<size_t>(nHeight) * 3);
    for (int32_t y = 0; y < nHeight; ++y)
        for (int32_t x = 0; x < nWidth; ++x) {
            uint8_t* p = &pixels[(static_cast<size_t>(y) * nWidth + x) * 3];
            p[0] = static_cast<uint8_t>(x * 255 / nWidth);
            p[1] = static_cast<uint8_t>(y * 255 / nHeight);
            p[2] = static_cast<uint8_t>(128);
        }
    libjpeg_oracle::EncodeOptions options;
    options.bProgressive = bProgressive;
    options.nQuality = 75;
    const std::vector<uint8_t> jpeg = libjpeg_oracle::Encode(pixels.data(), nWidth, nHeight, options);
    return std::string(jpeg.begin(), jpeg.end());
}

using fake_camera::LiveStream;

fake_camera::Script Answer(std::string bytes)
{
    fake_camera::Script script;
    script.steps = {fake_camera::Send(std::move(bytes)), fake_camera::Stall()};
    return script;
}

// One state of the control, set up anew for every round.
struct State {
    const char* name;
    // The address of this round's camera; its servers live as long as the returned object.
    std::function<std::shared_ptr<void>(std::string& url)> serve;
    // Waits, while put_URL(url) runs on another thread, until the control is in the state; the flag
    // tells whether put_URL(url) has returned. False when the state was not reached.
    std::function<bool(BenchControl&, const std::atomic<bool>& bReturned, std::mt19937& random, void* pServers)> reach;
    // The state lies inside put_URL(url): only a put_URL("") of another thread can end it.
    bool bInsidePutUrl = false;
    DWORD dwCheckDelay = kRtspCheckDelay;
};

struct Figures {
    std::vector<double> ms;
    int nMissed = 0;
};

double Percentile(std::vector<double> values, double share)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<size_t>(share * static_cast<double>(values.size())))];
}

enum class StopBy { EmptyUrl, Destruction };

// One round: a new control, put_URL(url) on a helper thread, the state reached, then the stop timed.
std::optional<double> RunRound(const State& state, StopBy stop, int32_t nTimeout, std::mt19937& random)
{
    std::string url;
    const std::shared_ptr<void> pServers = state.serve(url);
    if (!pServers)
        return std::nullopt;
    auto pHost = std::make_unique<Host>(640, 360);
    BenchControl* pControl = pHost->Control();
    if (pControl == nullptr)
        return std::nullopt;
    pControl->m_connectParams.nTimeout = nTimeout;
    pControl->SetRtspCheckDelay(state.dwCheckDelay);
    std::atomic<bool> bReturned{false};
    std::thread connector([&] {
        PutUrl(*pControl, url);
        bReturned = true;
    });
    const bool bReached = state.reach(*pControl, bReturned, random, pServers.get());
    std::optional<double> ms;
    if (stop == StopBy::EmptyUrl) {
        const auto start = Clock::now();
        PutUrl(*pControl, "");
        ms = MillisecondsSince(start);
        connector.join();
        pHost.reset();
    } else {
        connector.join();
        const auto start = Clock::now();
        pHost.reset();
        ms = MillisecondsSince(start);
    }
    return bReached ? ms : std::nullopt;
}

// How long put_URL(url) holds the host.
std::optional<double> RunBlockingRound(const State& state, int32_t nTimeout)
{
    std::string url;
    const std::shared_ptr<void> pServers = state.serve(url);
    if (!pServers)
        return std::nullopt;
    Host host(640, 360);
    BenchControl* pControl = host.Control();
    if (pControl == nullptr)
        return std::nullopt;
    pControl->m_connectParams.nTimeout = nTimeout;
    const auto start = Clock::now();
    PutUrl(*pControl, url);
    const double ms = MillisecondsSince(start);
    PutUrl(*pControl, "");
    return ms;
}

void PrintFigures(const Figures& figures, bool& bTooSlow)
{
    if (figures.ms.empty()) {
        std::printf("  %9s %9s", "-", "-");
        return;
    }
    const double worst = *std::max_element(figures.ms.begin(), figures.ms.end());
    std::printf("  %9.1f %9.1f", Percentile(figures.ms, 0.5), worst);
    bTooSlow = bTooSlow || worst >= kMostStopMs;
}

struct Arguments {
    int32_t nRounds = 5;
    int32_t nTimeout = 2;
    std::string only;
};

bool Parse(int argc, char** argv, Arguments& arguments)
{
    for (int i = 1; i < argc; ++i) {
        if (i + 1 >= argc)
            return false;
        if (std::strcmp(argv[i], "--rounds") == 0)
            arguments.nRounds = std::clamp(std::atoi(argv[++i]), 1, 1000);
        else if (std::strcmp(argv[i], "--timeout") == 0)
            arguments.nTimeout = std::clamp(std::atoi(argv[++i]), 1, 60);
        else if (std::strcmp(argv[i], "--only") == 0)
            arguments.only = argv[++i];
        else
            return false;
    }
    return true;
}

// A random wait of lo to hi milliseconds.
void SleepBetween(std::mt19937& random, int lo, int hi)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(std::uniform_int_distribution<int>(lo, hi)(random)));
}

std::vector<State> StopStates(int32_t nTimeout)
{
    const int nTimeoutMs = nTimeout * 1000;
    auto camera = [](std::function<fake_camera::Script(int)> script) {
        return [script](std::string& url) -> std::shared_ptr<void> {
            auto pCamera = std::make_shared<fake_camera::FakeCamera>(script);
            url = HttpUrl(pCamera->Port());
            return pCamera;
        };
    };
    const auto picture1080 = std::make_shared<std::string>(GradientJpeg(1920, 1080, false));
    const auto pictureLargest = std::make_shared<std::string>(GradientJpeg(8192, 8192, true));
    const auto picture480 = std::make_shared<std::string>(GradientJpeg(640, 480, false));
    const auto pH264 = std::make_shared<fake_rtsp::Media>(stream_test::EncodedH264(640, 360, 750, 33));
    std::printf("pictures: 1080p %zu bytes, 8192x8192 progressive %zu bytes; H.264 640x360 %zu packets\n",
                picture1080->size(), pictureLargest->size(), pH264->rtpPackets.size());
    auto rtsp = [pH264](bool bNoUdp) {
        return [pH264, bNoUdp](std::string& url) -> std::shared_ptr<void> {
            if (pH264->rtpPackets.empty())
                return nullptr;
            auto pServer = std::make_shared<fake_rtsp::FakeRtspServer>();
            pServer->SetSdp(stream_test::H264Sdp());
            pServer->SetMedia(0, *pH264);
            if (bNoUdp)
                pServer->SetHandler(stream_test::NoUdp());
            url = pServer->Url();
            return pServer;
        };
    };
    auto returned = [](const std::atomic<bool>& bReturned, std::chrono::milliseconds limit) {
        return WaitUntil([&] { return bReturned.load(); }, limit);
    };
    auto rendering = [returned](BenchControl& control, const std::atomic<bool>& bReturned, int nPictures) {
        return returned(bReturned, 60s) && WaitUntil([&] { return control.m_nRendered.load() >= nPictures; }, 60s);
    };
    // Into a running stream, once its first pictures were shown.
    auto streaming = [rendering](BenchControl& control, const std::atomic<bool>& bReturned, std::mt19937& random,
                                 void*) {
        const bool bReached = rendering(control, bReturned, 10);
        SleepBetween(random, 0, 40);
        return bReached;
    };

    std::vector<State> states;
    states.push_back({"connecting (attempts dropped)",
                      [](std::string& url) -> std::shared_ptr<void> {
                          auto pListener = std::make_shared<dropping_listener::DroppingListener>();
                          url = HttpUrl(pListener->Port());
                          return pListener->Dropping() ? pListener : nullptr;
                      },
                      [=](BenchControl&, const std::atomic<bool>& bReturned, std::mt19937& random, void*) {
                          // Once put_URL has returned, a connection attempt of the session or its
                          // watchdog runs for the time-out; the stop comes in the middle of one.
                          if (!returned(bReturned, std::chrono::milliseconds(3 * nTimeoutMs + 5000)))
                              return false;
                          SleepBetween(random, 600, 600 + nTimeoutMs / 2);
                          return true;
                      }});
    states.push_back({"probing (camera silent)",
                      camera([](int) { return Answer(fake_camera::ResponseHeader("frame")); }),
                      [=](BenchControl&, const std::atomic<bool>& bReturned, std::mt19937& random, void*) {
                          SleepBetween(random, 200, std::max(300, nTimeoutMs / 2));
                          return !bReturned.load();
                      },
                      true});
    states.push_back(
        {"streaming 1080p MJPEG", camera([picture1080](int) { return LiveStream(*picture1080, 300, 33); }), streaming});
    states.push_back({"decoding 8192x8192 progressive",
                      camera([pictureLargest](int) { return LiveStream(*pictureLargest, 20, 10); }),
                      [=](BenchControl& control, const std::atomic<bool>& bReturned, std::mt19937& random, void*) {
                          // Into the decode of the next picture after the first was shown.
                          if (!rendering(control, bReturned, 1))
                              return false;
                          const int nBegun = control.m_nDecodesBegun.load();
                          if (!WaitUntil([&] { return control.m_nDecodesBegun.load() > nBegun; }, 60s))
                              return false;
                          SleepBetween(random, 10, 100);
                          return control.m_nDecodesBegun.load() == nBegun + 1;
                      }});
    states.push_back({"queued pictures, 640x480 and 8192x8192", camera([picture480, pictureLargest](int) {
                          fake_camera::Script script = LiveStream(*picture480, 0, 0);
                          script.steps.pop_back();
                          for (int i = 0; i < 10; ++i)
                              for (const auto& picture : {picture480, pictureLargest})
                                  script.steps.push_back(fake_camera::Send(fake_camera::Part("--frame", *picture)));
                          script.steps.push_back(fake_camera::Stall());
                          return script;
                      }),
                      [=](BenchControl& control, const std::atomic<bool>& bReturned, std::mt19937& random, void*) {
                          const bool bReached = rendering(control, bReturned, 2);
                          SleepBetween(random, 0, 100);
                          return bReached;
                      }});
    states.push_back(
        {"HTTP reconnect back-off", camera([picture1080](int) { return LiveStream(*picture1080, 300, 33); }),
         [=](BenchControl& control, const std::atomic<bool>& bReturned, std::mt19937& random, void* pServers) {
             // The camera goes away after its first pictures: the receiver's attempts are
             // refused and it waits between them.
             if (!rendering(control, bReturned, 3))
                 return false;
             auto& camera = *static_cast<fake_camera::FakeCamera*>(pServers);
             camera.StopListening();
             camera.CloseConnections();
             SleepBetween(random, 300, 1500);
             return true;
         }});
    states.push_back({"RTSP over UDP", rtsp(false), streaming});
    State tcp{"RTSP over TCP", rtsp(true), streaming};
    // The check comes early, so that the round reaches the stream over TCP soon.
    tcp.dwCheckDelay = 300;
    states.push_back(tcp);
    states.push_back(
        {"RTSP reconnect back-off", rtsp(false),
         [=](BenchControl& control, const std::atomic<bool>& bReturned, std::mt19937& random, void* pServers) {
             // The server goes away under a playing session: the watchdog's attempts are
             // refused and it waits between them.
             if (!rendering(control, bReturned, 3))
                 return false;
             auto& server = *static_cast<fake_rtsp::FakeRtspServer*>(pServers);
             server.StopListening();
             server.CloseConnections();
             SleepBetween(random, 300, 3000);
             return true;
         }});
    states.push_back({"RTSP 5 s check (no packets over UDP)", rtsp(true),
                      [=](BenchControl&, const std::atomic<bool>& bReturned, std::mt19937& random, void*) {
                          if (!returned(bReturned, 10s))
                              return false;
                          SleepBetween(random, 300, 5500);
                          return true;
                      }});
    return states;
}

std::vector<State> BlockingStates()
{
    auto camera = [](std::function<fake_camera::Script(int)> script) {
        return [script](std::string& url) -> std::shared_ptr<void> {
            auto pCamera = std::make_shared<fake_camera::FakeCamera>(script);
            url = HttpUrl(pCamera->Port());
            return pCamera;
        };
    };
    const auto none = [](BenchControl&, const std::atomic<bool>&, std::mt19937&, void*) { return true; };
    std::vector<State> states;
    states.push_back({"attempts dropped",
                      [](std::string& url) -> std::shared_ptr<void> {
                          auto pListener = std::make_shared<dropping_listener::DroppingListener>();
                          url = HttpUrl(pListener->Port());
                          return pListener->Dropping() ? pListener : nullptr;
                      },
                      none});
    states.push_back({"401 Unauthorized", camera([](int) {
                          fake_camera::Script script;
                          script.requiredCredentials = "dXNlcjpwYXNz";
                          return script;
                      }),
                      none});
    states.push_back({"500 Internal Server Error",
                      camera([](int) { return Answer("HTTP/1.0 500 Internal Server Error\r\n\r\n"); }), none});
    states.push_back({"reset before the response", camera([](int) {
                          fake_camera::Script script;
                          script.steps = {fake_camera::Reset()};
                          return script;
                      }),
                      none});
    states.push_back({"closed before the response", camera([](int) {
                          fake_camera::Script script;
                          script.steps = {fake_camera::Close()};
                          return script;
                      }),
                      none});
    states.push_back({"not a multipart stream",
                      camera([](int) { return Answer("HTTP/1.0 200 OK\r\nContent-Type: image/jpeg\r\n\r\n"); }), none});
    return states;
}

bool Selected(const Arguments& arguments, const char* name)
{
    return arguments.only.empty() || std::strstr(name, arguments.only.c_str()) != nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    Arguments arguments;
    if (!Parse(argc, argv, arguments)) {
        std::fprintf(stderr, "usage: stop_bench [--rounds N] [--timeout SECONDS] [--only TEXT]\n");
        return 2;
    }
    std::mt19937 random(20240601);
    bool bTooSlow = false;
    bool bMissed = false;
    std::printf("stop latency in ms, %d rounds each, connection time-out %d s\n", arguments.nRounds,
                arguments.nTimeout);
    std::printf("%-40s  %9s %9s  %9s %9s\n", "state", "put_URL(\"\")", "", "destroy", "");
    std::printf("%-40s  %9s %9s  %9s %9s\n", "", "median", "worst", "median", "worst");
    for (const State& state : StopStates(arguments.nTimeout)) {
        if (!Selected(arguments, state.name))
            continue;
        Figures byUrl;
        Figures byDestruction;
        for (StopBy stop : {StopBy::EmptyUrl, StopBy::Destruction}) {
            if (stop == StopBy::Destruction && state.bInsidePutUrl)
                continue;
            Figures& figures = stop == StopBy::EmptyUrl ? byUrl : byDestruction;
            for (int32_t i = 0; i < arguments.nRounds; ++i) {
                const std::optional<double> ms = RunRound(state, stop, arguments.nTimeout, random);
                if (ms)
                    figures.ms.push_back(*ms);
                else
                    ++figures.nMissed;
            }
        }
        std::printf("%-40s", state.name);
        PrintFigures(byUrl, bTooSlow);
        PrintFigures(byDestruction, bTooSlow);
        if (byUrl.nMissed + byDestruction.nMissed > 0) {
            std::printf("  (%d rounds did not reach the state)", byUrl.nMissed + byDestruction.nMissed);
            bMissed = true;
        }
        std::printf("\n");
        std::fflush(stdout);
    }

    std::printf("\nput_URL(address) holds the host, in ms, %d rounds each\n", arguments.nRounds);
    std::printf("%-40s  %9s %9s\n", "address", "median", "worst");
    for (const State& state : BlockingStates()) {
        if (!Selected(arguments, state.name))
            continue;
        Figures figures;
        for (int32_t i = 0; i < arguments.nRounds; ++i) {
            const std::optional<double> ms = RunBlockingRound(state, arguments.nTimeout);
            if (ms)
                figures.ms.push_back(*ms);
        }
        bool bIgnored = false;
        std::printf("%-40s", state.name);
        PrintFigures(figures, bIgnored);
        std::printf("\n");
        std::fflush(stdout);
    }
    return bTooSlow || bMissed ? 1 : 0;
}
