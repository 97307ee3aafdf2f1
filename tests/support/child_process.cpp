#include "tests/support/child_process.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

ChildProcess::ChildProcess(const std::vector<std::string>& arguments)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return;
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    if (::posix_spawn(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    m_fdOutput = fds[0];
}

ChildProcess::~ChildProcess()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    if (m_fdOutput >= 0)
        ::close(m_fdOutput);
}

std::optional<int> ChildProcess::Wait(std::chrono::milliseconds limit)
{
    if (m_pid <= 0)
        return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (m_fdOutput >= 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return std::nullopt; // the destructor kills it
        pollfd fd{m_fdOutput, POLLIN, 0};
        const int nReady = ::poll(&fd, 1, static_cast<int>(left.count()));
        if (nReady < 0 && errno != EINTR)
            return std::nullopt;
        // Nothing to read yet: a read now would block past the deadline.
        if (nReady <= 0)
            continue;
        char buffer[4096];
        const ssize_t nRead = ::read(m_fdOutput, buffer, sizeof buffer);
        if (nRead > 0) {
            m_output.append(buffer, static_cast<size_t>(nRead));
        } else if (nRead == 0 || errno != EAGAIN) {
            ::close(m_fdOutput);
            m_fdOutput = -1;
        }
    }
    int nStatus = 0;
    while (::waitpid(m_pid, &nStatus, 0) < 0) {
        if (errno != EINTR)
            return std::nullopt;
    }
    m_pid = -1;
    return WIFEXITED(nStatus) ? std::optional<int>(WEXITSTATUS(nStatus)) : std::nullopt;
}

ProgramRun RunProgram(const std::vector<std::string>& arguments)
{
    ChildProcess child(arguments);
    ProgramRun run;
    run.nExit = child.Wait();
    run.output = child.Output();
    return run;
}
