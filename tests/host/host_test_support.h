#pragma once
// Runs of vormel_host for the tests: the control registered in a private registry file, the host
// run as a child process with a deadline, and what it printed.

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "tests/host/x_display.h"
#include "tests/support/child_process.h"
#include "tests/support/registry_test_support.h"

// The lines of a run's output.
std::vector<std::string> OutputLines(const std::string& output);
// The name=value lines of --print.
std::map<std::string, std::string> PrintedValues(const std::string& output);

// |a - b| of each channel of two 0xRRGGBB colours, the largest.
int ColourDistance(uint32_t a, uint32_t b);

// The control library registered (vormel_regsvr) in a registry file of the fixture's own.
class RegisteredControl {
public:
    RegisteredControl();
    bool Registered() const { return m_bRegistered; }
    const std::string& Folder() const { return m_registry.Folder(); }

private:
    ScopedRegistryFile m_registry;
    bool m_bRegistered = false;
};

// vormel_host with the arguments, to its end (30 s at most).
ProgramRun RunHost(const std::vector<std::string>& arguments);
