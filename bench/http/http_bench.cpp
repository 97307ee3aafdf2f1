// http_bench URL SECONDS: runs an HTTP camera session (probe, start, stop) against a camera and
// prints pictures received, bytes, in-place and session reconnects, and the delay from the arrival
// of a picture's last byte to its hand-over (median and maximum).
//
// http_bench --camera FPS SECONDS [--bytes N] [--length-off D] [--fill FORM] [--line-end WHEN]:
// the same against a camera of the tests on loopback that sends 640 x 480 JPEG pictures at FPS and,
// as many servers do, each part's line end only in front of the next part: the hand-over delay then
// shows whether a picture waits for the next one. --bytes pads every picture to N bytes (comment
// segments), as a high-resolution camera's pictures are; --length-off makes the first part of
// every connection declare a length D bytes off its true one, as some servers do. --fill puts bytes
// after each picture's end marker inside its declared length, as cameras do: none, nul4 (1 to 4
// NUL bytes to a 4-byte boundary), nul32 (32 NUL bytes), ff8 (eight 0xFF bytes) or crlf (the line
// end after the picture counted in the length; the next delimiter then follows without a line end
// of its own). --line-end now sends the line end right after each part's content instead of with
// the next part. It then also prints the pictures a second and how many pictures were handed over
// whole (with or without their fill).
//
// The session talks to the camera through a local relay that notes when each received byte
// arrived; a picture's last byte is found again in the relayed stream at its hand-over.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "control/camera_address.h"
#include "http_client/ip_camera_session.h"
#include "platform/win32/strsafe.h"
#include "platform/win32/text_conversion.h"
#include "platform/win32/winsock.h"
#include "tests/support/fake_camera.h"
#include "tests/support/test_jpeg.h"

namespace {

using Clock = std::chrono::steady_clock;

// The bytes the relay passed on towards the session, each chunk with its arrival time.
class ArrivalLog {
public:
    void Add(const char* data, size_t size)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_chunks.push_back({m_total, Clock::now()});
        m_bytes.append(data, size);
        m_total += size;
        // Keep a few megabytes: enough to find any picture handed over recently.
        if (m_bytes.size() > kKept + kKept / 2) {
            const size_t drop = m_bytes.size() - kKept;
            m_bytes.erase(0, drop);
            m_base += drop;
            while (m_chunks.size() > 1 && m_chunks[1].offset <= m_base)
                m_chunks.pop_front();
        }
    }

    // Arrival time of the last byte of the most recent occurrence of tail (after the previous
    // match); false when it is not found.
    bool LastByteArrival(const std::string& tail, Clock::time_point& arrival)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        const size_t from = m_lastMatch > m_base ? m_lastMatch - m_base : 0;
        const size_t at = m_bytes.find(tail, from);
        if (at == std::string::npos)
            return false;
        const size_t lastByte = m_base + at + tail.size() - 1;
        m_lastMatch = lastByte + 1;
        for (auto it = m_chunks.rbegin(); it != m_chunks.rend(); ++it) {
            if (it->offset <= lastByte) {
                arrival = it->time;
                return true;
            }
        }
        return false;
    }

    // Only bytes relayed from now on count for later pictures.
    void SkipPast()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_lastMatch = m_total;
    }

    size_t Total()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_total;
    }

private:
    static constexpr size_t kKept = 8 * 1024 * 1024;
    struct Chunk {
        size_t offset;
        Clock::time_point time;
    };
    std::mutex m_mutex;
    std::string m_bytes;
    std::deque<Chunk> m_chunks;
    size_t m_base = 0;
    size_t m_total = 0;
    size_t m_lastMatch = 0;
};

