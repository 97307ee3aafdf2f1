// The session driver against the scripted RTSP server: set-up, play, failures, hostile answers,
// the session's own end, and a stop in every state ending the session thread within the owner's
// wait.

#include <dirent.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "tests/rtsp_client/rtsp_driver_support.h"
#include "tests/rtsp_client/rtsp_test_sources.h"
#include "tests/support/fake_rtsp_server.h"

namespace {

using namespace rtsp_test;
using fake_rtsp::FakeRtspServer;
using fake_rtsp::Reply;
using fake_rtsp::Request;

const std::vector<uint8_t> kSps = {0x67, 0x42, 0x00, 0x0a, 0x96, 0x53, 0x05, 0x89, 0x88};
const std::vector<uint8_t> kPps = {0x68, 0xc9, 0x63, 0x88};
const std::vector<uint8_t> kIdr = {0x65, 0x88, 0x84, 0x21, 0xa0};
const std::vector<uint8_t> kSlice = {0x41, 0x9a, 0x02, 0x04};
const std::vector<uint8_t> kMpeg4Config = {0x00, 0x00, 0x01, 0xb0, 0x01, 0x00, 0x00, 0x01,
                                           0xb5, 0x09, 0x00, 0x00, 0x01, 0x20, 0x08, 0xc8};

std::string SessionSdp(const std::string& strMedia, const std::string& strRange = "npt=0-",
                       const std::string& strName = "Camera")
{
    return "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=" + strName +
           "\r\nc=IN IP4 0.0.0.0\r\nt=0 0\r\na=control:*\r\na=range:" + strRange + "\r\n" + strMedia;
}

std::string H264Media(const std::string& strControl, const std::string& strFmtp = "",
                      const std::string& strCodec = "H264")
{
    return "m=video 0 RTP/AVP 96\r\na=rtpmap:96 " + strCodec + "/90000\r\n" +
           (strFmtp.empty() ? std::string() : "a=fmtp:96 " + strFmtp + "\r\n") + "a=control:" + strControl + "\r\n";
}

std::string Mpeg4Media(const std::string& strControl, const std::string& strConfig = "")
{
    return "m=video 0 RTP/AVP 97\r\na=rtpmap:97 MP4V-ES/90000\r\n" +
           (strConfig.empty() ? std::string() : "a=fmtp:97 profile-level-id=1;config=" + strConfig + "\r\n") +
           "a=control:" + strControl + "\r\n";
}

std::string AudioMedia(const std::string& strControl)
{
    return "m=audio 0 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\na=control:" + strControl + "\r\n";
}

const std::string kSpropParameterSets = "packetization-mode=1;sprop-parameter-sets=Z0IACpZTBYmI,aMljiA==";

// An H.264 stream of an IDR slice and P slices, one NAL unit per packet.
fake_rtsp::Media H264Frames(int nFrames, int nIntervalMs = 5, bool bByeAfter = false)
{
    fake_rtsp::Media media;
    for (int i = 0; i < nFrames; ++i) {
        media.rtpPackets.push_back(
            RtpPacket(static_cast<uint16_t>(100 + i), static_cast<uint32_t>(3000 * i), true, i == 0 ? kIdr : kSlice));
    }
    media.intervalMs = nIntervalMs;
    media.byeAfter = bByeAfter;
    return media;
}

std::vector<uint8_t> WithStartCode(const std::vector<uint8_t>& nal)
{
    std::vector<uint8_t> bytes = {0, 0, 0, 1};
    bytes.insert(bytes.end(), nal.begin(), nal.end());
    return bytes;
}

size_t CountMethod(FakeRtspServer& server, const std::string& strMethod)
{
    const std::vector<Request> requests = server.Requests();
    return static_cast<size_t>(
        std::count_if(requests.begin(), requests.end(), [&](const Request& r) { return r.method == strMethod; }));
}

bool WaitForMethod(FakeRtspServer& server, const std::string& strMethod, std::chrono::milliseconds timeout,
                   size_t nCount = 1)
{
    return PollUntil([&] { return CountMethod(server, strMethod) >= nCount; }, timeout);
}

// Threads of this process, from /proc.
int32_t ThreadCount()
{
    int32_t nCount = 0;
    if (DIR* pDir = opendir("/proc/self/task")) {
        while (const dirent* pEntry = readdir(pDir)) {
            nCount += pEntry->d_name[0] != '.' ? 1 : 0;
        }
        closedir(pDir);
    }
    return nCount;
}

// Keeps the driver's texts and, when an RTCP BYE is reported, schedules a task that writes
// kAfterBye: it runs on the first scheduler step after the BYE handler has returned.
class ByeMarkingEnvironment : public RecordingEnvironmentOf<CWndUsageEnvironment> {
public:
    static constexpr const char* kAfterBye = "[step after the BYE]";

