#pragma once
// Runs a program as a child process with the test's environment, collecting its standard output
// and error together, and waits for it with a deadline (the child is killed when it passes).

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

class ChildProcess {
public:
    explicit ChildProcess(const std::vector<std::string>& arguments);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return m_pid > 0; }
    // The exit code, or nothing when the child did not exit normally before the deadline.
    std::optional<int> Wait(std::chrono::milliseconds limit = std::chrono::seconds(30));
    const std::string& Output() const { return m_output; }

private:
    pid_t m_pid = -1;
    int m_fdOutput = -1;
    std::string m_output;
};

struct ProgramRun {
    std::optional<int> nExit; // nothing when the program did not exit normally before the deadline
    std::string output;
};

// Runs a program to its end: its exit code and its output.
ProgramRun RunProgram(const std::vector<std::string>& arguments);
