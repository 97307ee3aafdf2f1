#include "tests/host/host_test_support.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

std::vector<std::string> OutputLines(const std::string& output)
{
    std::vector<std::string> lines;
    std::istringstream stream(output);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

std::map<std::string, std::string> PrintedValues(const std::string& output)
{
    std::map<std::string, std::string> values;
    for (const std::string& line : OutputLines(output)) {
        const size_t nEquals = line.find('=');
        if (nEquals != std::string::npos && !line.starts_with("vormel_host:"))
            values[line.substr(0, nEquals)] = line.substr(nEquals + 1);
    }
    return values;
}

int ColourDistance(uint32_t a, uint32_t b)
{
    int nLargest = 0;
    for (int nShift : {0, 8, 16})
        nLargest = std::max(nLargest, std::abs(int((a >> nShift) & 0xFF) - int((b >> nShift) & 0xFF)));
    return nLargest;
}

RegisteredControl::RegisteredControl()
{
    const ProgramRun run = RunProgram({VORMEL_REGSVR, VORMEL_CONTROL_LIBRARY});
    m_bRegistered = run.nExit == 0;
}

ProgramRun RunHost(const std::vector<std::string>& arguments)
{
    std::vector<std::string> argv = {VORMEL_HOST};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return RunProgram(argv);
}
