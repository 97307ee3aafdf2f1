/*
 * Serves scripted HTTP answers from a loopback listener for tests. One accept thread polls the
 * listener and a wake pipe, and for each accepted connection it starts a worker that reads the
 * request, records it, may answer 401, and then plays the Steps that m_scriptFor gives for that
 * connection's index. Shared state (counts, requests, open descriptors, the close generation and
 * the gate count) is kept under m_mutex and signalled through m_changed. CloseConnections bumps
 * the generation so every waiting step gives up. The destructor stops the accept thread first,
 * then joins the workers, then closes the listener and the pipe.
 */
#include "tests/support/fake_camera.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <stdexcept>

namespace fake_camera {

namespace {

// Reading stops once this many bytes have arrived, even without the empty line.
constexpr size_t kMaxRequest = 16384;
constexpr int kRequestTimeoutMs = 3000;

// Loops because send may write only part of the buffer; MSG_NOSIGNAL makes a closed peer give
// false instead of raising SIGPIPE. A zero size returns true at once.
bool SendAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Reads until the header's empty line, kMaxRequest bytes, the peer closing, an error, or
// kRequestTimeoutMs in total; whatever arrived is returned, possibly empty, including any bytes
// after the empty line that came in the same chunk.
std::string ReadRequest(int fd)
{
    std::string request;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRequestTimeoutMs);
    while (request.size() < kMaxRequest && request.find("\r\n\r\n") == std::string::npos) {
        // The poll time-out is recomputed from the one deadline each round, so a slow trickle of
        // bytes cannot stretch the total wait beyond 3000 ms.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                std::chrono::steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            break;
        char buffer[1024];
        const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
        if (n <= 0)
            break;
        request.append(buffer, static_cast<size_t>(n));
    }
    return request;
}

} // namespace

FakeCamera::FakeCamera(std::function<Script(int)> scriptFor) : m_scriptFor(std::move(scriptFor))
{
    // The pipe must exist before the accept thread starts, because the thread polls its read end;
    // Listen binds port 0 on this first call, so the kernel picks the port.
    if (::pipe(m_wakePipe) != 0 || !Listen())
        throw std::runtime_error("fake camera cannot listen");
    m_acceptThread = std::thread([this] { AcceptLoop(); });
}

FakeCamera::~FakeCamera()
{
    // The stop flag is set before the wake byte, so the accept loop sees it as soon as poll
    // returns; CloseConnections shuts every open socket down and bumps the generation so that
    // stalled, delayed and gated workers return and can be joined.
    m_stopping.store(true);
    CloseConnections();
    const char wake = 'w';
    (void)!::write(m_wakePipe[1], &wake, 1);
    if (m_acceptThread.joinable())
        m_acceptThread.join();
    // Workers are swapped out under the lock and joined without it, because each worker takes the
    // lock to close its socket at the end; the accept thread is already joined, so no worker can
    // be added meanwhile.
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        workers.swap(m_workers);
    }
    for (std::thread& worker : workers)
        worker.join();
    // The exchange closes the listener at most once, even if StopListening already took it.
    const int fd = m_listenFd.exchange(-1);
    if (fd >= 0)
        ::close(fd);
    ::close(m_wakePipe[0]);
    ::close(m_wakePipe[1]);
}

bool FakeCamera::Listen()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // m_port is 0 on the first call and the earlier port afterwards, so ResumeListening binds the
    // same port again; SO_REUSEADDR lets that bind work while old connections are in TIME_WAIT.
    address.sin_port = htons(m_port.load());
    socklen_t length = sizeof(address);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        ::close(fd);
        return false;
    }
    // getsockname reads back the port the kernel chose when 0 was asked for.
    m_port.store(ntohs(address.sin_port));
    m_listenFd.store(fd);
    return true;
}

void FakeCamera::StopListening()
{
    // The accept loop polls the listener; it is closed under the lock the loop takes to use it.
    std::lock_guard<std::mutex> lock(m_mutex);
    // Closing under the lock keeps the accept loop from calling accept on a descriptor that was
    // just closed; until ResumeListening, connection attempts are refused.
    const int fd = m_listenFd.exchange(-1);
    if (fd >= 0) {
        ::shutdown(fd, SHUT_RDWR);
        ::close(fd);
    }
}

