/*
 * Runs a loopback MJPEG test server. ServeCamera encodes kPictures moving-box pictures once and
 * opens one listener per camera. Each accepted connection goes to a detached Serve thread that
 * replays the shared parts at the set rate until the peer leaves. StartCameraProcess runs
 * ServeCamera in a forked child and learns its ports through a pipe, one uint16_t per camera in
 * listening order. StopCameraProcess kills and reaps that child.
 */
#include "bench/control/bench_camera.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/fake_camera.h"
#include "tests/support/libjpeg_oracle.h"

namespace bench_camera {

namespace {

// One loop of the stream: parts are sent in index order modulo this count, and the box crosses the
// width once per loop.
constexpr int32_t kPictures = 30;

// A grey gradient with a bright box that moves across it.
std::vector<uint8_t> TestPicture(int32_t width, int32_t height, int32_t index)
{
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * static_cast<size_t>(height) * 3);
    // The box side is a quarter of the height, and its left edge moves from 0 towards width - box
    // over the loop; at 1920x1080 and index 15 the box is 270 and boxX = 1650 * 15 / 30 = 825.
    const int32_t box = height / 4;
    const int32_t boxX = (width - box) * index / kPictures;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            uint8_t* p = &rgb[(static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 3];
            const bool inBox = x >= boxX && x < boxX + box && y >= height / 3 && y < height / 3 + box;
            // Gradient values stay below 200 (below 100 for the third channel) because x < width
            // and y < height, so the casts never wrap.
            p[0] = inBox ? 250 : static_cast<uint8_t>(x * 200 / width);
            p[1] = inBox ? 220 : static_cast<uint8_t>(y * 200 / height);
            p[2] = inBox ? 40 : static_cast<uint8_t>((x + y) * 100 / (width + height));
        }
    }
    return rgb;
}

bool SendAll(int fd, const std::string& bytes)
{
    size_t sent = 0;
    // send may take only part of the buffer, so this loops until all of it is out; MSG_NOSIGNAL
    // makes a closed peer return an error instead of raising SIGPIPE, which would end the process.
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

void Serve(int fd, const std::vector<std::string>& parts, int32_t fps)
{
    char request[4096];
    // The request is read once and not parsed; any non-empty read starts the stream.
    if (::recv(fd, request, sizeof request, 0) > 0 && SendAll(fd, fake_camera::ResponseHeader("frame"))) {
        const auto start = std::chrono::steady_clock::now();
        for (uint64_t i = 0;; ++i) {
            // Each part is due at start + i / fps on an absolute schedule, so a slow send does not
            // shift later parts; at 30 fps part 1 is due at 33333 µs, and late parts go out back
            // to back until the schedule is met.
            std::this_thread::sleep_until(start + std::chrono::microseconds(i * 1000000 / static_cast<uint64_t>(fps)));
            // A failed send means the client is gone, which ends this thread.
            if (!SendAll(fd, parts[i % parts.size()]))
                break;
        }
    }
    ::close(fd);
}

// A listener on 127.0.0.1 at port (0: any free one); its port, or 0.
uint16_t Listen(uint16_t port, int& listener)
{
    listener = ::socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // getsockname reads back the port the system picked when port is 0.
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 8) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return 0;
    return ntohs(address.sin_port);
}

[[noreturn]] void AcceptForever(int listener, const std::vector<std::string>& parts, int32_t fps)
{
    for (;;) {
        const int fd = ::accept(listener, nullptr, nullptr);
        if (fd >= 0)
            std::thread(Serve, fd, std::cref(parts), fps).detach();
    }
}

} // namespace

bool ServeCamera(const CameraOptions& options, void (*onListening)(uint16_t, void*), void* context)
{
    std::vector<std::string> parts;
    for (int32_t i = 0; i < kPictures; ++i) {
        const std::vector<uint8_t> rgb = TestPicture(options.width, options.height, i);
        const std::vector<uint8_t> jpeg = libjpeg_oracle::Encode(rgb.data(), options.width, options.height, {});
        if (jpeg.empty())
            return false;
        parts.push_back(fake_camera::Part("--frame", std::string(jpeg.begin(), jpeg.end())));
    }
    std::vector<int> listeners;
    // At least one camera; with a fixed port camera i listens on port + i, otherwise each gets any
    // free port.
    for (int32_t i = 0; i < std::max(options.cameras, 1); ++i) {
        int listener = -1;
        const uint16_t port = Listen(options.port != 0 ? static_cast<uint16_t>(options.port + i) : 0, listener);
        if (port == 0)
            return false;
        listeners.push_back(listener);
        // Reported right after each listen, so the caller gets the ports in camera order before
        // any serving starts.
        onListening(port, context);
    }
    for (size_t i = 1; i < listeners.size(); ++i)
        std::thread(AcceptForever, listeners[i], std::cref(parts), options.fps).detach();
    // The first listener is served on this thread, so on success this call does not return.
    AcceptForever(listeners[0], parts, options.fps);
}

std::vector<uint16_t> StartCameraProcess(const CameraOptions& options, pid_t& child)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    child = fork();
    if (child == 0) {
        close(fds[0]);
        ServeCamera(
            options,
            [](uint16_t port, void* context) { (void)!write(*static_cast<int*>(context), &port, sizeof port); },
            &fds[1]);
        // Reached only when ServeCamera failed; _exit leaves without running inherited exit
        // handlers in the child.
        _exit(1);
    }
    // The parent closes its write end so that a child that exits early gives end of file, and the
    // read below fails instead of waiting forever.
    close(fds[1]);
    std::vector<uint16_t> ports(static_cast<size_t>(std::max(options.cameras, 1)));
    for (uint16_t& port : ports) {
        // A fork failure or a short read, including end of file, yields no ports at all.
        if (child < 0 || read(fds[0], &port, sizeof port) != sizeof port) {
            ports.clear();
            break;
        }
    }
    close(fds[0]);
    return ports;
}

void StopCameraProcess(pid_t child)
{
    // Nothing to stop when the fork failed or no process was started (still -1).
    if (child <= 0)
        return;
    // SIGKILL cannot be caught, and waitpid reaps the child so it does not stay a zombie.
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}

} // namespace bench_camera