// A loopback relay: every connection to it is forwarded to the camera.
class Relay {
public:
    Relay(const sockaddr_in& camera, ArrivalLog& log) : m_camera(camera), m_log(log)
    {
        m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (m_listen < 0 || ::bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(m_listen, 8) != 0 || ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("relay cannot listen");
        m_port = ntohs(address.sin_port);
        m_thread = std::thread([this] { Accept(); });
    }

    ~Relay()
    {
        m_stop.store(true);
        m_thread.join();
        for (std::thread& t : m_connections)
            t.join();
        ::close(m_listen);
    }

    uint16_t Port() const { return m_port; }

private:
    void Accept()
    {
        while (!m_stop.load()) {
            pollfd p{m_listen, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const int client = ::accept(m_listen, nullptr, nullptr);
            if (client >= 0)
                m_connections.emplace_back([this, client] { Forward(client); });
        }
    }

    void Forward(int client)
    {
        const int camera = ::socket(AF_INET, SOCK_STREAM, 0);
        if (camera < 0 || ::connect(camera, reinterpret_cast<const sockaddr*>(&m_camera), sizeof(m_camera)) != 0) {
            ::close(client);
            if (camera >= 0)
                ::close(camera);
            return;
        }
        std::vector<char> buffer(65536);
        pollfd polls[2] = {{client, POLLIN, 0}, {camera, POLLIN, 0}};
        while (!m_stop.load()) {
            if (::poll(polls, 2, 50) <= 0)
                continue;
            if (polls[0].revents != 0) {
                const ssize_t n = ::recv(client, buffer.data(), buffer.size(), 0);
                if (n <= 0 || ::send(camera, buffer.data(), static_cast<size_t>(n), MSG_NOSIGNAL) != n)
                    break;
            }
            if (polls[1].revents != 0) {
                const ssize_t n = ::recv(camera, buffer.data(), buffer.size(), 0);
                if (n <= 0)
                    break;
                m_log.Add(buffer.data(), static_cast<size_t>(n));
                if (::send(client, buffer.data(), static_cast<size_t>(n), MSG_NOSIGNAL) != n)
                    break;
            }
        }
        ::close(client);
        ::close(camera);
    }

    sockaddr_in m_camera;
    ArrivalLog& m_log;
    int m_listen = -1;
    uint16_t m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    std::vector<std::thread> m_connections;
};

// The fill a camera puts after a picture's end marker, inside the part's declared length.
enum class Fill { None, Nul4, Nul32, Ff8, CrLf };

bool ParseFill(const char* pText, Fill& fill)
{
    static const std::pair<const char*, Fill> kForms[] = {
        {"none", Fill::None}, {"nul4", Fill::Nul4}, {"nul32", Fill::Nul32}, {"ff8", Fill::Ff8}, {"crlf", Fill::CrLf}};
    for (const auto& [pName, form] : kForms) {
        if (std::strcmp(pText, pName) == 0) {
            fill = form;
            return true;
        }
    }
    return false;
}

std::string FillAfter(const std::string& picture, Fill fill)
{
    switch (fill) {
    case Fill::Nul4:
        return std::string(4 - picture.size() % 4, '\0');
    case Fill::Nul32:
        return std::string(32, '\0');
    case Fill::Ff8:
        return std::string(8, '\xFF');
    case Fill::CrLf:
        return "\r\n";
    case Fill::None:
        break;
    }
    return {};
}

class Measuring : public CIPCameraReceiveNotify {
public:
    // pictures: what the camera sends, in order and over again (empty when not known), each
    // followed inside its declared length by the fill of that form.
    Measuring(ArrivalLog& log, std::vector<std::string> pictures, Fill fill) : m_log(log)
    {
        for (std::string& picture : pictures) {
            m_filled.push_back(picture + FillAfter(picture, fill));
            m_sent.push_back(std::move(picture));
        }
    }

    void OnError(DWORD) override {}

    int32_t OnFrameReceived(const BYTE* pData, int32_t nSize, int32_t) override
    {
        const Clock::time_point handedOver = Clock::now();
        const size_t tail = std::min<size_t>(static_cast<size_t>(nSize), 64);
        Clock::time_point arrival;
        std::lock_guard<std::mutex> lock(m_mutex);
        ++m_pictures;
        m_bytes += static_cast<uint64_t>(nSize);
        if (!m_sent.empty()) {
            const std::string_view received(reinterpret_cast<const char*>(pData), static_cast<size_t>(nSize));
            // The picture sent, with or without its fill.
            size_t nSent = 0;
            while (nSent < m_sent.size() && received != m_sent[nSent] && received != m_filled[nSent])
                ++nSent;
            const bool bWhole = nSent < m_sent.size();
            if (!bWhole)
                ++m_notWhole;
            else if (m_firstWhole < 0)
                m_firstWhole = static_cast<int>(nSent);
            if (m_pictures == 1)
                m_bFirstWhole = bWhole;
        }
        if (m_log.LastByteArrival(std::string(reinterpret_cast<const char*>(pData) + nSize - tail, tail), arrival))
            m_delays.push_back(std::chrono::duration<double, std::milli>(handedOver - arrival).count());
        return 0;
    }

    void Print(const ReceiveStatistics& statistics, int32_t sessionReconnects, size_t relayed, int seconds)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        std::sort(m_delays.begin(), m_delays.end());
        const double median = m_delays.empty() ? 0.0 : m_delays[m_delays.size() / 2];
        const double maximum = m_delays.empty() ? 0.0 : m_delays.back();
        std::printf("pictures received      %llu (%.1f a second)\n", static_cast<unsigned long long>(m_pictures),
                    static_cast<double>(m_pictures) / seconds);
        if (!m_sent.empty()) {
            std::printf("pictures not whole     %llu\n", static_cast<unsigned long long>(m_notWhole));
            std::printf("first picture          %s", m_pictures == 0 ? "none\n"
                                                     : m_bFirstWhole ? "whole"
                                                                     : "not whole");
            if (m_firstWhole >= 0)
                std::printf(", first whole one is picture %d of the stream\n", m_firstWhole + 1);
            else if (m_pictures != 0)
                std::printf(", none whole\n");
        }
        std::printf("picture bytes          %llu\n", static_cast<unsigned long long>(m_bytes));
        std::printf("body bytes received    %lld (relayed %zu)\n", static_cast<long long>(statistics.nTotalBytes),
                    relayed);
        std::printf("in-place reconnects    %d\n", statistics.nReconnects - sessionReconnects);
        std::printf("session reconnects     %d\n", sessionReconnects);
        std::printf("hand-over delay        median %.3f ms, maximum %.3f ms (%zu pictures timed)\n", median, maximum,
                    m_delays.size());
    }

private:
    ArrivalLog& m_log;
    std::vector<std::string> m_sent;
    std::vector<std::string> m_filled;
    std::mutex m_mutex;
    uint64_t m_pictures = 0;
    uint64_t m_notWhole = 0;
    bool m_bFirstWhole = false;
    int m_firstWhole = -1;
    uint64_t m_bytes = 0;
    std::vector<double> m_delays;
};

// The pictures of the built-in camera, sent in this order over and over: 640 x 480, or, padded to
// a size below theirs, 320 x 240.
std::vector<std::string> CameraPictures(size_t bytes)
{
    std::vector<std::string> pictures;
    for (int seed = 0; seed < 8; ++seed) {
        std::string picture = fake_camera::TestJpeg(640, 480, 3, seed);
        if (bytes != 0 && bytes < picture.size())
            picture = fake_camera::TestJpeg(320, 240, 3, seed);
        pictures.push_back(bytes == 0 ? picture : fake_camera::PaddedJpeg(picture, bytes));
    }
    return pictures;
}

// How the built-in camera frames its pictures.
struct Framing {
    Fill fill = Fill::None;
    // The line end after each part's content goes right after it, not with the next part.
    bool bLineEndAtOnce = false;
    // The first part of every connection declares its length this many bytes off.
    long nLengthOff = 0;
};

// The script of the built-in camera: count pictures at the given rate, framed as asked.
fake_camera::Script CameraScript(const std::vector<std::string>& pictures, int fps, int count, const Framing& framing)
{
    using namespace fake_camera;
    // The line end after the content, unless the fill already counts it in the length.
    const std::string lineEnd = framing.fill == Fill::CrLf ? "" : "\r\n";
    const auto framed = [&](const std::string& picture, long lengthOff, bool bFirst) {
        const std::string content = picture + FillAfter(picture, framing.fill);
        const std::string declaring = PartDeclaring("--frame", content,
                                                    static_cast<int64_t>(content.size()) + lengthOff);
        const std::string part = declaring.substr(0, declaring.size() - 2);
        return framing.bLineEndAtOnce ? part + lineEnd : (bFirst ? "" : lineEnd) + part;
    };
    // Each part's bytes are made once: large pictures make scripts of hundreds of megabytes.
    std::vector<std::string> parts;
    for (const std::string& picture : pictures)
        parts.push_back(framed(picture, 0, false));
    const std::string first = framed(pictures[0], framing.nLengthOff, true);
    Script script;
    script.steps.push_back(Send(ResponseHeader("frame")));
    for (int i = 0; i < count; ++i) {
        script.steps.push_back(Send(i == 0 ? first : parts[static_cast<size_t>(i) % parts.size()]));
        script.steps.push_back(Delay(1000 / fps));
    }
    return script;
}

} // namespace

