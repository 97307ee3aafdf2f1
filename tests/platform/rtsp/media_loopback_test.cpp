/*
 * Exercises the RTSP media client on real loopback UDP sockets, or, in interleaved cases, by
 * handing packets straight to the RTP source and collecting RTCP through a callback. SetUp parses
 * one SDP into four subsessions taken in SDP order: H.264 video, static-type audio, an RTP/SAVP
 * video and MPEG-4 video. Each test initiates the subsessions it needs, attaches a TestSink and
 * drives the shared scheduler with RunUntil or StepTimes until the sink or a peer socket sees the
 * expected result. The tests cover port pairs, sender filtering for RTP and RTCP, time-based
 * release of reordered packets, bounded frame queues, receiver reports, BYE handling and the
 * goodbye sent on close.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/rtsp/media_session.h"
#include "platform/rtsp/rtcp_instance.h"
#include "platform/rtsp/rtcp_packet.h"
#include "platform/rtsp/rtp_source.h"
#include "platform/rtsp/task_scheduler.h"
#include "platform/rtsp/usage_environment.h"
#include "tests/platform/rtsp/test_environment.h"
#include "tests/platform/rtsp/test_sink.h"
#include "tests/support/rtp_test_packet.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The order of the media lines fixes which subsession SetUp assigns to each member. The audio line
// uses static payload type 0 with no rtpmap, and the third line's RTP/SAVP profile is what makes
// its initiate fail.
constexpr const char* kSdp = "v=0\r\n"
                             "s=Loopback\r\n"
                             "m=video 0 RTP/AVP 96\r\n"
                             "a=rtpmap:96 H264/90000\r\n"
                             "a=control:stream=0\r\n"
                             "m=audio 0 RTP/AVP 0\r\n"
                             "a=control:stream=1\r\n"
                             "m=video 0 RTP/SAVP 96\r\n"
                             "a=rtpmap:96 H264/90000\r\n"
                             "m=video 0 RTP/AVP 96\r\n"
                             "a=rtpmap:96 MP4V-ES/90000\r\n";

class UdpSocket {
public:
    // Port 0 lets the kernel pick a free port, and getsockname reads back the port actually bound.
    // Bound reports false when the address and port are already taken, which the first test uses
    // to prove that the subsession holds its ports.
    explicit UdpSocket(const char* pszAddress = "127.0.0.1", uint16_t nPort = 0)
    {
        m_nSocket = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(nPort);
        inet_pton(AF_INET, pszAddress, &address.sin_addr);
        m_bBound = bind(m_nSocket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
        socklen_t nLength = sizeof(address);
        getsockname(m_nSocket, reinterpret_cast<sockaddr*>(&address), &nLength);
        m_nPort = ntohs(address.sin_port);
    }
    ~UdpSocket() { close(m_nSocket); }
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    bool Bound() const { return m_bBound; }
    uint16_t Port() const { return m_nPort; }
    void SendTo(uint16_t nPort, const Bytes& data) const
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(nPort);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(sendto(m_nSocket, data.data(), data.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to)),
                  static_cast<ssize_t>(data.size()));
    }
    std::optional<Bytes> Receive() const
    {
        Bytes buffer(65536);
        // MSG_DONTWAIT returns at once with an error when nothing is queued, which ends the drain
        // loops in the tests; 65536 bytes is enough for any UDP datagram.
        const ssize_t n = recv(m_nSocket, buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (n < 0) {
            return std::nullopt;
        }
        buffer.resize(static_cast<size_t>(n));
        return buffer;
    }

private:
    int m_nSocket = -1;
    bool m_bBound = false;
    uint16_t m_nPort = 0;
};

// Returns the address in network byte order, the form that SetExpectedSenderAddress and
// SetUdpDestination take here.
uint32_t Loopback(const char* pszAddress = "127.0.0.1")
{
    in_addr address{};
    inet_pton(AF_INET, pszAddress, &address);
    return address.s_addr;
}

class RtspMediaLoopbackTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_pScheduler.reset(BasicTaskScheduler::createNew());
        m_pEnv = BasicUsageEnvironment::createNew(*m_pScheduler);
        m_pSession = MediaSession::createNew(*m_pEnv, kSdp);
        ASSERT_NE(m_pSession, nullptr);
        MediaSubsessionIterator it(*m_pSession);
        m_pVideo = it.next();
        m_pAudio = it.next();
        m_pSecure = it.next();
        m_pMpeg4 = it.next();
    }
    void TearDown() override
    {
        // The session is closed before the sink is destroyed and before reclaim, matching the
        // teardown order of the GStreamer test.
        CloseSession();
        Medium::close(m_pSink);
        m_pEnv->reclaim();
    }

    void CloseSession()
    {
        // The sink is stopped first so that it no longer reads from a source the session is about
        // to close.
        if (m_pSink != nullptr) {
            m_pSink->stopPlaying();
        }
        Medium::close(m_pSession);
        m_pSession = nullptr;
    }

    // Runs scheduler steps until pDone is true or the time is up.
    bool RunUntil(const std::function<bool()>& pDone, std::chrono::seconds timeout = std::chrono::seconds(3))
    {
        return StepUntil(*m_pScheduler, pDone, timeout, kStepUs);
    }

    // Steps wait 10 ms at most, so that conditions and deadlines are checked often.
    static constexpr int64_t kStepUs = 10000;

    // Frames longer than nBufferSize reach the sink cut to that size, with the rest counted in
    // nTruncated.
    void StartSink(MediaSubsession& sub, uint32_t nBufferSize = 100000)
    {
        m_pSink = TestSink::createNew(*m_pEnv, nBufferSize);
        ASSERT_TRUE(m_pSink->startPlaying(*sub.readSource(), nullptr, nullptr));
    }

    std::unique_ptr<BasicTaskScheduler> m_pScheduler;
    BasicUsageEnvironment* m_pEnv = nullptr;
    MediaSession* m_pSession = nullptr;
    MediaSubsession* m_pVideo = nullptr;
    MediaSubsession* m_pAudio = nullptr;
    MediaSubsession* m_pSecure = nullptr;
    MediaSubsession* m_pMpeg4 = nullptr;
    TestSink* m_pSink = nullptr;
};

TEST_F(RtspMediaLoopbackTest, InitiateCreatesSocketsSourceAndRtcp)
{
    ASSERT_TRUE(m_pVideo->initiate(-1)) << m_pEnv->getResultMsg();
    ASSERT_TRUE(m_pAudio->initiate(-1)) << m_pEnv->getResultMsg();
    for (MediaSubsession* pSub : {m_pVideo, m_pAudio}) {
        EXPECT_NE(pSub->clientPortNum(), 0);
        // RTP takes the even port and RTCP the odd port after it.
        EXPECT_EQ(pSub->clientPortNum() % 2, 0);
        ASSERT_NE(pSub->rtpSource(), nullptr);
        EXPECT_EQ(pSub->readSource(), pSub->rtpSource());
        EXPECT_NE(pSub->rtcpInstance(), nullptr);
        EXPECT_EQ(pSub->rtpSource()->rtpPayloadFormat(), pSub->rtpPayloadFormat());
    }
    EXPECT_NE(m_pVideo->clientPortNum(), m_pAudio->clientPortNum());
    EXPECT_EQ(m_pVideo->rtpSource()->timestampFrequency(), 90000u);
    // Both ports of the pair are taken by the subsession.
    UdpSocket rtp("127.0.0.1", m_pVideo->clientPortNum());
    UdpSocket rtcp("127.0.0.1", static_cast<uint16_t>(m_pVideo->clientPortNum() + 1));
    EXPECT_FALSE(rtp.Bound());
    EXPECT_FALSE(rtcp.Bound());

    // The RTP/SAVP subsession is refused, leaves an error message and gets neither a source nor a
    // port.
    EXPECT_FALSE(m_pSecure->initiate(-1));
    EXPECT_STRNE(m_pEnv->getResultMsg(), "");
    EXPECT_EQ(m_pSecure->rtpSource(), nullptr);
    EXPECT_EQ(m_pSecure->clientPortNum(), 0);
}

TEST_F(RtspMediaLoopbackTest, H264FramesReachTheSinkInOrderAndGapsAreReleasedByTime)
{
    ASSERT_TRUE(m_pVideo->initiate(-1));
    RTPSource* pSource = m_pVideo->rtpSource();
    pSource->setPacketReorderingThresholdTime(50000);
    pSource->SetExpectedSenderAddress(Loopback());
    StartSink(*m_pVideo);
    UdpSocket sender;
    const uint16_t nPort = m_pVideo->clientPortNum();
    // The fields of each packet are sequence, timestamp, SSRC, payload type, marker and payload;
    // sequence 101 is never sent.
    sender.SendTo(nPort, BuildRtpPacket({100, 0, 1, 96, false, {0x67, 0x42}}));
    sender.SendTo(nPort, BuildRtpPacket({102, 0, 1, 96, false, {0x65, 3}})); // 101 missing
    sender.SendTo(nPort, BuildRtpPacket({103, 0, 1, 8, false, {0x65, 9}}));  // other payload type
    sender.SendTo(nPort, BuildRtpPacket({104, 0, 1, 96, false, {0x7C, 0x85, 1}}));
    sender.SendTo(nPort, BuildRtpPacket({105, 0, 1, 96, true, {0x7C, 0x45, 2}}));
    // 100 passes at once.
    ASSERT_TRUE(RunUntil([&] { return m_pSink->m_frames.size() >= 1; }));
    EXPECT_EQ(m_pSink->m_frames[0].data, (Bytes{0x67, 0x42}));
    // 102 waits for 101 until the threshold, with no further packet to push it; 103 was not
    // ours, so 104-105 come after another gap.
    ASSERT_TRUE(RunUntil([&] { return m_pSink->m_frames.size() >= 3; }));
    ASSERT_EQ(m_pSink->m_frames.size(), 3u);
    EXPECT_EQ(m_pSink->m_frames[1].data, (Bytes{0x65, 3}));
    EXPECT_EQ(m_pSink->m_frames[2].data, (Bytes{0x65, 1, 2}));

    RTPReceptionStats* pStats = RTPReceptionStatsDB::Iterator(pSource->receptionStatsDB()).next();
    ASSERT_NE(pStats, nullptr);
    EXPECT_EQ(pStats->SSRC(), 1u);
    // Received counts 100, 102, 104 and 105, so the dropped type-8 packet does not count; expected
    // spans 100 to 105, which gives 6.
    EXPECT_EQ(pStats->totNumPacketsReceived(), 4u);
    EXPECT_EQ(pStats->totNumPacketsExpected(), 6u);
    EXPECT_EQ(pSource->lastReceivedSSRC(), 1u);
    EXPECT_EQ(pSource->receptionStatsDB().numActiveSourcesSinceLastReset(), 1u);
}

TEST_F(RtspMediaLoopbackTest, OnlyTheExpectedSenderIsHeard)
{
    ASSERT_TRUE(m_pAudio->initiate(-1));
    StartSink(*m_pAudio);
    UdpSocket stranger("127.0.0.2");
    ASSERT_TRUE(stranger.Bound());
    UdpSocket server("127.0.0.1");
    // Before the server's address is known nothing is taken.
    server.SendTo(m_pAudio->clientPortNum(), BuildRtpPacket({1, 0, 5, 0, false, {0xDD}}));
    // Three steps give the early packet time to arrive and be refused.
    StepTimes(*m_pScheduler, 3, kStepUs);
    EXPECT_TRUE(m_pSink->m_frames.empty());
    m_pAudio->rtpSource()->SetExpectedSenderAddress(Loopback("127.0.0.1"));
    // The stranger's packet is sent first but must not be delivered; only the server's packet,
    // sent second, appears.
    stranger.SendTo(m_pAudio->clientPortNum(), BuildRtpPacket({1, 0, 5, 0, false, {0xEE}}));
    server.SendTo(m_pAudio->clientPortNum(), BuildRtpPacket({2, 0, 5, 0, false, {0x11}}));
    ASSERT_TRUE(RunUntil([&] { return !m_pSink->m_frames.empty(); }));
    EXPECT_EQ(m_pSink->m_frames[0].data, Bytes{0x11});
    // One more step would have taken the stranger's packet if it were accepted.
    m_pScheduler->SingleStep(0);
    EXPECT_EQ(m_pSink->m_frames.size(), 1u);
}

// A burst of datagrams larger than one read takes is taken whole in one step, in order, with
// the sizes each datagram had (the reader takes several datagrams per system call).
TEST_F(RtspMediaLoopbackTest, ABurstIsTakenInOneStepInOrder)
{
    ASSERT_TRUE(m_pAudio->initiate(-1));
    m_pAudio->rtpSource()->SetExpectedSenderAddress(Loopback());
    StartSink(*m_pAudio);
    UdpSocket server;
    Bytes expected;
    for (uint16_t i = 0; i < 20; ++i) {
        // Payload sizes run from 1 to 1 + 19 * 97 = 1844 bytes, so each of the 20 datagrams has
        // its own size and a mix-up of boundaries would show.
        const Bytes payload(static_cast<size_t>(1 + i * 97), static_cast<uint8_t>(i));
        server.SendTo(m_pAudio->clientPortNum(),
                      BuildRtpPacket({static_cast<uint16_t>(500 + i), 0, 5, 0, false, payload}));
    }
    // The step that finds the socket readable empties it.
    ASSERT_TRUE(RunUntil([&] { return !m_pSink->m_frames.empty(); }));
    ASSERT_EQ(m_pSink->m_frames.size(), 20u);
    for (size_t i = 0; i < 20; ++i) {
        EXPECT_EQ(m_pSink->m_frames[i].data, Bytes(1 + i * 97, static_cast<uint8_t>(i))) << i;
    }
}

TEST_F(RtspMediaLoopbackTest, RtcpIsTakenOnlyFromTheServer)
{
    ASSERT_TRUE(m_pVideo->initiate(-1));
    m_pVideo->rtpSource()->SetExpectedSenderAddress(Loopback());
    StartSink(*m_pVideo);
    UdpSocket server("127.0.0.1");
    UdpSocket stranger("127.0.0.2");
    ASSERT_TRUE(stranger.Bound());
    server.SendTo(m_pVideo->clientPortNum(), BuildRtpPacket({1, 0, 0xABCD0001, 96, false, {0x41, 0}}));
    ASSERT_TRUE(RunUntil([&] { return !m_pSink->m_frames.empty(); }));

    RTCPInstance* pRtcp = m_pVideo->rtcpInstance();
    int nByes = 0;
    pRtcp->setByeHandler([](void* p) { ++*static_cast<int*>(p); }, &nByes, True);
    const uint16_t nRtcpPort = static_cast<uint16_t>(m_pVideo->clientPortNum() + 1);
    // A compound RTCP packet: a receiver report followed by a BYE for the SSRC of the RTP packet
    // above.
    const Bytes bye = {0x80, 201, 0, 1, 0, 0, 0, 7, 0x81, 203, 0, 1, 0xAB, 0xCD, 0, 1};
    // Before the server's address is known nothing is taken, and then only from that address.
    server.SendTo(nRtcpPort, bye);
    StepTimes(*m_pScheduler, 3, kStepUs);
    EXPECT_EQ(nByes, 0);
    pRtcp->SetUdpDestination(Loopback("127.0.0.1"), server.Port());
    stranger.SendTo(nRtcpPort, bye);
    StepTimes(*m_pScheduler, 3, kStepUs);
    EXPECT_EQ(nByes, 0);
    server.SendTo(nRtcpPort, bye);
    ASSERT_TRUE(RunUntil([&] { return nByes > 0; }));
}

TEST_F(RtspMediaLoopbackTest, LongFramesAreCutAndQueuedFramesDeliveredWithoutRecursion)
{
    ASSERT_TRUE(m_pMpeg4->initiate(-1));
    RTPSource* pSource = m_pMpeg4->rtpSource();
    // Interleaved reception: packets handed over, the socket no longer read.
    pSource->StopSocketReading();
    for (uint16_t n = 0; n < 200; ++n) {
        const Bytes payload = {0, 0, 1, 0xB6, static_cast<uint8_t>(n), 1, 2, 3, 4, 5};
        const Bytes packet = BuildRtpPacket({n, n, 9, 96, true, payload});
        pSource->HandleIncomingPacket(packet.data(), packet.size());
    }
    // All 200 wait; the sink takes them one after another from inside its callback.
    StartSink(*m_pMpeg4, 6);
    ASSERT_EQ(m_pSink->m_frames.size(), 200u);
    for (uint16_t n = 0; n < 200; ++n) {
        EXPECT_EQ(m_pSink->m_frames[n].data, (Bytes{0, 0, 1, 0xB6, static_cast<uint8_t>(n), 1}));
        EXPECT_EQ(m_pSink->m_frames[n].nTruncated, 4u);
    }
    UdpSocket sender;
    sender.SendTo(m_pMpeg4->clientPortNum(), BuildRtpPacket({200, 0, 9, 96, true, {0, 0, 1, 0xB6}}));
    // The UDP packet stays unread because socket reading was stopped, so the count stays at 200.
    StepTimes(*m_pScheduler, 5, kStepUs);
    EXPECT_EQ(m_pSink->m_frames.size(), 200u);
}

TEST_F(RtspMediaLoopbackTest, FramesWaitingForTheReaderAreBoundedInCountAndBytes)
{
    // Nobody reads: of 300 small frames only the newest 256 wait.
    ASSERT_TRUE(m_pAudio->initiate(-1));
    RTPSource* pAudio = m_pAudio->rtpSource();
    pAudio->StopSocketReading();
    for (uint16_t n = 0; n < 300; ++n) {
        const Bytes payload = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8)};
        const Bytes packet = BuildRtpPacket({n, n, 3, 0, false, payload});
        pAudio->HandleIncomingPacket(packet.data(), packet.size());
    }
    StartSink(*m_pAudio);
    ASSERT_EQ(m_pSink->m_frames.size(), 256u);
    // The queue keeps the newest 256 of 300, so the oldest kept is frame 44, sent as {44, 0}; the
    // last is 299, sent as {43, 1}.
    EXPECT_EQ(m_pSink->m_frames.front().data, (Bytes{300 - 256, 0}));
    EXPECT_EQ(m_pSink->m_frames.back().data, (Bytes{299 & 0xFF, 299 >> 8}));
    m_pSink->stopPlaying();
    Medium::close(m_pSink);
    // Setting the pointer to null keeps TearDown from closing this sink a second time.
    m_pSink = nullptr;

    // Of 200 frames of 120 kB only the newest that fit in 16 MiB wait.
    ASSERT_TRUE(m_pMpeg4->initiate(-1));
    RTPSource* pMpeg4 = m_pMpeg4->rtpSource();
    pMpeg4->StopSocketReading();
    constexpr size_t kHalf = 60000;
    for (uint16_t n = 0; n < 200; ++n) {
        Bytes first(kHalf, 1);
        first[0] = 0;
        first[1] = 0;
        first[2] = 1;
        first[3] = 0xB6;
        first[4] = static_cast<uint8_t>(n);
        const Bytes second(kHalf, 2);
        // Each picture takes two sequence numbers, 2n and 2n + 1, and at most 399, so nothing
        // wraps. Only the second packet has the marker, so each frame is 120000 bytes.
        const auto nSeq = static_cast<uint16_t>(2 * n);
        for (const Bytes& packet : {BuildRtpPacket({nSeq, n, 9, 96, false, first}),
                                    BuildRtpPacket({static_cast<uint16_t>(nSeq + 1), n, 9, 96, true, second})}) {
            pMpeg4->HandleIncomingPacket(packet.data(), packet.size());
        }
    }
    StartSink(*m_pMpeg4, 2 * kHalf);
    // 16777216 / 120000 = 139, since 139 frames use 16680000 bytes and a 140th would need
    // 16800000. The oldest kept is therefore picture 200 - 139 = 61.
    const size_t nFit = 16 * 1024 * 1024 / (2 * kHalf);
    ASSERT_EQ(m_pSink->m_frames.size(), nFit);
    EXPECT_EQ(m_pSink->m_frames.front().data[4], 200 - nFit);
    EXPECT_EQ(m_pSink->m_frames.back().data[4], 199);
}

TEST_F(RtspMediaLoopbackTest, BurstReleasedAfterAGapReachesAReadySinkWhole)
{
    ASSERT_TRUE(m_pAudio->initiate(-1));
    RTPSource* pSource = m_pAudio->rtpSource();
    pSource->StopSocketReading();
    pSource->setPacketReorderingThresholdTime(200000);
    StartSink(*m_pAudio);
    constexpr uint16_t kCount = 600; // more than the frame queue holds
    // Sequence numbers 0 to 600 are sent without 1, which gives 600 packets. Packet 0 leaves at
    // once; the other 599 wait for the hole until the 200 ms threshold.
    for (uint16_t n = 0; n <= kCount; ++n) {
        if (n != 1) {
            const Bytes payload = {static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8)};
            const Bytes packet = BuildRtpPacket({n, 0, 3, 0, false, payload});
            pSource->HandleIncomingPacket(packet.data(), packet.size());
        }
    }
    // Everything after the gap leaves in one burst once the threshold has passed.
    ASSERT_TRUE(RunUntil([&] { return m_pSink->m_frames.size() >= kCount; }));
    ASSERT_EQ(m_pSink->m_frames.size(), kCount);
    for (uint16_t i = 1; i < kCount; ++i) {
        // Frame 0 is sequence 0, and frame i ≥ 1 is sequence i + 1, because 1 is missing.
        const uint16_t n = static_cast<uint16_t>(i + 1);
        EXPECT_EQ(m_pSink->m_frames[i].data, (Bytes{static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8)}));
    }
}

TEST_F(RtspMediaLoopbackTest, ReceiverReportsByeHandlerAndByeOnClose)
{
    ASSERT_TRUE(m_pVideo->initiate(-1));
    m_pVideo->rtpSource()->SetExpectedSenderAddress(Loopback());
    StartSink(*m_pVideo);
    UdpSocket server;
    const uint16_t nRtpPort = m_pVideo->clientPortNum();
    // Sequences 10, 11 and 13 are sent and 12 is skipped, so the report must count one loss out of
    // four expected.
    for (uint16_t n = 0; n < 4; ++n) {
        if (n != 2) {
            server.SendTo(nRtpPort,
                          BuildRtpPacket({static_cast<uint16_t>(10 + n), 0, 0xABCD0001, 96, false, {0x41, 0}}));
        }
    }
    ASSERT_TRUE(RunUntil([&] { return m_pSink->m_frames.size() >= 1; }));

    RTCPInstance* pRtcp = m_pVideo->rtcpInstance();
    int nByes = 0;
    pRtcp->setByeHandler([](void* p) { ++*static_cast<int*>(p); }, &nByes, True);
    pRtcp->SetUdpDestination(Loopback(), server.Port());
    const uint16_t nRtcpPort = static_cast<uint16_t>(nRtpPort + 1);

    // A sender report from the server, then the first receiver report after about 1 s.
    const Bytes sr = {0x80, 200,  0, 6, 0xAB, 0xCD, 0, 1, 0xE0, 0, 0, 1, 0x12, 0x34,
                      0x56, 0x78, 0, 0, 0,    0,    0, 0, 0,    4, 0, 0, 0,    40};
    server.SendTo(nRtcpPort, sr);
    std::optional<Bytes> report;
    ASSERT_TRUE(RunUntil([&] {
        // Drains every datagram waiting on the server socket and keeps the last receiver report,
        // because periodic reports may also be queued.
        while (auto packet = server.Receive()) {
            if (packet->size() > 12 && (*packet)[1] == kRtcpTypeRR) {
                report = packet;
            }
        }
        return report.has_value();
    }));
    ASSERT_TRUE(ParseRtcpCompound(report->data(), report->size()));
    ASSERT_EQ((*report)[0], 0x81); // one report block
    // The block starts after the 8-byte header, which holds the sender's SSRC.
    const uint8_t* pBlock = report->data() + 8;
    EXPECT_EQ(Bytes(pBlock, pBlock + 4), (Bytes{0xAB, 0xCD, 0, 1}));
    // Fraction lost is 1/4 in 8-bit fixed point: 256 / 4 = 64.
    EXPECT_EQ(pBlock[4], 64);                                   // 1 of 4 lost
    EXPECT_EQ(Bytes(pBlock + 5, pBlock + 8), (Bytes{0, 0, 1})); // cumulative 1
    // The extended highest sequence number is 13, with no wraparound.
    EXPECT_EQ(Bytes(pBlock + 8, pBlock + 12), (Bytes{0, 0, 0, 13}));
    // LSR is the middle 32 bits of the NTP timestamp in the sender report sent above.
    EXPECT_EQ(Bytes(pBlock + 16, pBlock + 20), (Bytes{0, 1, 0x12, 0x34})); // LSR
    // The RR header plus one 24-byte block is 32 bytes, so the SDES packet's type byte sits at
    // offset 33.
    EXPECT_EQ((*report)[33], kRtcpTypeSDES);

    // A BYE from an unknown sender is ignored; the known sender's BYE calls the handler once.
    const Bytes rr = {0x80, 201, 0, 1, 0, 0, 0, 7};
    Bytes strangerBye = rr;
    strangerBye.insert(strangerBye.end(), {0x81, 203, 0, 1, 0, 0, 0, 99});
    Bytes bye = rr;
    bye.insert(bye.end(), {0x81, 203, 0, 1, 0xAB, 0xCD, 0, 1});
    // SSRC 99 was never heard, so its BYE is ignored; the known BYE arrives twice, but the handler
    // must fire once.
    server.SendTo(nRtcpPort, strangerBye);
    server.SendTo(nRtcpPort, bye);
    server.SendTo(nRtcpPort, bye);
    ASSERT_TRUE(RunUntil([&] { return nByes > 0; }));
    StepTimes(*m_pScheduler, 5, kStepUs);
    EXPECT_EQ(nByes, 1);

    // Closing the session sends RR + SDES + BYE.
    CloseSession();
    std::optional<Bytes> last;
    // Drains the socket so that the last datagram is the goodbye sent on close.
    while (auto packet = server.Receive()) {
        last = packet;
    }
    ASSERT_TRUE(last);
    const auto parsed = ParseRtcpCompound(last->data(), last->size());
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->byeSSRCs.size(), 1u);
    // A BYE naming one SSRC is 8 bytes, so its type byte is 7 bytes before the end of the compound
    // packet.
    EXPECT_EQ((*last)[last->size() - 7], kRtcpTypeBYE);
}

TEST_F(RtspMediaLoopbackTest, ReceiverReportsKeepComingWithoutData)
{
    // A server that hears nothing ends the session; reports go on even when no RTP arrives.
    ASSERT_TRUE(m_pAudio->initiate(-1));
    UdpSocket server;
    // No expected sender and no RTP are set, yet reports still go to this destination.
    m_pAudio->rtcpInstance()->SetUdpDestination(Loopback(), server.Port());
    std::vector<std::chrono::steady_clock::time_point> arrivals;
    ASSERT_TRUE(RunUntil(
        [&] {
            while (auto packet = server.Receive()) {
                EXPECT_TRUE(ParseRtcpCompound(packet->data(), packet->size()));
                EXPECT_EQ((*packet)[0], 0x80); // no report blocks
                arrivals.push_back(std::chrono::steady_clock::now());
            }
            return arrivals.size() >= 2;
        },
        std::chrono::seconds(10)));
    // The first two reports must come at least 3 s apart, which RunUntil's 10 s limit leaves room
    // for.
    EXPECT_GE(arrivals[1] - arrivals[0], std::chrono::seconds(3));
}

TEST_F(RtspMediaLoopbackTest, DelaySinceASenderReportLongAgoIsCappedNotOverflowed)
{
    // A sender report taken while the wall clock was still at its boot value.
    ASSERT_TRUE(m_pAudio->initiate(-1));
    RTPSource* pSource = m_pAudio->rtpSource();
    pSource->StopSocketReading();
    const Bytes packet = BuildRtpPacket({1, 0, 5, 0, false, {1}});
    pSource->HandleIncomingPacket(packet.data(), packet.size());
    // SSRC 5 matches the RTP packet. The report is stamped as taken one second after the epoch, so
    // the delay since then no longer fits in 32 bits.
    pSource->receptionStatsDB().noteIncomingSR(5, 0x00010002, 0x00030004, timeval{1, 0});
    std::vector<Bytes> sent;
    m_pAudio->rtcpInstance()->SetInterleavedSender([&](const uint8_t* p, size_t n) {
        sent.emplace_back(p, p + n);
        return true;
    });
    // Closing sends the final report through the interleaved sender, exactly once.
    CloseSession();
    ASSERT_EQ(sent.size(), 1u);
    ASSERT_EQ(sent[0][0], 0x81);
    // After the 8-byte header, the block holds SSRC, loss, highest sequence and jitter in 16
    // bytes, so LSR sits at 24. Its value is the low half of 0x00010002 and the high half of
    // 0x00030004, which gives 0 2 0 3.
    EXPECT_EQ(Bytes(sent[0].begin() + 24, sent[0].begin() + 28), (Bytes{0, 2, 0, 3})); // LSR
    // DLSR is held at the largest 32-bit value instead of wrapping around.
    EXPECT_EQ(Bytes(sent[0].begin() + 28, sent[0].begin() + 32), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST_F(RtspMediaLoopbackTest, InterleavedRtcpGoesThroughTheSender)
{
    ASSERT_TRUE(m_pAudio->initiate(-1));
    RTCPInstance* pRtcp = m_pAudio->rtcpInstance();
    std::vector<Bytes> sent;
    pRtcp->SetInterleavedSender([&](const uint8_t* p, size_t n) {
        sent.emplace_back(p, p + n);
        return true;
    });
    int nByes = 0;
    pRtcp->setByeHandler([](void* p) { ++*static_cast<int*>(p); }, &nByes, False);
    const Bytes bye = {0x80, 201, 0, 1, 0, 0, 0, 7, 0x81, 203, 0, 1, 0, 0, 0, 99};
    // The UDP socket is no longer read in interleaved mode.
    UdpSocket server;
    // Sent to the RTCP port but never read in interleaved mode, so the handler stays at 0. The
    // first item the sender gets is a periodic receiver report.
    server.SendTo(static_cast<uint16_t>(m_pAudio->clientPortNum() + 1), bye);
    ASSERT_TRUE(RunUntil([&] { return !sent.empty(); }));
    EXPECT_EQ(nByes, 0);
    EXPECT_EQ(sent[0][1], kRtcpTypeRR);
    // Fed directly to the instance, as interleaved data would be, the same BYE reaches the
    // handler.
    pRtcp->HandleIncomingPacket(bye.data(), bye.size());
    EXPECT_EQ(nByes, 1);

    CloseSession();
    // The goodbye on close also goes through the sender, after at least one earlier report.
    ASSERT_GE(sent.size(), 2u);
    const auto parsed = ParseRtcpCompound(sent.back().data(), sent.back().size());
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->byeSSRCs.size(), 1u);
}

} // namespace
