#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include "tests/support/wait_helpers.h"

namespace {

TEST(ChildProcess, ASilentChildIsGivenUpAtTheDeadlineAndKilled)
{
    const auto start = std::chrono::steady_clock::now();
    {
        ChildProcess child({"/bin/sleep", "60"});
        ASSERT_TRUE(child.Started());
        EXPECT_EQ(child.Wait(std::chrono::milliseconds(200)), std::nullopt);
    }
    EXPECT_LT(MillisecondsSince(start), 30'000) << "the wait ended by its deadline, and the child was killed";
}

TEST(ChildProcess, OutputAndExitCodeOfAChildThatEnds)
{
    const ProgramRun run = RunProgram({"/bin/sh", "-c", "echo out; echo err >&2; exit 7"});
    EXPECT_EQ(run.nExit, 7);
    EXPECT_EQ(run.output, "out\nerr\n");
}

} // namespace