bool FakeCamera::ResumeListening()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // If the listener is still open this returns true without rebinding; otherwise the result is
    // whether the same port could be bound again.
    return m_listenFd.load() >= 0 || Listen();
}

void FakeCamera::AcceptLoop()
{
    while (!m_stopping.load()) {
        // The listener slot is read under the lock; while stopped it is -1, which poll ignores,
        // and the 20 ms time-out then paces the loop.
        pollfd polls[2] = {{m_wakePipe[0], POLLIN, 0}, {-1, POLLIN, 0}};
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            polls[1].fd = m_listenFd.load();
        }
        ::poll(polls, 2, 20);
        if (m_stopping.load())
            break;
        std::lock_guard<std::mutex> lock(m_mutex);
        const int listenFd = m_listenFd.load();
        // The listener is checked again under the lock, so a listener closed or replaced during
        // poll skips this round and accept never runs on a closed descriptor.
        if (listenFd < 0 || listenFd != polls[1].fd || (polls[1].revents & POLLIN) == 0)
            continue;
        const int fd = ::accept(listenFd, nullptr, nullptr);
        if (fd < 0)
            continue;
        const int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        // Indexes count accepted connections from 0 and are never reused, so scriptFor(n) is asked
        // once per n; the notification wakes WaitForConnections.
        const int index = m_connections++;
        m_openFds.push_back(fd);
        m_workers.emplace_back([this, fd, index] { Serve(fd, index); });
        m_changed.notify_all();
    }
}

// Returns true after the full wait, and false as soon as the camera stops or CloseConnections ran
// after generation was taken; with 0 ms it only checks that state.
bool FakeCamera::Sleep(int milliseconds, uint64_t generation)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    return !m_changed.wait_for(lock, std::chrono::milliseconds(milliseconds),
                               [&] { return m_stopping.load() || m_closeGeneration != generation; });
}

// A connection's first Gate passes 0 and waits until at least one gate is open; m_gatesOpen is
// shared, so one OpenGate lets every connection waiting at its first gate go on. False when woken
// by a stop or close instead.
bool FakeCamera::PassGate(int passed, uint64_t generation)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [&] { return m_stopping.load() || m_closeGeneration != generation || m_gatesOpen > passed; });
    return m_gatesOpen > passed;
}

void FakeCamera::OpenGate()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_gatesOpen;
    m_changed.notify_all();
}

// Polls in 20 ms slices so a camera-side close is seen quickly; client data is read and thrown
// away, and recv giving 0 (client closed) or an error ends it. True only when the whole time
// passed with the connection open.
bool FakeCamera::StayOpen(int fd, int milliseconds, uint64_t generation)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (!Sleep(0, generation))
            return false;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 20) > 0) {
            char discard[256];
            if (::recv(fd, discard, sizeof(discard), MSG_DONTWAIT) <= 0)
                return false;
        }
    }
    return true;
}

