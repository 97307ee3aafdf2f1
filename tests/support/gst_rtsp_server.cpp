/*
 * Runs a separate RTSP server process for tests. Launch spawns the system Python interpreter on a
 * helper script, passing the options as command-line flags, in a process group of its own, with
 * stdin and stdout on pipes. It then reads stdout until a "READY <port>" line names the listening
 * port. Stop closes the stdin pipe, sends SIGTERM to the whole group, waits a grace period, then
 * sends SIGKILL and reaps the child. StartAgain relaunches on the port the last successful launch
 * reported, and every failure returns false with its message left in m_strError by Fail.
 */
#include "tests/support/gst_rtsp_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

// The spawned child receives the test process's environment unchanged.
extern char** environ;

namespace gst_rtsp {

namespace {

constexpr const char* kPython = "/usr/bin/python3";
// How long Stop waits after SIGTERM before it kills the group outright.
constexpr auto kStopGrace = std::chrono::seconds(5);
constexpr size_t kMaxOutput = 64 * 1024;

// Owns one file descriptor, with -1 meaning empty. Reset closes the old descriptor before taking
// the new one, and Release hands the descriptor out so that the destructor no longer closes it.
class Descriptor {
public:
    Descriptor() = default;
    ~Descriptor() { Close(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;

    void Reset(int fd)
    {
        Close();
        m_nFd = fd;
    }
    int Get() const { return m_nFd; }
    int Release() { return std::exchange(m_nFd, -1); }
    void Close()
    {
        if (m_nFd >= 0)
            close(m_nFd);
        m_nFd = -1;
    }

private:
    int m_nFd = -1;
};

// O_CLOEXEC keeps both ends out of the spawned program except where a dup2 file action copies one
// onto a standard descriptor. On failure neither Descriptor changes, and errno is left for the
// caller.
bool MakePipe(Descriptor& readEnd, Descriptor& writeEnd)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return false;
    readEnd.Reset(fds[0]);
    writeEnd.Reset(fds[1]);
    return true;
}

// Ties the spawn file actions and attributes to a scope, so every return path of Launch destroys
// them.
class SpawnSetup {
public:
    SpawnSetup()
    {
        posix_spawn_file_actions_init(&m_actions);
        posix_spawnattr_init(&m_attributes);
    }
    ~SpawnSetup()
    {
        posix_spawn_file_actions_destroy(&m_actions);
        posix_spawnattr_destroy(&m_attributes);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    posix_spawn_file_actions_t m_actions;
    posix_spawnattr_t m_attributes;
};

// A normal exit with code 1 gives "exit status 1"; a child killed by SIGKILL gives "signal 9".
std::string DescribeStatus(int status)
{
    if (WIFEXITED(status))
        return "exit status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return "signal " + std::to_string(WTERMSIG(status));
    return "status " + std::to_string(status);
}

std::string Trimmed(std::string text)
{
    // Text made only of spaces, CR and LF becomes empty, because npos + 1 wraps to 0.
    text.erase(text.find_last_not_of(" \r\n") + 1);
    return text;
}

// The port of a "READY <port>" line, 0 when the line is something else.
uint16_t ReadyPort(const std::string& line)
{
    static const std::string prefix = "READY ";
    if (line.compare(0, prefix.size(), prefix) != 0)
        return 0;
    uint32_t port = 0;
    const char* first = line.data() + prefix.size();
    const char* last = line.data() + line.size();
    const auto [end, error] = std::from_chars(first, last, port);
    // The number must fill the rest of the line and lie in 1..65535: "READY 8554" gives 8554,
    // while "READY 8554 x", "READY 0" and "READY 70000" all give 0.
    if (error != std::errc() || end != last || port == 0 || port > 65535)
        return 0;
    return static_cast<uint16_t>(port);
}

} // namespace

GstRtspServer::GstRtspServer(ServerOptions options) : m_options(options) {}

GstRtspServer::~GstRtspServer() { Stop(); }

std::string GstRtspServer::ScriptPath()
{
    // An environment variable that is set and not empty overrides the source directory compiled
    // in.
    const char* root = std::getenv("VORMEL_SOURCE_DIR");
    const std::string directory = (root != nullptr && *root != '\0') ? root : VORMEL_DEFAULT_SOURCE_DIR;
    return directory + "/tests/support/gst_rtsp_server.py";
}

std::string GstRtspServer::Url(const std::string& mount) const
{
    return "rtsp://127.0.0.1:" + std::to_string(m_nPort) + mount;
}

bool GstRtspServer::Fail(std::string message)
{
    m_strError = std::move(message);
    return false;
}

bool GstRtspServer::Start(std::chrono::milliseconds timeout) { return Launch(0, timeout); }

// m_nLastPort is set only when a launch saw READY, and Stop leaves it alone, so a restart after
// Stop reuses the port of the previous server.
bool GstRtspServer::StartAgain(std::chrono::milliseconds timeout)
{
    if (m_nLastPort == 0)
        return Fail("the RTSP server has not run before");
    return Launch(m_nLastPort, timeout);
}

bool GstRtspServer::Launch(uint16_t port, std::chrono::milliseconds timeout)
{
    if (m_hChild >= 0)
        return Fail("the RTSP server is already running");
    // Clearing the port first means a failed launch leaves Port and Url reporting 0.
    m_strError.clear();
    m_nPort = 0;
    const std::string script = ScriptPath();
    if (access(kPython, X_OK) != 0)
        return Fail(std::string(kPython) + " not found: install python3, python3-gi and gir1.2-gst-rtsp-server-1.0");
    if (access(script.c_str(), R_OK) != 0)
        return Fail("RTSP server script not found: " + script);

    std::vector<std::string> arguments = {kPython,
                                          script,
                                          "--port=" + std::to_string(port),
                                          "--width=" + std::to_string(m_options.width),
                                          "--height=" + std::to_string(m_options.height),
                                          "--fps=" + std::to_string(m_options.fps),
                                          "--key-interval=" + std::to_string(m_options.keyInterval),
                                          "--slices=" + std::to_string(m_options.h264Slices),
                                          "--mpeg4-seconds=" + std::to_string(m_options.mpeg4Seconds),
                                          "--pattern=" + m_options.pattern,
                                          "--mpeg4-source=" + m_options.mpeg4Source};
    if (!m_options.inbandParameterSets)
        arguments.push_back("--no-inband-parameter-sets");
    // argv points into the strings held by arguments, so arguments must stay unchanged until
    // posix_spawn has returned.
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    Descriptor childStdin, stdinWriter, stdoutReader, childStdout;
    if (!MakePipe(childStdin, stdinWriter) || !MakePipe(stdoutReader, childStdout))
        return Fail(std::string("pipe: ") + std::strerror(errno));

    // The child gets its own process group, so that stopping it reaches what it started (ffmpeg).
    // Its stdin is a pipe that only this object writes to: when the test process dies, the child
    // reads end of file and ends as well.
    SpawnSetup setup;
    // The child starts with no signal blocked, and with SIGTERM, SIGINT and SIGPIPE at their
    // default action, whatever the test process blocks or ignores; this lets the SIGTERM from Stop
    // end it.
    sigset_t noSignals, defaultSignals;
    sigemptyset(&noSignals);
    sigemptyset(&defaultSignals);
    sigaddset(&defaultSignals, SIGTERM);
    sigaddset(&defaultSignals, SIGINT);
    sigaddset(&defaultSignals, SIGPIPE);
    // The dup2 copies on stdin and stdout lose O_CLOEXEC, while the original pipe ends close at
    // exec.
    posix_spawn_file_actions_adddup2(&setup.m_actions, childStdin.Get(), STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&setup.m_actions, childStdout.Get(), STDOUT_FILENO);
    posix_spawnattr_setflags(&setup.m_attributes,
                             POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // Group 0 makes the child the leader of a new group whose id equals its pid, which the
    // kill(-group) calls in Stop rely on.
    posix_spawnattr_setpgroup(&setup.m_attributes, 0);
    posix_spawnattr_setsigmask(&setup.m_attributes, &noSignals);
    posix_spawnattr_setsigdefault(&setup.m_attributes, &defaultSignals);
    pid_t child = -1;
    const int spawnError = posix_spawn(&child, kPython, &setup.m_actions, &setup.m_attributes, argv.data(), environ);
    if (spawnError != 0)
        return Fail(std::string("cannot start ") + kPython + ": " + std::strerror(spawnError));
    m_hChild = child;
    // The write end of stdin outlives this scope in m_nStdin. The child's pipe ends are closed
    // here so that the parent holds no writer of the stdout pipe; read then returns end of file
    // once every process holding that stdout has closed it.
    m_nStdin = stdinWriter.Release();
    childStdin.Close();
    childStdout.Close();

    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::string output;
    size_t lineStart = 0;
    for (;;) {
        // Scanning from lineStart checks each complete line only once, and a partial line waits
        // for more input.
        for (size_t end = output.find('\n', lineStart); end != std::string::npos; end = output.find('\n', lineStart)) {
            const uint16_t readyPort = ReadyPort(output.substr(lineStart, end - lineStart));
            lineStart = end + 1;
            if (readyPort != 0) {
                m_nPort = m_nLastPort = readyPort;
                return true;
            }
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            Stop();
            return Fail("the RTSP server did not report READY within " + std::to_string(timeout.count()) +
                        " ms; its output: " + Trimmed(output));
        }
        pollfd watch = {stdoutReader.Get(), POLLIN, 0};
        // Polls in slices of at most 100 ms, so the deadline is checked that often even while the
        // child writes nothing.
        const int ready = poll(&watch, 1, static_cast<int>(std::min<int64_t>(left.count(), 100)));
        if (ready < 0 && errno != EINTR) {
            const std::string reason = std::strerror(errno);
            Stop();
            return Fail("poll: " + reason);
        }
        if (ready <= 0)
            continue;
        char buffer[4096];
        const ssize_t got = read(stdoutReader.Get(), buffer, sizeof(buffer));
        if (got < 0 && errno == EINTR)
            continue;
        // End of file or a read error before READY means the server ended or closed its stdout;
        // waiting up to two seconds lets the message include its exit status.
        if (got <= 0) {
            int status = 0;
            const bool ended = WaitForExit(std::chrono::seconds(2), &status);
            Stop();
            return Fail("the RTSP server ended before it listened (" +
                        (ended ? DescribeStatus(status) : std::string("still running")) + "): " + Trimmed(output));
        }
        // Output before READY is capped at kMaxOutput, and the message quotes only its first 1024
        // bytes.
        if (output.size() + static_cast<size_t>(got) > kMaxOutput) {
            Stop();
            return Fail("the RTSP server wrote too much before READY: " + Trimmed(output.substr(0, 1024)));
        }
        output.append(buffer, static_cast<size_t>(got));
    }
}

// Polls waitpid every 10 ms until the deadline. ECHILD counts as exited, because no child is then
// left to wait for. m_hChild becomes -1 only when the child is known to be gone.
bool GstRtspServer::WaitForExit(std::chrono::milliseconds timeout, int* status)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const pid_t done = waitpid(m_hChild, status, WNOHANG);
        if (done == m_hChild || (done < 0 && errno == ECHILD)) {
            m_hChild = -1;
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

void GstRtspServer::Stop()
{
    // Closing stdin first gives the child end of file on stdin before it receives any signal. When
    // no child runs, the call does nothing further, so the destructor and the failure paths of
    // Launch can call it unconditionally.
    if (m_nStdin >= 0) {
        close(m_nStdin);
        m_nStdin = -1;
    }
    if (m_hChild < 0)
        return;
    // The child is not reaped before this point, so its id (and group id) still names it.
    const pid_t group = m_hChild;
    kill(-group, SIGTERM);
    int status = 0;
    // When the grace period runs out, the group is killed and the child is reaped with a blocking
    // waitpid that is retried on EINTR.
    if (!WaitForExit(kStopGrace, &status)) {
        kill(-group, SIGKILL);
        while (waitpid(group, &status, 0) < 0 && errno == EINTR) {}
        m_hChild = -1;
    }
    // What the child started may outlive it for a moment; nothing of the group may stay behind.
    kill(-group, SIGKILL);
    m_nPort = 0;
}

} // namespace gst_rtsp
