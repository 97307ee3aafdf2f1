#pragma once
// A scriptable HTTP camera on loopback for tests: one listener on 127.0.0.1 with an ephemeral
// port; every accepted connection reads the request up to its empty line, records it, checks
// Basic credentials when asked to, and then plays its script of sends, delays, stalls, closes and
// resets.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace fake_camera {

struct Step {
    enum class Kind { Send, SendByteByByte, Delay, Stall, Close, Reset, Gate };
    Kind kind;
    std::string bytes;
    int milliseconds = 0;
};

inline Step Send(std::string bytes) { return {Step::Kind::Send, std::move(bytes), 0}; }
inline Step SendByteByByte(std::string bytes) { return {Step::Kind::SendByteByByte, std::move(bytes), 0}; }
inline Step Delay(int milliseconds) { return {Step::Kind::Delay, {}, milliseconds}; }
// Keeps the connection open and silent until the camera closes it or stops.
inline Step Stall() { return {Step::Kind::Stall, {}, 0}; }
inline Step Close() { return {Step::Kind::Close, {}, 0}; }
// Closes with a TCP reset.
inline Step Reset() { return {Step::Kind::Reset, {}, 0}; }
// Waits until the test opens one more gate (FakeCamera::OpenGate) than this connection has passed.
inline Step Gate() { return {Step::Kind::Gate, {}, 0}; }

struct Script {
    // When not empty, a request without "Authorization: Basic <this>" gets a 401 answer and a close.
    std::string requiredCredentials;
    std::vector<Step> steps;
};

class FakeCamera {
public:
    // scriptFor(n) gives the script of the n-th accepted connection (from 0).
    explicit FakeCamera(std::function<Script(int)> scriptFor);
    ~FakeCamera();

    FakeCamera(const FakeCamera&) = delete;
    FakeCamera& operator=(const FakeCamera&) = delete;

    uint16_t Port() const { return m_port.load(); }
    int Connections();
    std::vector<std::string> Requests();
    // Waits (steady time) until at least n connections were accepted.
    bool WaitForConnections(int n, int timeoutMilliseconds);

    // Closes the listener, so that connections are refused, and opens it again on the same port.
    void StopListening();
    bool ResumeListening();
    // Ends every open connection (stalled ones included) with a close.
    void CloseConnections();
    // Lets every connection pass one more Gate step.
    void OpenGate();

private:
    bool Listen();
    void AcceptLoop();
    void Serve(int fd, int index);
    bool Sleep(int milliseconds, uint64_t generation);
    // Waits until more than passed gates are open; false once the camera closes its connections.
    bool PassGate(int passed, uint64_t generation);
    // Waits while the client keeps the connection open; false once it closed it or the camera
    // closes its connections.
    bool StayOpen(int fd, int milliseconds, uint64_t generation);

    std::function<Script(int)> m_scriptFor;
    std::atomic<uint16_t> m_port{0};
    std::atomic<int> m_listenFd{-1};
    int m_wakePipe[2] = {-1, -1};
    std::atomic<bool> m_stopping{false};
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_connections = 0;
    uint64_t m_closeGeneration = 0;
    int m_gatesOpen = 0;
    std::vector<std::string> m_requests;
    std::vector<std::thread> m_workers;
    std::vector<int> m_openFds;
    std::thread m_acceptThread;
};

// An HTTP/1.0 200 multipart/x-mixed-replace header with the given boundary parameter.
std::string ResponseHeader(const std::string& boundary, const std::string& lineEnd = "\r\n");

// One part: delimiter line, type and length lines, empty line, content, line end.
std::string Part(const std::string& delimiter, const std::string& content, const std::string& type = "image/jpeg",
                 const std::string& lineEnd = "\r\n");

// A JPEG part whose header declares a length of its own, as the headers of some servers do.
std::string PartDeclaring(const std::string& delimiter, const std::string& content, int64_t declaredLength);

// A camera's answer: the multipart header, then nPictures parts of picture nIntervalMs apart,
// then silence with the connection kept open.
Script LiveStream(const std::string& picture, int nPictures = 3000, int nIntervalMs = 20);

} // namespace fake_camera
