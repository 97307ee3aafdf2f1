// SETUP, PLAY and TEARDOWN against the scripted server, over UDP and interleaved TCP: packets reach
// the RTP source, receiver reports reach the server, a BYE reaches the handler, and frames that
// arrive after TEARDOWN are dropped.

#include <arpa/inet.h>
#include <netinet/in.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/rtsp/media_session.h"
#include "platform/rtsp/rtcp_instance.h"
#include "platform/rtsp/rtp_source.h"
#include "platform/rtsp/rtsp_client.h"
#include "platform/rtsp/task_scheduler.h"
#include "platform/rtsp/usage_environment.h"
#include "tests/platform/rtsp/scripted_client_fixture.h"
#include "tests/platform/rtsp/test_environment.h"
#include "tests/platform/rtsp/test_sink.h"
#include "tests/support/fake_rtsp_server.h"
#include "tests/support/rtp_test_packet.h"

namespace {

using namespace std::chrono_literals;
using fake_rtsp::Reply;
using fake_rtsp::Request;

constexpr uint32_t kSsrc = 0x11223344;

// One single-NAL-unit H.264 packet (an IDR slice) carrying its sequence number as payload.
std::string RtpPacket(uint16_t nSeq)
{
    const std::string strSlice = "\x65slice" + std::to_string(nSeq);
    const std::vector<uint8_t> packet = BuildRtpPacket(
        {nSeq, 3000u * nSeq, kSsrc, 96, true, std::vector<uint8_t>(strSlice.begin(), strSlice.end())});
    return std::string(packet.begin(), packet.end());
}

std::vector<std::string> RtpPackets(size_t n)
{
    std::vector<std::string> packets;
    for (size_t i = 0; i < n; ++i) {
        packets.push_back(RtpPacket(static_cast<uint16_t>(1000 + i)));
    }
    return packets;
}

class RtspProtocolSessionTest : public ScriptedClientFixture<::testing::TestWithParam<bool>> {
protected:
    ~RtspProtocolSessionTest() override
    {
        Medium::close(m_pSink);
        Medium::close(m_pSession);
    }

    bool UsingTcp() const { return GetParam(); }

    // DESCRIBE, session, initiate, SETUP, beforePlay, PLAY; false at the first failure.
    bool StartSession(const std::function<void()>& beforePlay = {})
    {
        const auto sdp = m_pClient->describeURL(m_server.Url().c_str());
        if (!sdp) {
            return false;
        }
        m_pSession = MediaSession::createNew(*m_pEnv, sdp->c_str());
        if (m_pSession == nullptr) {
            return false;
        }
        m_pSubsession = MediaSubsessionIterator(*m_pSession).next();
        if (m_pSubsession == nullptr || !m_pSubsession->initiate(-1) ||
            !m_pClient->setupMediaSubsession(*m_pSubsession, False, UsingTcp(), False)) {
            return false;
        }
        m_pSink = TestSink::createNew(*m_pEnv, 65536);
        if (!m_pSink->startPlaying(*m_pSubsession->readSource(), nullptr, nullptr)) {
            return false;
        }
        if (beforePlay) {
            beforePlay();
        }
        return m_pClient->playMediaSession(*m_pSession, 0.0f, -1.0f, 1.0f);
    }

    // Runs scheduler steps until done() or the deadline.
    bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
    {
        return StepUntil(*m_pScheduler, done, timeout, 10000);
    }

