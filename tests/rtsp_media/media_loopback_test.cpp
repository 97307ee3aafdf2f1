#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtsp/media_session.h"
#include "platform/rtsp/media_sink.h"
#include "platform/rtsp/rtcp_instance.h"
#include "platform/rtsp/rtp_source.h"
#include "platform/rtsp/task_scheduler.h"
#include "platform/rtsp/usage_environment.h"

namespace {

constexpr const char* kSdp =
    "v=0\r\n"
    "s=Loopback\r\n"
    "m=video 0 RTP/AVP 96\r\n"
    "a=rtpmap:96 H264/90000\r\n"
    "a=control:stream=0\r\n"
    "m=audio 0 RTP/AVP 0\r\n"
    "a=control:stream=1\r\n"
    "m=video 0 RTP/SAVP 96\r\n"
    "a=rtpmap:96 H264/90000\r\n";

class RtspMediaLoopbackTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_pScheduler.reset(BasicTaskScheduler::createNew());
        m_pEnv = BasicUsageEnvironment::createNew(*m_pScheduler);
        m_pSession = MediaSession::createNew(*m_pEnv, kSdp);
        ASSERT_NE(m_pSession, nullptr);
        MediaSubsessionIterator it(*m_pSession);
        m_pVideo = it.next();
        m_pAudio = it.next();
        m_pSecure = it.next();
    }
    void TearDown() override {
        Medium::close(m_pSession);
        m_pEnv->reclaim();
    }

    std::unique_ptr<BasicTaskScheduler> m_pScheduler;
    BasicUsageEnvironment* m_pEnv = nullptr;
    MediaSession* m_pSession = nullptr;
    MediaSubsession* m_pVideo = nullptr;
    MediaSubsession* m_pAudio = nullptr;
    MediaSubsession* m_pSecure = nullptr;
};

TEST_F(RtspMediaLoopbackTest, InitiateCreatesSocketsSourceAndRtcp) {
    ASSERT_TRUE(m_pVideo->initiate(-1)) << m_pEnv->getResultMsg();
    ASSERT_TRUE(m_pAudio->initiate(-1)) << m_pEnv->getResultMsg();
    for (MediaSubsession* pSub : {m_pVideo, m_pAudio}) {
        EXPECT_NE(pSub->clientPortNum(), 0);
        EXPECT_EQ(pSub->clientPortNum() % 2, 0);
        ASSERT_NE(pSub->rtpSource(), nullptr);
        EXPECT_EQ(pSub->readSource(), pSub->rtpSource());
        EXPECT_NE(pSub->rtcpInstance(), nullptr);
        EXPECT_EQ(pSub->rtpSource()->rtpPayloadFormat(), pSub->rtpPayloadFormat());
    }
    EXPECT_NE(m_pVideo->clientPortNum(), m_pAudio->clientPortNum());
    EXPECT_EQ(m_pVideo->rtpSource()->timestampFrequency(), 90000u);

    EXPECT_FALSE(m_pSecure->initiate(-1));
    EXPECT_STRNE(m_pEnv->getResultMsg(), "");
    EXPECT_EQ(m_pSecure->rtpSource(), nullptr);
    EXPECT_EQ(m_pSecure->clientPortNum(), 0);
}

}  // namespace