void FakeCamera::Serve(int fd, int index)
{
    // The generation is taken before anything else, so any CloseConnections from here on ends this
    // worker's waits.
    uint64_t generation = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        generation = m_closeGeneration;
    }
    // The request is recorded even when empty or cut short, giving one entry per connection once
    // its read ends.
    const std::string request = ReadRequest(fd);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_requests.push_back(request);
        m_changed.notify_all();
    }
    const Script script = m_scriptFor(index);
    bool open = true;
    int gatesPassed = 0;
    // The header is searched with a leading CRLF, so it must follow the request line or another
    // header, and its value must equal requiredCredentials exactly; a refused request runs no
    // steps.
    if (!script.requiredCredentials.empty() &&
        request.find("\r\nAuthorization: Basic " + script.requiredCredentials + "\r\n") == std::string::npos) {
        const std::string refusal = "HTTP/1.0 401 Unauthorized\r\nWWW-Authenticate: Basic realm=\"camera\"\r\n\r\n";
        SendAll(fd, refusal.data(), refusal.size());
        open = false;
    }
    for (size_t i = 0; open && i < script.steps.size(); ++i) {
        const Step& step = script.steps[i];
        switch (step.kind) {
        case Step::Kind::Send:
            open = SendAll(fd, step.bytes.data(), step.bytes.size());
            break;
        case Step::Kind::SendByteByByte:
            for (size_t k = 0; open && k < step.bytes.size(); ++k) {
                // Between bytes the camera checks for a stop or close and pauses 200 µs, so the
                // bytes arrive spread out over time.
                open = SendAll(fd, step.bytes.data() + k, 1) && Sleep(0, generation);
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
            break;
        case Step::Kind::Delay:
            open = Sleep(step.milliseconds, generation);
            break;
        case Step::Kind::Stall:
            // Stall returns only once the connection is over, so steps after it never run.
            while (open)
                open = StayOpen(fd, 1000, generation);
            break;
        case Step::Kind::Close:
            open = false;
            break;
        case Step::Kind::Gate:
            open = PassGate(gatesPassed++, generation);
            break;
        case Step::Kind::Reset: {
            // SO_LINGER with a zero time-out makes the close at the end send a TCP reset instead
            // of a normal close.
            const linger hard{1, 0};
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof(hard));
            open = false;
            break;
        }
        }
    }
    // A script that ends without Close or Reset keeps the connection open as Stall does.
    while (open)
        open = StayOpen(fd, 1000, generation);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The descriptor leaves m_openFds and is closed under the same lock, so CloseConnections
        // never shuts down a number that was already closed and reused.
        m_openFds.erase(std::remove(m_openFds.begin(), m_openFds.end(), fd), m_openFds.end());
        ::close(fd);
    }
}

int FakeCamera::Connections()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_connections;
}

std::vector<std::string> FakeCamera::Requests()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

bool FakeCamera::WaitForConnections(int n, int timeoutMilliseconds)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // A count reached before the call returns true at once; false after the time-out.
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMilliseconds), [&] { return m_connections >= n; });
}

void FakeCamera::CloseConnections()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // Bumping the generation makes Sleep, PassGate and StayOpen in every worker give up; shutdown
    // also makes a blocked send or recv return.
    ++m_closeGeneration;
    for (int fd : m_openFds)
        ::shutdown(fd, SHUT_RDWR);
    m_changed.notify_all();
}

std::string ResponseHeader(const std::string& boundary, const std::string& lineEnd)
{
    // lineEnd lets a test build a header with other line ends, such as a bare "\n".
    return "HTTP/1.0 200 OK" + lineEnd + "Server: fake" + lineEnd +
           "Content-Type: multipart/x-mixed-replace;boundary=" + boundary + lineEnd + lineEnd;
}

std::string Part(const std::string& delimiter, const std::string& content, const std::string& type,
                 const std::string& lineEnd)
{
    // Content-Length counts only the content: a 1000-byte picture gives "Content-Length: 1000",
    // and the line end after it is outside that count.
    return delimiter + lineEnd + "Content-Type: " + type + lineEnd +
           "Content-Length: " + std::to_string(content.size()) + lineEnd + lineEnd + content + lineEnd;
}

// The declared length is written as given: 10 bytes of content with declaredLength 20 tell the
// client 20 while only 10 bytes and a CRLF follow.
std::string PartDeclaring(const std::string& delimiter, const std::string& content, int64_t declaredLength)
{
    return delimiter + "\r\nContent-Type: image/jpeg\r\nContent-Length: " + std::to_string(declaredLength) +
           "\r\n\r\n" + content + "\r\n";
}

// With the defaults, 3000 parts 20 ms apart take about a minute before the stream goes silent.
Script LiveStream(const std::string& picture, int nPictures, int nIntervalMs)
{
    Script script;
    script.steps.push_back(Send(ResponseHeader("frame")));
    const std::string part = Part("--frame", picture);
    for (int i = 0; i < nPictures; ++i) {
        script.steps.push_back(Send(part));
        script.steps.push_back(Delay(nIntervalMs));
    }
    script.steps.push_back(Stall());
    return script;
}

} // namespace fake_camera
