// control_bench URL SECONDS [--crop] [--size WxH]: the control in an offscreen window of WxH
// (1280x720 unless given) showing a camera for SECONDS after two seconds of warming up. Prints the
// pictures handed over and presented (painted) per second, the process CPU per presented picture,
// its ratio to bare decoding plus scaling (or cropping) of the same pictures on one thread (both
// the medians of one-second windows), and the delay from a picture's hand-over (a complete part,
// or for RTSP a unit taken for decoding) to the paint that shows it, median and 99th percentile.
//
// URL "camera" starts the built-in loopback MJPEG camera (1920x1080, 30 pictures a second) in a
// child process, whose CPU is not counted; then the run fails (exit status 1) when fewer than 95 %
// of the pictures are presented or the CPU ratio is above 1.3.
// control_bench camera SECONDS --controls N [--crop] [--size WxH]: a wall of N controls in windows
// of 640x360 (unless given) against N built-in cameras, painted by one host thread (camera_wall.h).
// control_bench --camera [--size WxH] [--fps N] [--port P] serves that camera alone, for runs
// against it from elsewhere; it prints its address and serves until it is ended.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/control/bench_camera.h"
#include "bench/control/bench_control.h"
#include "bench/control/camera_wall.h"
#include "bench/support/in_place_host.h"
#include "control/picture_geometry.h"
#include "platform/ipp/ipp_image.h"
#include "platform/win32/text_conversion.h"
#include "platform/window/message_queue.h"