int main(int argc, char** argv)
{
    const bool builtIn = argc >= 4 && std::strcmp(argv[1], "--camera") == 0;
    long bytes = 0;
    Framing framing;
    bool usage = argc != 3 && !builtIn;
    for (int i = 4; builtIn && i < argc; i += 2) {
        if (i + 1 < argc && std::strcmp(argv[i], "--bytes") == 0)
            bytes = std::atol(argv[i + 1]);
        else if (i + 1 < argc && std::strcmp(argv[i], "--length-off") == 0)
            framing.nLengthOff = std::atol(argv[i + 1]);
        else if (i + 1 < argc && std::strcmp(argv[i], "--fill") == 0)
            usage = usage || !ParseFill(argv[i + 1], framing.fill);
        else if (i + 1 < argc && std::strcmp(argv[i], "--line-end") == 0 &&
                 (std::strcmp(argv[i + 1], "now") == 0 || std::strcmp(argv[i + 1], "next") == 0))
            framing.bLineEndAtOnce = std::strcmp(argv[i + 1], "now") == 0;
        else
            usage = true;
    }
    if (usage) {
        std::fprintf(stderr, "usage: http_bench URL SECONDS | http_bench --camera FPS SECONDS [--bytes N] "
                             "[--length-off D] [--fill none|nul4|nul32|ff8|crlf] [--line-end next|now]\n");
        return 2;
    }
    const int seconds = std::atoi(argv[builtIn ? 3 : 2]);
    const int fps = builtIn ? std::atoi(argv[2]) : 0;
    if (seconds <= 0 || (builtIn && (fps <= 0 || fps > 1000)) || bytes < 0 || bytes > 64 * 1024 * 1024) {
        std::fprintf(stderr, "http_bench: SECONDS and FPS must be positive (FPS at most 1000), N at most 64 MiB\n");
        return 2;
    }
    std::vector<std::string> pictures;
    std::vector<fake_camera::Script> scripts;
    std::unique_ptr<fake_camera::FakeCamera> builtInCamera;
    std::string url = builtIn ? std::string() : argv[1];
    if (builtIn) {
        try {
            pictures = CameraPictures(static_cast<size_t>(bytes));
        } catch (const std::exception&) {
            std::fprintf(stderr, "http_bench: no picture of %ld bytes can be made\n", bytes);
            return 2;
        }
        if (-framing.nLengthOff >= static_cast<long>(pictures[0].size())) {
            std::fprintf(stderr, "http_bench: --length-off leaves no first picture\n");
            return 2;
        }
        // Built before the run, so that building them does not delay the stream: the probe's
        // connection sends a few pictures, the session's enough for the run and its start.
        scripts.push_back(CameraScript(pictures, fps, 2 * fps, framing));
        scripts.push_back(CameraScript(pictures, fps, fps * (seconds + 5), framing));
        builtInCamera = std::make_unique<fake_camera::FakeCamera>([&scripts, &pictures, fps, framing](int n) {
            // Each connection's script is taken once; a further connection gets a new one.
            if (static_cast<size_t>(n) < scripts.size())
                return std::move(scripts[static_cast<size_t>(n)]);
            return CameraScript(pictures, fps, fps * 5, framing);
        });
        url = "http://127.0.0.1:" + std::to_string(builtInCamera->Port()) + "/video";
    }
    WSADATA data{};
    WSAStartup(MAKEWORD(2, 2), &data);
    IPCameraConnectParams params{};
    params.nTimeout = 20;
    if (ParseCameraAddress(AnsiToWide(url), params) != S_OK) {
        std::fprintf(stderr, "unusable camera address\n");
        return 2;
    }
    sockaddr_in camera{};
    camera.sin_family = AF_INET;
    camera.sin_port = htons(static_cast<uint16_t>(params.nPort));
    if (inet_pton(AF_INET, WideToAnsi(params.szIPAddress).c_str(), &camera.sin_addr) != 1)
        return 2;

    ArrivalLog log;
    Relay relay(camera, log);
    StringCchCopyW(params.szIPAddress, u"127.0.0.1");
    params.nPort = relay.Port();

    Measuring notify(log, pictures, framing.fill);
    {
        CIPCameraSession probe(&notify);
        LONG seen = 0, width = 0, height = 0, components = 0, reserved1 = 0, reserved2 = 0;
        double frameRate = 0.0;
        const HRESULT hr = probe.Probe(params, &seen, &width, &height, &components, &frameRate, &reserved1, &reserved2);
        std::printf("probe                  %s, %dx%d, %d components\n", hr == S_OK ? "S_OK" : "failed", width, height,
                    components);
    }
    log.SkipPast();
    CIPCameraSession session(&notify);
    if (session.Start(params) != S_OK) {
        std::fprintf(stderr, "the session did not start\n");
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const ReceiveStatistics statistics = session.GetStatistics();
    const int32_t sessionReconnects = session.GetSessionReconnects();
    const Clock::time_point stopping = Clock::now();
    session.Stop();
    const double stopMs = std::chrono::duration<double, std::milli>(Clock::now() - stopping).count();
    WipeCredentials(params);
    notify.Print(statistics, sessionReconnects, log.Total(), seconds);
    std::printf("stop                   %.3f ms\n", stopMs);
    WSACleanup();
    return 0;
}