    explicit ByeMarkingEnvironment(TaskScheduler& scheduler) : RecordingEnvironmentOf(scheduler) {}

    using RecordingEnvironmentOf::operator<<;
    UsageEnvironment& operator<<(const char* psz) override
    {
        RecordingEnvironmentOf::operator<<(psz);
        if (std::strncmp(psz, "Received RTCP", 13) == 0) {
            taskScheduler().scheduleDelayedTask(0, &ByeMarkingEnvironment::MarkStep, this);
        }
        return *this;
    }

private:
    static void MarkStep(void* pThis) { static_cast<ByeMarkingEnvironment*>(pThis)->m_strText += kAfterBye; }
};

class RtspDriver : public DriverFixture {
protected:
    FakeRtspServer m_server;
};

class RtspDriverTransport : public RtspDriver, public ::testing::WithParamInterface<bool> {};

TEST_P(RtspDriverTransport, PlaysAndWritesTheSdpParameterSetsBeforeTheFirstFrame)
{
    m_server.SetSdp(SessionSdp(H264Media("track1", kSpropParameterSets)));
    m_server.SetMedia(0, H264Frames(3));
    Connect(m_server.Url(), GetParam());

    ASSERT_TRUE(PollUntil([&] { return PacketsArrived(); }, kEventDeadline));
    EXPECT_TRUE(Playing());
    EXPECT_TRUE(m_fifo.m_bIsH264.load());
    std::vector<uint8_t> expected = WithStartCode(kSps);
    for (const auto& nal : {kPps, kIdr, kSlice, kSlice}) {
        const std::vector<uint8_t> unit = WithStartCode(nal);
        expected.insert(expected.end(), unit.begin(), unit.end());
    }
    ASSERT_TRUE(
        PollUntil([&] { return m_fifo.GetDataSize() >= static_cast<int32_t>(expected.size()); }, kEventDeadline));
    EXPECT_EQ(DrainFifo(m_fifo), expected);

    const std::vector<Request> requests = m_server.Requests();
    ASSERT_GE(requests.size(), 4u);
    EXPECT_EQ(requests[0].method, "OPTIONS");
    EXPECT_EQ(requests[1].method, "DESCRIBE");
    EXPECT_EQ(requests[2].method, "SETUP");
    EXPECT_EQ(requests[2].Header("Transport").find("RTP/AVP/TCP") != std::string::npos, GetParam());
    EXPECT_EQ(requests[3].method, "PLAY");

    ExpectStopWithinDeadline();
    EXPECT_TRUE(WaitForMethod(m_server, "TEARDOWN", kEventDeadline, 1));
}

INSTANTIATE_TEST_SUITE_P(UdpAndTcp, RtspDriverTransport, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Tcp" : "Udp"; });

TEST_F(RtspDriver, Mpeg4ConfigOfTheSdpIsQueuedBeforeTheFirstFrame)
{
    m_server.SetSdp(SessionSdp(Mpeg4Media("track1", "000001B001000001B5090000012008C8")));
    const std::vector<uint8_t> vop = {0x00, 0x00, 0x01, 0xb6, 0x10, 0x20};
    fake_rtsp::Media media;
    media.rtpPackets = {RtpPacket(1, 0, true, vop, 97)};
    m_server.SetMedia(0, media);
    Connect(m_server.Url());
    std::vector<uint8_t> expected = kMpeg4Config;
    expected.insert(expected.end(), vop.begin(), vop.end());
    ASSERT_TRUE(
        PollUntil([&] { return m_fifo.GetDataSize() >= static_cast<int32_t>(expected.size()); }, kEventDeadline));
    EXPECT_FALSE(m_fifo.m_bIsH264.load());
    EXPECT_EQ(DrainFifo(m_fifo), expected);
    ExpectStopWithinDeadline();
}

TEST_F(RtspDriver, PlayAnsweredWithoutRtpLeavesPacketsArrivedAtZero)
{
    m_server.SetSdp(SessionSdp(H264Media("track1")));
    Connect(m_server.Url());
    ASSERT_TRUE(PollUntil([&] { return Playing(); }, kEventDeadline));
    EXPECT_FALSE(PollUntil([&] { return PacketsArrived(); }, std::chrono::milliseconds(500)));
    EXPECT_EQ(m_fifo.GetDataSize(), 0);
    ExpectStopWithinDeadline();
    EXPECT_EQ(m_pConnection->m_bPlaying.load(), 1) << "the thread leaves the flags to the owner";
}

TEST_F(RtspDriver, SessionsConnectedAgainAndAgainLeaveNoConnectionOpen)
{
    // As the owner's fall-back does: play without packets, stop, connect again over TCP.
    m_server.SetSdp(SessionSdp(H264Media("track1")));
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        Connect(m_server.Url(), i > 0);
        ASSERT_TRUE(PollUntil([&] { return Playing(); }, kEventDeadline));
        EXPECT_EQ(EstablishedConnectionsTo(m_server.Port()), 1);
        ExpectStopWithinDeadline();
        EXPECT_TRUE(PollUntil([&] { return EstablishedConnectionsTo(m_server.Port()) == 0; }, kEventDeadline));
    }
    EXPECT_TRUE(WaitForMethod(m_server, "TEARDOWN", kEventDeadline, 3));
}

TEST_F(RtspDriver, AStopEndsTheThreadWhateverRequestIsUnanswered)
{
    for (const char* pMethod : {"OPTIONS", "DESCRIBE", "SETUP", "PLAY"}) {
        SCOPED_TRACE(pMethod);
        const std::string strMethod = pMethod;
        m_server.SetSdp(SessionSdp(H264Media("track1")));
        m_server.SetHandler([strMethod](const Request& request) -> std::optional<Reply> {
            if (request.method == strMethod) {
                return fake_rtsp::Stall();
            }
            return std::nullopt;
        });
        const size_t nBefore = CountMethod(m_server, strMethod);
        Connect(m_server.Url());
        ASSERT_TRUE(WaitForMethod(m_server, strMethod, kEventDeadline, nBefore + 1));
        EXPECT_FALSE(Playing());
        ExpectStopWithinDeadline();
        EXPECT_FALSE(Playing());
    }
}

TEST_F(RtspDriver, ASecondConnectEndsAndJoinsTheFirstSessionThread)
{
    m_server.SetSdp(SessionSdp(H264Media("track1")));
    m_server.SetHandler([](const Request& request) -> std::optional<Reply> {
        if (request.method == "DESCRIBE" && request.connection == 0) {
            return fake_rtsp::Stall();
        }
        return std::nullopt;
    });
    const int32_t nThreadsBefore = ThreadCount();
    Connect(m_server.Url());
    ASSERT_TRUE(WaitForMethod(m_server, "DESCRIBE", kEventDeadline));
    ASSERT_TRUE(PollUntil([&] { return ThreadCount() == nThreadsBefore + 1; }, kEventDeadline));

    const Clock::time_point start = Clock::now();
    Connect(m_server.Url());
    EXPECT_LT(Clock::now() - start, kStopDeadline);
    // Only the new session thread runs: the stalled one has been ended, not left behind.
    EXPECT_TRUE(PollUntil([&] { return ThreadCount() == nThreadsBefore + 1; }, kEventDeadline));
    ASSERT_TRUE(PollUntil([&] { return Playing(); }, kEventDeadline));
    EXPECT_EQ(ThreadCount(), nThreadsBefore + 1);
    ExpectStopWithinDeadline();
}

TEST_F(RtspDriver, CredentialsOfTheAddressAnswerBasicAndDigestChallenges)
{
    for (const fake_rtsp::AuthMode mode : {fake_rtsp::AuthMode::Basic, fake_rtsp::AuthMode::Digest}) {
        SCOPED_TRACE(static_cast<int>(mode));
        FakeRtspServer server;
        server.SetSdp(SessionSdp(H264Media("track1")));
        server.RequireAuth(mode, "viewer", "s3cr%t");
        const std::string strUrl = "rtsp://viewer:s3cr%25t@127.0.0.1:" + std::to_string(server.Port()) + "/stream";
        Connect(strUrl);
        ASSERT_TRUE(PollUntil([&] { return Playing(); }, kEventDeadline));
        for (const Request& request : server.Requests()) {
            const std::string strRequestLine = request.raw.substr(0, request.raw.find("\r\n"));
            EXPECT_EQ(strRequestLine.find("viewer"), std::string::npos) << strRequestLine;
            EXPECT_EQ(strRequestLine.find("s3cr"), std::string::npos) << strRequestLine;
        }
        ExpectStopWithinDeadline();
    }
}

TEST_F(RtspDriver, RefusedCredentialsEndTheSessionWithoutPlaying)
{
    m_server.SetSdp(SessionSdp(H264Media("track1")));
    m_server.RequireAuth(fake_rtsp::AuthMode::Digest, "viewer", "right");
    Connect("rtsp://viewer:wrong@127.0.0.1:" + std::to_string(m_server.Port()) + "/stream");
    EXPECT_TRUE(ThreadEnded(kEventDeadline));
    EXPECT_FALSE(Playing());
    EXPECT_EQ(CountMethod(m_server, "SETUP"), 0u);
}

TEST_F(RtspDriver, NoServerEndsTheSessionWithoutPlaying)
{
    uint16_t nPort = 0;
    {
        FakeRtspServer gone;
        nPort = gone.Port();
    }
    Connect("rtsp://127.0.0.1:" + std::to_string(nPort) + "/stream");
    EXPECT_TRUE(ThreadEnded(kEventDeadline));
    EXPECT_FALSE(Playing());
    EXPECT_EQ(m_pConnection->m_bSessionEnded.load(), 1) << "the owner learns that nothing more comes";
}

struct SetupRefusal {
    int nStatus;
    size_t nSetups;
    bool bPlays;
};

void PrintTo(const SetupRefusal& c, std::ostream* os) { *os << c.nStatus; }

class RtspDriverSetupRefusal : public RtspDriver, public ::testing::WithParamInterface<SetupRefusal> {};

TEST_P(RtspDriverSetupRefusal, OnlyASetupRefusedForItsTransportIsRepeatedAtOnceOverTcp)
{
    const SetupRefusal& c = GetParam();
    m_server.SetSdp(SessionSdp(H264Media("track1")));
    m_server.SetMedia(0, H264Frames(3));
    m_server.SetHandler([&](const Request& request) -> std::optional<Reply> {
        if (request.method == "SETUP" && request.Header("Transport").find("RTP/AVP/TCP") == std::string::npos) {
            return fake_rtsp::Answer(c.nStatus, "Refused");
        }
        return std::nullopt;
    });
    Connect(m_server.Url());
    if (c.bPlays) {
        ASSERT_TRUE(PollUntil([&] { return PacketsArrived(); }, kEventDeadline));
    } else {
        EXPECT_TRUE(ThreadEnded(kEventDeadline));
        EXPECT_FALSE(Playing());
    }
    const std::vector<Request> requests = m_server.Requests();
    std::vector<std::string> setups;
    for (const Request& request : requests) {
        if (request.method == "SETUP") {
            setups.push_back(request.Header("Transport"));
        }
    }
    ASSERT_EQ(setups.size(), c.nSetups);
    EXPECT_EQ(setups[0].find("RTP/AVP;unicast;client_port="), 0u);
    if (c.nSetups == 2) {
        EXPECT_EQ(setups[1].find("RTP/AVP/TCP;unicast;interleaved="), 0u);
    }
    ExpectStopWithinDeadline();
}

INSTANTIATE_TEST_SUITE_P(Statuses, RtspDriverSetupRefusal,
                         ::testing::Values(SetupRefusal{461, 2, true}, SetupRefusal{403, 1, false},
                                           SetupRefusal{500, 1, false}),
                         [](const auto& info) { return "Status" + std::to_string(info.param.nStatus); });

TEST_F(RtspDriver, TheServerClosingTheConnectionUnderAPlayingSessionIsReported)
{
    m_server.SetSdp(SessionSdp(H264Media("track1")));
    m_server.SetMedia(0, H264Frames(3));
    Connect(m_server.Url());
    ASSERT_TRUE(PollUntil([&] { return PacketsArrived(); }, kEventDeadline));
    EXPECT_EQ(m_pConnection->m_bConnectionLost.load(), 0);
    m_server.CloseConnections();
    EXPECT_TRUE(PollUntil([&] { return m_pConnection->m_bConnectionLost.load() != 0; }, kEventDeadline));
    EXPECT_EQ(m_pConnection->m_bSessionEnded.load(), 0) << "over UDP the session may still bring packets";
    ExpectStopWithinDeadline();
    EXPECT_EQ(m_pConnection->m_bSessionEnded.load(), 1);
}

TEST_F(RtspDriver, AudioOnlyFailsToCreateSinksAndTearsDown)
{
    m_server.SetSdp(SessionSdp(AudioMedia("track1")));
    Connect(m_server.Url());
    EXPECT_TRUE(ThreadEnded(kEventDeadline));
    EXPECT_FALSE(Playing());
    EXPECT_EQ(CountMethod(m_server, "SETUP"), 1u);
    EXPECT_EQ(CountMethod(m_server, "PLAY"), 0u);
    EXPECT_TRUE(WaitForMethod(m_server, "TEARDOWN", kEventDeadline));
    EXPECT_TRUE(PollUntil([&] { return EstablishedConnectionsTo(m_server.Port()) == 0; }, kEventDeadline));
}

TEST_F(RtspDriver, AudioPacketsAloneSetPacketsArrivedAndOnlyVideoReachesTheFifo)
{
    // Codec names are compared without regard to case.
    m_server.SetSdp(SessionSdp(AudioMedia("track1") + H264Media("track2", "", "h264")));
    fake_rtsp::Media audio;
    for (uint16_t i = 0; i < 3; ++i) {
        audio.rtpPackets.push_back(RtpPacket(i, 160u * i, false, std::vector<uint8_t>(160, 0xff), 0));
    }
    m_server.SetMedia(0, audio);
    Connect(m_server.Url());
    ASSERT_TRUE(PollUntil([&] { return PacketsArrived(); }, kEventDeadline));
    EXPECT_EQ(CountMethod(m_server, "SETUP"), 2u);
    EXPECT_TRUE(m_fifo.m_bIsH264.load());
    EXPECT_EQ(m_fifo.GetDataSize(), 0);
    ExpectStopWithinDeadline();
}

TEST_F(RtspDriver, TheCodecAndTheOneSinkComeFromTheFirstVideoSubsessionSetUp)
{
    // The session name speaks of H.264, and the first video subsession's SETUP is refused: the
    // second one (MPEG-4) decides the mode and alone feeds the FIFO.
    m_server.SetSdp(
        SessionSdp(H264Media("track1") + Mpeg4Media("track2") + H264Media("track3"), "npt=0-", "H264 camera"));
    m_server.SetHandler([](const Request& request) -> std::optional<Reply> {
        if (request.method == "SETUP" && request.url.find("track1") != std::string::npos) {
            return fake_rtsp::Answer(461, "Unsupported Transport");
        }
        return std::nullopt;
    });
    const std::vector<uint8_t> vop = {0x00, 0x00, 0x01, 0xb6, 0x10, 0x20};
    fake_rtsp::Media mpeg4;
    mpeg4.rtpPackets = {RtpPacket(1, 0, true, vop, 97), RtpPacket(2, 3000, true, vop, 97)};
    m_server.SetMedia(0, mpeg4);
    m_server.SetMedia(1, H264Frames(2));
    Connect(m_server.Url());
    ASSERT_TRUE(PollUntil([&] { return m_server.RtpPacketsSent() >= 4; }, kEventDeadline));
    ASSERT_TRUE(PollUntil([&] { return m_fifo.GetDataSize() >= 12; }, kEventDeadline));
    EXPECT_FALSE(m_fifo.m_bIsH264.load());
    std::vector<uint8_t> expected = vop;
    expected.insert(expected.end(), vop.begin(), vop.end());
    ExpectStopWithinDeadline();
    EXPECT_EQ(DrainFifo(m_fifo), expected);
}

TEST_F(RtspDriver, RtcpByeEndsTheSessionAndTheThreadWaitsForItsStop)
{
    auto* pEnv = new ByeMarkingEnvironment(*m_pConnection->m_pScheduler);
    m_pConnection->m_pEnv.reset(pEnv);
    m_server.SetSdp(SessionSdp(H264Media("track1")));
    // Long enough for the 100 ms arrival check to see the packets before the BYE.
    m_server.SetMedia(0, H264Frames(30, 10, true));
    Connect(m_server.Url());
    ASSERT_TRUE(WaitForMethod(m_server, "TEARDOWN", kEventDeadline));
    EXPECT_TRUE(Playing());
    EXPECT_TRUE(PacketsArrived());
    // After TEARDOWN the client's connection is closed, while the thread waits for its stop.
    EXPECT_TRUE(PollUntil([&] { return EstablishedConnectionsTo(m_server.Port()) == 0; }, kEventDeadline));
    EXPECT_FALSE(ThreadEnded(std::chrono::milliseconds(0)));
    EXPECT_EQ(m_pConnection->m_bSessionEnded.load(), 1) << "the owner learns that the session is over";
    EXPECT_EQ(m_pConnection->m_bConnectionLost.load(), 0) << "the client closed its connection itself";
    ExpectStopWithinDeadline();
    EXPECT_EQ(CountMethod(m_server, "TEARDOWN"), 1u) << "a session ended by BYE is torn down once";

    ASSERT_TRUE(ThreadEnded(kEventDeadline));
    const std::string& strText = pEnv->m_strText;
    EXPECT_NE(strText.find("Data packets have begun arriving ["), std::string::npos) << strText;
    const size_t nBye = strText.find("Received RTCP \"BYE\" on \"video/H264\" subsession (after ");
    const size_t nAfterBye = strText.find(ByeMarkingEnvironment::kAfterBye);
    ASSERT_NE(nBye, std::string::npos) << strText;
    ASSERT_NE(nAfterBye, std::string::npos) << strText;
    EXPECT_LT(nBye, nAfterBye);
    // The library may still use the session's objects while its BYE handler runs: the shutdown
    // (whose QoS report comes first) waits for a later step.
    EXPECT_LT(nAfterBye, strText.find("begin_QOS_statistics")) << strText;
    // The session's own end reports it available, with a block for its one RTP source.
    EXPECT_NE(strText.find("begin_QOS_statistics\nserver_availability\t100\nstream_availability\t100\n"
                           "subsession\tvideo/H264\nnum_packets_received\t"),
              std::string::npos)
        << strText;
    // The stop's own shutdown finds no session left.
    const std::string strLastReport = "begin_QOS_statistics\nserver_availability\t100\nstream_availability\t0\n"
                                      "end_QOS_statistics\n";
    EXPECT_EQ(strText.substr(strText.size() - std::min(strText.size(), strLastReport.size())), strLastReport);
}

TEST_F(RtspDriver, AByeBeforeThePlayAnswerEndsTheSessionOnceTheEventLoopRuns)
{
    // Over TCP the server sends a packet and an RTCP BYE ahead of its PLAY answer: the session
    // ends while PLAY is still awaited, and is shut down only after PLAY has returned.
    m_server.SetSdp(SessionSdp(H264Media("track1")));
    m_server.SetHandler([](const Request& request) -> std::optional<Reply> {
        if (request.method != "PLAY") {
            return std::nullopt;
        }
        const auto interleaved = [](uint8_t nChannel, const std::string& strPacket) {
            return std::string{'$', static_cast<char>(nChannel), static_cast<char>(strPacket.size() >> 8),
                               static_cast<char>(strPacket.size() & 0xff)} +
                   strPacket;
        };
        // An empty receiver report, then a BYE, from the sender of the RTP packet.
        const std::string strRtcp("\x80\xc9\x00\x01\x5e\xed\x00\x01\x81\xcb\x00\x01\x5e\xed\x00\x01", 16);
        return fake_rtsp::Raw(interleaved(0, RtpPacket(1, 0, true, kIdr)) + interleaved(1, strRtcp) +
                              "RTSP/1.0 200 OK\r\nCSeq: " + std::to_string(request.cseq) +
                              "\r\nSession: " + FakeRtspServer::kSessionId + "\r\n\r\n");
    });
    Connect(m_server.Url(), true);
    ASSERT_TRUE(WaitForMethod(m_server, "TEARDOWN", kEventDeadline));
    EXPECT_TRUE(Playing());
    EXPECT_FALSE(ThreadEnded(std::chrono::milliseconds(0)));
    ExpectStopWithinDeadline();
    EXPECT_EQ(CountMethod(m_server, "TEARDOWN"), 1u);
}

TEST_F(RtspDriver, APlayRangeUpToOneSecondEndsAtOnceAndOneBeyondTheTimersLimitSetsNoTimer)
{
    struct Case {
        const char* pRange;
        bool bEndsAtOnce;
    };
    for (const Case& c : {Case{"npt=0-0.5", true}, Case{"npt=0-1", true}, Case{"npt=0-3000", false}}) {
        SCOPED_TRACE(c.pRange);
        FakeRtspServer server;
        server.SetSdp(SessionSdp(H264Media("track1"), c.pRange));
        Connect(server.Url());
        ASSERT_TRUE(PollUntil([&] { return Playing(); }, kEventDeadline));
        EXPECT_EQ(WaitForMethod(server, "TEARDOWN", std::chrono::milliseconds(2000)), c.bEndsAtOnce);
        ExpectStopWithinDeadline();
    }
}

TEST_F(RtspDriver, ThePlayRangeEndsTheSessionAndTheNextSessionStartsWithoutThatDuration)
{
    m_server.SetSdp(SessionSdp(H264Media("track1"), "npt=0-1.3"));
    Connect(m_server.Url());
    ASSERT_TRUE(PollUntil([&] { return Playing(); }, kEventDeadline));
    // The timer fires 1 s before the range's end: 0.3 s after PLAY.
    ASSERT_TRUE(WaitForMethod(m_server, "TEARDOWN", std::chrono::milliseconds(2000)));
    EXPECT_FALSE(ThreadEnded(std::chrono::milliseconds(0)));
    ExpectStopWithinDeadline();

    m_server.SetSdp(SessionSdp(H264Media("track1")));
    Connect(m_server.Url());
    ASSERT_TRUE(PollUntil([&] { return Playing(); }, kEventDeadline));
    EXPECT_FALSE(WaitForMethod(m_server, "TEARDOWN", std::chrono::milliseconds(800), 2));
    ExpectStopWithinDeadline();
    EXPECT_TRUE(WaitForMethod(m_server, "TEARDOWN", kEventDeadline, 2));
}

TEST_F(RtspDriver, DestroyingTheObjectStopsAndJoinsARunningSession)
{
    m_server.SetSdp(SessionSdp(H264Media("track1")));
    Connect(m_server.Url());
    ASSERT_TRUE(PollUntil([&] { return Playing(); }, kEventDeadline));
    const HANDLE hThread = Thread();
    const Clock::time_point start = Clock::now();
    m_pConnection.reset();
    EXPECT_LT(Clock::now() - start, kStopDeadline);
    EXPECT_NE(WaitForSingleObject(hThread, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(WaitForMethod(m_server, "TEARDOWN", kEventDeadline));
}

// Hostile answers: the session fails by itself, never crashes or hangs.
TEST_F(RtspDriver, MalformedAnswersFailTheSessionCleanly)
{
    const std::string kSdp = SessionSdp(H264Media("track1"));
    struct Case {
        const char* pName;
        std::string strMethod;
        Reply reply;
        std::string strSdp;
    };
    const std::vector<Case> cases = {
        {"garbage status line", "DESCRIBE", fake_rtsp::Raw("HTTP/9 what\r\n\r\n"), kSdp},
        {"no status code", "DESCRIBE", fake_rtsp::Raw("RTSP/1.0 OK\r\nCSeq: 2\r\n\r\n"), kSdp},
        {"huge content length", "DESCRIBE",
         fake_rtsp::Raw("RTSP/1.0 200 OK\r\nCSeq: 2\r\nContent-Length: 99999999999999999999\r\n\r\nv=0"), kSdp},
        {"endless header", "DESCRIBE", fake_rtsp::Raw("RTSP/1.0 200 OK\r\nCSeq: 2\r\nX: " + std::string(300000, 'a')),
         kSdp},
        {"closed", "DESCRIBE", fake_rtsp::CloseConnection(), kSdp},
        {"not an SDP", "DESCRIBE", fake_rtsp::Answer(200, "OK", {{"Content-Type", "application/sdp"}}, "hello\r\n"),
         kSdp},
        {"no media", "DESCRIBE", fake_rtsp::Answer(200, "OK", {{"Content-Type", "application/sdp"}}, SessionSdp("")),
         kSdp},
        {"broken media line", "DESCRIBE",
         fake_rtsp::Answer(200, "OK", {{"Content-Type", "application/sdp"}},
                           SessionSdp("m=video x RTP/AVP\r\na=rtpmap:96 H264/0\r\n")),
         kSdp},
        {"bad transport", "SETUP",
         fake_rtsp::Answer(200, "OK", {{"Transport", "RTP/AVP;unicast;server_port=99999999-"}, {"Session", "1"}}),
         kSdp},
        {"no session", "SETUP", fake_rtsp::Answer(200, "OK", {{"Transport", "RTP/AVP;unicast"}}), kSdp},
        {"play refused", "PLAY", fake_rtsp::Answer(454, "Session Not Found"), kSdp},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pName);
        FakeRtspServer server;
        server.SetSdp(c.strSdp);
        const std::string strMethod = c.strMethod;
        const Reply reply = c.reply;
        server.SetHandler([strMethod, reply](const Request& request) -> std::optional<Reply> {
            if (request.method == strMethod) {
                return reply;
            }
            return std::nullopt;
        });
        Connect(server.Url());
        ASSERT_TRUE(WaitForMethod(server, strMethod, kEventDeadline));
        ASSERT_TRUE(ThreadEnded(kEventDeadline)) << "the failed session did not end by itself";
        ExpectExitCodeZero();
        EXPECT_FALSE(Playing());
        // The failed session's client has closed its connection.
        EXPECT_TRUE(PollUntil([&] { return EstablishedConnectionsTo(server.Port()) == 0; }, kEventDeadline));
    }
}

TEST_F(RtspDriver, MalformedRtpIsDroppedAndLaterGoodPacketsStillArrive)
{
    m_server.SetSdp(SessionSdp(H264Media("track1")));
    fake_rtsp::Media media;
    media.rtpPackets = {
        std::string("\x80", 1),                                            // shorter than a header
        RtpPacket(1, 0, true, kIdr).replace(0, 1, std::string(1, '\x40')), // version 1
        RtpPacket(2, 0, true, kIdr).replace(0, 1, std::string(1, '\x8f')), // 15 CSRCs, none present
        RtpPacket(3, 0, true, {0x7c, 0x05, 0x01, 0x02}),                   // FU-A middle without a start
        RtpPacket(4, 0, true, {0x78, 0x00, 0x50}),                         // STAP-A size past the end
        RtpPacket(5, 0, true, kIdr).replace(0, 1, std::string(1, '\xa0')) +
            std::string(1, '\xff'), // padding past the payload
        RtpPacket(6, 0, true, {}),  // empty payload
        RtpPacket(7, 3000, true, kSlice),
    };
    media.intervalMs = 2;
    m_server.SetMedia(0, media);
    Connect(m_server.Url());
    ASSERT_TRUE(PollUntil([&] { return m_server.RtpPacketsSent() >= media.rtpPackets.size(); }, kEventDeadline));
    // The good slice comes through once the reordering wait for the lost ones is over.
    ASSERT_TRUE(PollUntil([&] { return m_fifo.GetDataSize() >= 8; }, kEventDeadline));
    const std::vector<uint8_t> bytes = DrainFifo(m_fifo);
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), kSlice.begin(), kSlice.end()), bytes.end());
    ExpectStopWithinDeadline();
}

} // namespace