namespace {

using namespace control_bench;

constexpr double kLeastPresentedShare = 0.95;
constexpr double kMostCpuRatio = 1.3;

using Host = InPlaceHost<BenchControl>;

// CPU seconds per picture for decoding the pictures and bringing them to the displayed size as
// the renderers do, on this thread; negative when a picture does not decode.
double BareSecondsPerPicture(const std::vector<std::vector<BYTE>>& pictures, bool crop, int32_t displayWidth,
                             int32_t displayHeight, int32_t count)
{
    CJpegDecoder decoder;
    std::vector<BYTE> decoded;
    std::vector<BYTE> display(static_cast<size_t>(RowStep(displayWidth)) * static_cast<size_t>(displayHeight));
    const double start = ThreadCpuSeconds();
    for (int32_t i = 0; i < count; ++i) {
        const std::vector<BYTE>& jpeg = pictures[static_cast<size_t>(i) % pictures.size()];
        int32_t width = 0, height = 0, components = 0;
        if (!decoder.GetInfo(jpeg.data(), static_cast<int32_t>(jpeg.size()), width, height, components))
            return -1.0;
        decoded.resize(static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
        BYTE* pDecoded = decoded.data();
        if (decoder.Decode(jpeg.data(), static_cast<int32_t>(jpeg.size()), pDecoded, decoded.size()) != 1)
            return -1.0;
        const int32_t sourceStep = static_cast<int32_t>(RowStep(width));
        const int32_t displayStep = static_cast<int32_t>(RowStep(displayWidth));
        if (crop) {
            const CropWindow window = CentreCrop(width, height, displayWidth, displayHeight);
            ippCopy8uC3(decoded.data() + static_cast<size_t>(window.nRow) * sourceStep + window.nColumn * 3, sourceStep,
                        display.data() + static_cast<size_t>(window.nHeight - 1) * displayStep, -displayStep,
                        {window.nWidth, window.nHeight});
        } else {
            ippResize8uC3(decoded.data() + static_cast<size_t>(height - 1) * sourceStep, {width, height}, -sourceStep,
                          {0, 0, width, height}, display.data(), displayStep, {displayWidth, displayHeight},
                          static_cast<double>(displayWidth) / width, static_cast<double>(displayHeight) / height,
                          IPPI_INTER_LINEAR);
        }
    }
    return (ThreadCpuSeconds() - start) / count;
}

struct Results {
    int32_t displayWidth = 0;
    int32_t displayHeight = 0;
    double handedOverPerSecond = 0.0;
    double renderedPerSecond = 0.0;
    double presentedPerSecond = 0.0;
    double paintsPerSecond = 0.0;
    double share = 0.0;
    double coreShare = 0.0;
    double cpuPerPicture = 0.0;  // median of the windows
    double barePerPicture = 0.0; // median of the windows; 0 without JPEG pictures
    double ratio = 0.0;
    double latencyMedian = 0.0;
    double latency99 = 0.0;
};

struct Arguments {
    std::string url;
    int32_t seconds = 0;
    bool crop = false;
    int32_t width = 1280;
    int32_t height = 720;
    bool serveCamera = false;
    bench_camera::CameraOptions camera;
    int32_t controls = 0;
    bool sizeGiven = false;
};

bool ParseSize(const char* text, int32_t& width, int32_t& height)
{
    return std::sscanf(text, "%dx%d", &width, &height) == 2 && width > 0 && height > 0 && width <= 8192 &&
           height <= 8192;
}

bool Parse(int argc, char** argv, Arguments& arguments)
{
    int i = 1;
    if (argc > 1 && std::strcmp(argv[1], "--camera") == 0) {
        arguments.serveCamera = true;
        i = 2;
    } else if (argc >= 3) {
        arguments.url = argv[1];
        arguments.seconds = std::atoi(argv[2]);
        if (arguments.seconds <= 0)
            return false;
        i = 3;
    } else {
        return false;
    }
    for (; i < argc; ++i) {
        const bool hasValue = i + 1 < argc;
        if (std::strcmp(argv[i], "--crop") == 0 && !arguments.serveCamera)
            arguments.crop = true;
        else if (std::strcmp(argv[i], "--size") == 0 && hasValue)
            arguments.sizeGiven = ParseSize(argv[++i], arguments.serveCamera ? arguments.camera.width : arguments.width,
                                            arguments.serveCamera ? arguments.camera.height : arguments.height);
        else if (std::strcmp(argv[i], "--controls") == 0 && hasValue && arguments.url == "camera")
            arguments.controls = std::max(1, std::min(256, std::atoi(argv[++i])));
        else if (std::strcmp(argv[i], "--fps") == 0 && hasValue && arguments.serveCamera)
            arguments.camera.fps = std::max(1, std::min(1000, std::atoi(argv[++i])));
        else if (std::strcmp(argv[i], "--port") == 0 && hasValue && arguments.serveCamera)
            arguments.camera.port = static_cast<uint16_t>(std::atoi(argv[++i]));
        else
            return false;
    }
    return true;
}

// SECONDS windows of one second. In each, a helper thread decodes a few of the pictures kept so far
// as the bare reference, its own CPU taken out of the window's: the stream and the reference see
// the same load of the machine, and the medians leave out windows that another process disturbed.
Results Measure(const Host& host, BenchControl& control, const Arguments& arguments)
{
    constexpr int32_t kBarePerWindow = 8;
    Results results;
    LONG displayWidth = 0, displayHeight = 0;
    control.GetVideoWidth(&displayWidth);
    control.GetVideoHeight(&displayHeight);
    results.displayWidth = displayWidth;
    results.displayHeight = displayHeight;
    std::vector<std::vector<BYTE>> kept;
    {
        std::lock_guard lock(control.m_mutex);
        kept = control.m_kept;
    }
    const bool bare = !kept.empty() && displayWidth > 0 && displayHeight > 0;
    control.Reset();
    std::vector<double> cpuPerPicture;
    std::vector<double> barePerPicture;
    double cpuTotal = 0.0;
    const auto start = Clock::now();
    for (int32_t window = 0; window < arguments.seconds; ++window) {
        const double cpuStart = CpuSeconds();
        uint64_t presentedStart = 0;
        {
            std::lock_guard lock(control.m_mutex);
            presentedStart = control.m_nPresented;
        }
        double bareSeconds = 0.0;
        std::thread reference([&] {
            if (bare)
                bareSeconds = BareSecondsPerPicture(kept, arguments.crop, displayWidth, displayHeight, kBarePerWindow);
        });
        Pump(host.Window(), std::chrono::seconds(1));
        reference.join();
        const double cpu = CpuSeconds() - cpuStart - std::max(0.0, bareSeconds) * kBarePerWindow;
        uint64_t presented = 0;
        {
            std::lock_guard lock(control.m_mutex);
            presented = control.m_nPresented - presentedStart;
        }
        cpuTotal += cpu;
        if (presented > 0)
            cpuPerPicture.push_back(cpu / static_cast<double>(presented));
        if (bareSeconds > 0)
            barePerPicture.push_back(bareSeconds);
    }
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    std::lock_guard lock(control.m_mutex);
    results.handedOverPerSecond = static_cast<double>(control.m_nHandedOver) / wall;
    results.renderedPerSecond = static_cast<double>(control.RenderedSinceReset()) / wall;
    results.presentedPerSecond = static_cast<double>(control.m_nPresented) / wall;
    results.paintsPerSecond = static_cast<double>(control.m_nPaints) / wall;
    // A picture handed over just before the first window may be presented in it: at most all of them.
    results.share = control.m_nHandedOver
                        ? std::min(1.0, static_cast<double>(control.m_nPresented) / control.m_nHandedOver)
                        : 0.0;
    results.coreShare = cpuTotal / wall;
    results.cpuPerPicture = Median(cpuPerPicture);
    results.barePerPicture = Median(barePerPicture);
    results.ratio = results.barePerPicture > 0 ? results.cpuPerPicture / results.barePerPicture : 0.0;
    results.latencyMedian = Percentile(control.m_latencies, 0.5);
    results.latency99 = Percentile(control.m_latencies, 0.99);
    return results;
}

void Print(const Results& r, const Arguments& arguments)
{
    std::printf("window %dx%d, %s, shown at %dx%d\n", arguments.width, arguments.height,
                arguments.crop ? "cropped" : "scaled", r.displayWidth, r.displayHeight);
    std::printf("handed over    %8.2f pictures/s (for RTSP: units), %.2f rendered/s\n", r.handedOverPerSecond,
                r.renderedPerSecond);
    std::printf("presented      %8.2f pictures/s (%.1f %% of those handed over) in %.2f paints/s\n",
                r.presentedPerSecond, r.share * 100.0, r.paintsPerSecond);
    std::printf("CPU            %8.3f ms per presented picture (%.0f %% of one core)\n", r.cpuPerPicture * 1e3,
                r.coreShare * 100.0);
    if (r.barePerPicture > 0) {
        std::printf("bare decode    %8.3f ms per picture (%s to %dx%d on one thread)\n", r.barePerPicture * 1e3,
                    arguments.crop ? "cropped" : "scaled", r.displayWidth, r.displayHeight);
        std::printf("CPU ratio      %8.2f\n", r.ratio);
    } else {
        std::printf("CPU ratio           n/a (JPEG pictures only)\n");
    }
    std::printf("hand-over to paint %6.2f ms median, %.2f ms 99th percentile\n", r.latencyMedian, r.latency99);
}

} // namespace

int main(int argc, char** argv)
{
    Arguments arguments;
    if (!Parse(argc, argv, arguments)) {
        std::fprintf(stderr, "usage: control_bench URL|camera SECONDS [--crop] [--size WxH]\n"
                             "       control_bench camera SECONDS --controls N [--crop] [--size WxH]\n"
                             "       control_bench --camera [--size WxH] [--fps N] [--port P]\n");
        return 2;
    }
    if (arguments.serveCamera) {
        const bool served = bench_camera::ServeCamera(
            arguments.camera,
            [](uint16_t port, void*) {
                std::printf("http://127.0.0.1:%u/video\n", port);
                std::fflush(stdout);
            },
            nullptr);
        return served ? 0 : 1;
    }

    if (arguments.controls > 0) {
        WallOptions wall;
        wall.controls = arguments.controls;
        wall.seconds = arguments.seconds;
        wall.crop = arguments.crop;
        if (arguments.sizeGiven) {
            wall.width = arguments.width;
            wall.height = arguments.height;
        }
        return RunCameraWall(wall);
    }

    pid_t camera = -1;
    const bool builtIn = arguments.url == "camera";
    if (builtIn) {
        const std::vector<uint16_t> ports = bench_camera::StartCameraProcess({}, camera);
        if (ports.empty()) {
            std::fprintf(stderr, "control_bench: the built-in camera did not start\n");
            bench_camera::StopCameraProcess(camera);
            return 1;
        }
        arguments.url = "http://127.0.0.1:" + std::to_string(ports[0]) + "/video";
    }

    int status = 0;
    {
        Host host(arguments.width, arguments.height);
        BenchControl* pControl = host.Control();
        if (pControl == nullptr) {
            std::fprintf(stderr, "control_bench: the control could not be shown\n");
            status = 1;
        } else {
            pControl->put_EnableResize(arguments.crop ? VARIANT_FALSE : VARIANT_TRUE);
            const std::u16string url = AnsiToWide(arguments.url);
            CBstr bstrUrl(url);
            if (pControl->put_URL(bstrUrl.Get()) != S_OK) {
                std::fprintf(stderr, "control_bench: put_URL failed\n");
                status = 1;
            } else {
                Pump(host.Window(), std::chrono::seconds(2));
                const Results results = Measure(host, *pControl, arguments);
                pControl->put_URL(nullptr);
                Print(results, arguments);
                if (builtIn &&
                    (results.share < kLeastPresentedShare || results.ratio > kMostCpuRatio || results.ratio <= 0.0))
                    status = 1;
            }
        }
    }
    bench_camera::StopCameraProcess(camera);
    return status;
}
