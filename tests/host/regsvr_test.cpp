#include "tests/support/child_process.h"
#include "tests/support/registry_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

ProgramRun RunRegsvr(const std::vector<std::string>& arguments)
{
    std::vector<std::string> argv = {VORMEL_REGSVR};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return RunProgram(argv);
}

// The keys the test server writes for itself, in the order of a dump.
Lines Registered(const std::string& module)
{
    const std::string key = "VormelRegsvrTest\\" + module;
    Lines lines = {key, key + " | @ = registered"};
    for (const auto& [name, value] : {std::pair<std::string, std::string>{"Five", "5"},
                                      {"Four", "4"},
                                      {"One", "1"},
                                      {"Six", "6"},
                                      {"Three", "3"},
                                      {"Two", "2"}}) {
        lines.push_back(key + "\\" + name);
        lines.push_back(key + "\\" + name + " | @ = " + value);
    }
    return lines;
}

class RegsvrTool : public ::testing::Test {
protected:
    // A copy of the test server under a name of the test's choosing.
    std::string Server(const std::string& name) const
    {
        const std::filesystem::path path = std::filesystem::path(m_registry.Folder()) / name;
        std::filesystem::copy_file(REGSVR_TEST_SERVER, path);
        return path.string();
    }

    ScopedRegistryFile m_registry;
};

bool Contains(const Lines& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST_F(RegsvrTool, RegistersAndUnregistersALibrary)
{
    const std::string server = Server("server one.so");
    ProgramRun run = RunRegsvr({server});
    ASSERT_EQ(run.nExit, 0) << run.output;
    EXPECT_EQ(run.output, server + ": DllRegisterServer returned 0x00000000\n");
    const Lines dump = DumpRegistry();
    EXPECT_TRUE(Contains(dump, "VormelRegsvrTest\\" + server + " | @ = registered")) << ::testing::PrintToString(dump);
    EXPECT_TRUE(Contains(dump, "VormelRegsvrTest\\" + server + "\\Six | @ = 6"));

    run = RunRegsvr({"--unregister", server});
    ASSERT_EQ(run.nExit, 0) << run.output;
    EXPECT_EQ(run.output, server + ": DllUnregisterServer returned 0x00000000\n");
    EXPECT_EQ(DumpRegistry(), Lines{"VormelRegsvrTest"});
}

TEST_F(RegsvrTool, FailuresExitNonZeroWithOneClearLine)
{
    ProgramRun run = RunRegsvr({REGSVR_FAILING_SERVER});
    EXPECT_EQ(run.nExit, 1);
    EXPECT_EQ(run.output, std::string(REGSVR_FAILING_SERVER) + ": DllRegisterServer returned 0x80004005\n");

    run = RunRegsvr({"--unregister", REGSVR_FAILING_SERVER});
    EXPECT_EQ(run.nExit, 1);
    EXPECT_EQ(run.output,
              "vormel_regsvr: " + std::string(REGSVR_FAILING_SERVER) + " has no entry point DllUnregisterServer\n");

    run = RunRegsvr({"/nonexistent/library.so"});
    EXPECT_EQ(run.nExit, 1);
    EXPECT_EQ(run.output.rfind("vormel_regsvr: cannot load /nonexistent/library.so: ", 0), 0u) << run.output;
    EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1);

    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{}, {"--unregister"}, {"--bogus", "x.so"}, {"a.so", "b.so"}}) {
        run = RunRegsvr(arguments);
        EXPECT_EQ(run.nExit, 2);
        EXPECT_EQ(run.output, "usage: vormel_regsvr [--unregister] LIBRARY\n");
    }
    // A corrupt registry fails the registration and stays as it was.
    WriteFileBytes(m_registry.Path(), "vormel-registry 1\n");
    run = RunRegsvr({Server("server.so")});
    EXPECT_EQ(run.nExit, 1);
    EXPECT_NE(run.output.find("returned 0x800703F7"), std::string::npos) << run.output;
    EXPECT_EQ(m_registry.Contents(), "vormel-registry 1\n");
}

TEST_F(RegsvrTool, TwoProcessesRegisteringAtOnceLeaveAWholeFileWithBoth)
{
    const std::string first = Server("first.so");
    const std::string second = Server("second.so");
    for (int nRound = 0; nRound < 3; ++nRound) {
        ChildProcess a({VORMEL_REGSVR, first});
        ChildProcess b({VORMEL_REGSVR, second});
        ASSERT_EQ(a.Wait(), 0) << a.Output();
        ASSERT_EQ(b.Wait(), 0) << b.Output();
        const Lines dump = DumpRegistry();
        for (const std::string& module : {first, second}) {
            for (const std::string& line : Registered(module))
                EXPECT_TRUE(Contains(dump, line)) << line << " in round " << nRound;
        }
        EXPECT_EQ(dump.size(), 1 + 2 * Registered(first).size()) << ::testing::PrintToString(dump);
    }
}

} // namespace
