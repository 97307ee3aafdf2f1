// The silent environment writes nothing and keeps the library's result message.

#include <gtest/gtest.h>

#include <memory>

#include "rtsp_client/wnd_usage_environment.h"
#include "tests/rtsp_client/rtsp_test_sources.h"

namespace {

template <typename Environment>
std::string WriteChain(Environment& env)
{
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    UsageEnvironment& base = env;
    base << "text " << int32_t{-5} << uint32_t{7} << 2.5 << static_cast<const void*>(&env) << "\n";
    return ::testing::internal::GetCapturedStdout() + ::testing::internal::GetCapturedStderr();
}

TEST(RtspEnvironment, AChainOfEveryKindOfValueWritesNothingAndKeepsTheResultMessage)
{
    std::unique_ptr<BasicTaskScheduler> pScheduler(BasicTaskScheduler::createNew());

    // The library's own environment does write the chain, so the capture sees output.
    std::unique_ptr<BasicUsageEnvironment, EnvironmentReclaimer> pBasic(BasicUsageEnvironment::createNew(*pScheduler));
    EXPECT_NE(WriteChain(*pBasic), "");

    std::unique_ptr<CWndUsageEnvironment, EnvironmentReclaimer> pEnv(CWndUsageEnvironment::CreateNew(*pScheduler));
    pEnv->setResultMsg("connection refused: ", "10061");
    EXPECT_EQ(WriteChain(*pEnv), "");
    EXPECT_STREQ(pEnv->getResultMsg(), "connection refused: 10061");
    EXPECT_EQ(&pEnv->taskScheduler(), pScheduler.get());
}

} // namespace