    MediaSession* m_pSession = nullptr;
    MediaSubsession* m_pSubsession = nullptr;
    TestSink* m_pSink = nullptr;
};

TEST_P(RtspProtocolSessionTest, PacketsReachTheSourceAndReportsReachTheServer)
{
    m_server.SetMedia(0, fake_rtsp::Media{RtpPackets(20), 2, false});
    ASSERT_TRUE(StartSession()) << m_pEnv->getResultMsg();

    EXPECT_EQ(m_pSubsession->m_strSessionId, fake_rtsp::FakeRtspServer::kSessionId);
    EXPECT_EQ(m_pSubsession->m_nServerAddress, htonl(INADDR_LOOPBACK));
    EXPECT_EQ(static_cast<bool>(m_pSubsession->m_bStreamUsingTCP), UsingTcp());
    if (UsingTcp()) {
        EXPECT_EQ(m_pSubsession->m_nServerPortNum, 0);
        EXPECT_EQ(m_pSubsession->m_nRtpChannelId, 0);
        EXPECT_EQ(m_pSubsession->m_nRtcpChannelId, 1);
    } else {
        EXPECT_NE(m_pSubsession->m_nServerPortNum, 0);
    }

    // All but the last packet come out (the depacketiser waits for the next access unit or the
    // reorder threshold); the receiver report follows within its first-report delay.
    EXPECT_TRUE(RunUntil([&] { return m_pSink->m_frames.size() >= 19; }, 5000ms)) << m_pSink->m_frames.size();
    EXPECT_TRUE(RunUntil([&] { return !m_server.ReceivedRtcp().empty(); }, 5000ms));
    EXPECT_EQ(m_pSubsession->rtpSource()->lastReceivedSSRC(), kSsrc);

    const auto requests = m_server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    const std::string base = m_server.Url() + "/";
    EXPECT_EQ(requests[1].method, "SETUP");
    EXPECT_EQ(requests[1].url, base + "track1");
    const std::string port = std::to_string(m_pSubsession->clientPortNum());
    const std::string portPlusOne = std::to_string(m_pSubsession->clientPortNum() + 1);
    EXPECT_EQ(requests[1].Header("Transport"), UsingTcp() ? "RTP/AVP/TCP;unicast;interleaved=0-1"
                                                          : "RTP/AVP;unicast;client_port=" + port + "-" + portPlusOne);
    EXPECT_FALSE(requests[1].HasHeader("Session"));
    EXPECT_EQ(requests[2].method, "PLAY");
    EXPECT_EQ(requests[2].url, base);
    EXPECT_EQ(requests[2].Header("Session"), fake_rtsp::FakeRtspServer::kSessionId);
    EXPECT_EQ(requests[2].Header("Range"), "npt=0.000-");
    EXPECT_FALSE(requests[2].HasHeader("Scale"));
}

TEST_P(RtspProtocolSessionTest, ByeReachesTheHandler)
{
    m_server.SetMedia(0, fake_rtsp::Media{RtpPackets(3), 1, true});
    bool bBye = false;
    ASSERT_TRUE(StartSession([&] {
        m_pSubsession->rtcpInstance()->setByeHandler([](void* p) { *static_cast<bool*>(p) = true; }, &bBye, True);
    })) << m_pEnv->getResultMsg();
    EXPECT_TRUE(RunUntil([&] { return bBye; }, 5000ms));
}

TEST_P(RtspProtocolSessionTest, TeardownIsSentAndLaterFramesAreDropped)
{
    // The server goes on sending after TEARDOWN.
    m_server.SetHandler([](const Request& request) -> std::optional<Reply> {
        if (request.method == "TEARDOWN") {
            return fake_rtsp::Answer(200, "OK");
        }
        return std::nullopt;
    });
    m_server.SetMedia(0, fake_rtsp::Media{RtpPackets(200), 2, false});
    ASSERT_TRUE(StartSession()) << m_pEnv->getResultMsg();
    ASSERT_TRUE(RunUntil([&] { return m_pSink->m_frames.size() >= 3; }, 5000ms));

    EXPECT_TRUE(m_pClient->teardownMediaSession(*m_pSession));
    Medium::close(m_pSink);
    m_pSink = nullptr;
    Medium::close(m_pSession);
    m_pSession = nullptr;
    ASSERT_TRUE(m_server.WaitForRequests(4, 5000));
    const auto requests = m_server.Requests();
    EXPECT_EQ(requests[3].method, "TEARDOWN");
    EXPECT_EQ(requests[3].Header("Session"), fake_rtsp::FakeRtspServer::kSessionId);

    // Frames keep arriving for the closed session: they are read and dropped.
    const size_t nSentBefore = m_server.RtpPacketsSent();
    EXPECT_TRUE(RunUntil([&] { return m_server.RtpPacketsSent() >= nSentBefore + 20; }, 5000ms));
    // The client is still usable.
    EXPECT_TRUE(m_pClient->sendOptionsCmd(m_server.Url().c_str()).has_value()) << m_pEnv->getResultMsg();
}

TEST_P(RtspProtocolSessionTest, UnusableSetupAnswersFail)
{
    const std::vector<fake_rtsp::HeaderList> answers = {
        {{"Session", "S1"}},
        {{"Transport", "RTP/AVP;unicast;server_port=0-1"}, {"Session", "S1"}},
        {{"Transport", "RTP/AVP/TCP;unicast;interleaved=300-301"}, {"Session", "S1"}},
        {{"Transport", UsingTcp() ? "RTP/AVP;unicast;server_port=7000-7001" : "RTP/AVP/TCP;interleaved=0-1"},
         {"Session", "S1"}},
        {{"Transport", UsingTcp() ? "RTP/AVP/TCP;interleaved=0-1" : "RTP/AVP;server_port=7000-7001"},
         {"Session", "bad id"}},
        {{"Transport", UsingTcp() ? "RTP/AVP/TCP;interleaved=5-5" : "RTP/AVP;source=x"}, {"Session", "S1"}},
    };
    for (const auto& headers : answers) {
        m_server.SetHandler([headers](const Request& request) -> std::optional<Reply> {
            if (request.method == "SETUP") {
                return fake_rtsp::Answer(200, "OK", headers);
            }
            return std::nullopt;
        });
        EXPECT_FALSE(StartSession()) << headers.front().second;
        EXPECT_TRUE(m_pSubsession == nullptr || m_pSubsession->m_strSessionId.empty());
        Medium::close(m_pSink);
        m_pSink = nullptr;
        Medium::close(m_pSession);
        m_pSession = nullptr;
        m_pSubsession = nullptr;
    }
}

TEST_P(RtspProtocolSessionTest, PlayRangeScaleAndRefusal)
{
    ASSERT_TRUE(StartSession()) << m_pEnv->getResultMsg();
    EXPECT_TRUE(m_pClient->playMediaSession(*m_pSession, 1.5f, 10.0f, 2.0f));
    const auto requests = m_server.Requests();
    ASSERT_EQ(requests.size(), 4u);
    EXPECT_EQ(requests[3].Header("Range"), "npt=1.500-10.000");
    EXPECT_EQ(requests[3].Header("Scale"), "2.000");

    m_server.SetHandler([](const Request&) { return fake_rtsp::Answer(454, "Session Not Found"); });
    EXPECT_FALSE(m_pClient->playMediaSession(*m_pSession));
    EXPECT_EQ(std::string(m_pEnv->getResultMsg()), "454 Session Not Found");
}

INSTANTIATE_TEST_SUITE_P(Transports, RtspProtocolSessionTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Tcp" : "Udp"; });

TEST_P(RtspProtocolSessionTest, ReconnectsGoToTheGivenServerNotToTheContentBase)
{
    fake_rtsp::FakeRtspServer other;
    const std::string otherBase = other.Url("/elsewhere/");
    m_server.SetHandler([otherBase](const Request& request) -> std::optional<Reply> {
        if (request.method == "DESCRIBE") {
            return fake_rtsp::Answer(200, "OK", {{"Content-Type", "application/sdp"}, {"Content-Base", otherBase}},
                                     kOneTrackSdp);
        }
        if (request.method == "SETUP" && request.connection == 0) {
            return fake_rtsp::CloseConnection();
        }
        return std::nullopt;
    });
    EXPECT_FALSE(StartSession());
    ASSERT_NE(m_pSubsession, nullptr);
    EXPECT_TRUE(m_pClient->setupMediaSubsession(*m_pSubsession, False, UsingTcp(), False)) << m_pEnv->getResultMsg();

    EXPECT_EQ(other.Connections(), 0);
    EXPECT_EQ(m_server.Connections(), 2);
    const auto requests = m_server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[2].method, "SETUP");
    EXPECT_EQ(requests[2].url, otherBase + "track1");
}

TEST(RtspProtocolSessionOrder, SetupWithoutDescribeOrInitiateFails)
{
    std::unique_ptr<BasicTaskScheduler> pScheduler(BasicTaskScheduler::createNew());
    UsageEnvironment* pEnv = BasicUsageEnvironment::createNew(*pScheduler);
    RTSPClient* pClient = RTSPClient::createNew(*pEnv);
    MediaSession* pSession = MediaSession::createNew(*pEnv, kOneTrackSdp.c_str());
    ASSERT_NE(pSession, nullptr);
    MediaSubsession* pSubsession = MediaSubsessionIterator(*pSession).next();
    ASSERT_NE(pSubsession, nullptr);
    EXPECT_FALSE(pClient->setupMediaSubsession(*pSubsession));
    ASSERT_TRUE(pSubsession->initiate(-1));
    EXPECT_FALSE(pClient->setupMediaSubsession(*pSubsession));
    EXPECT_FALSE(pClient->playMediaSession(*pSession));
    EXPECT_FALSE(pClient->teardownMediaSession(*pSession));
    Medium::close(pSession);
    Medium::close(pClient);
    pEnv->reclaim();
}

} // namespace
