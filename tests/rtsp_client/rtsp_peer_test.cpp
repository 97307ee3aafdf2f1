// The session driver against GStreamer's RTSP server: H.264 and MPEG-4 Part 2 over UDP and over
// RTP interleaved on the RTSP connection, H.264 also with four slices a picture, decoded through the
// codec adapter; the end of the MPEG-4 file brings a BYE and an orderly end of the session.

#include <dirent.h>
#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "decoding/video_decoder.h"
#include "tests/rtsp_client/rtsp_driver_support.h"
#include "tests/support/gst_rtsp_server.h"

namespace {

using namespace rtsp_test;
using gst_rtsp::GstRtspServer;
using gst_rtsp::ServerOptions;

constexpr std::chrono::milliseconds kSetupDeadline{20000};
constexpr uint32_t kUnitBufferSize = 500000;
constexpr int32_t kWidth = 320;
constexpr int32_t kHeight = 240;

// Open sockets of this process.
int32_t SocketCount()
{
    int32_t nCount = 0;
    if (DIR* pDir = opendir("/proc/self/fd")) {
        while (const dirent* pEntry = readdir(pDir)) {
            char szLink[64] = {};
            const std::string strPath = std::string("/proc/self/fd/") + pEntry->d_name;
            if (readlink(strPath.c_str(), szLink, sizeof(szLink) - 1) > 0 &&
                std::string(szLink).rfind("socket:", 0) == 0) {
                ++nCount;
            }
        }
        closedir(pDir);
    }
    return nCount;
}

struct DecodeOutcome {
    bool bInitialised = false;
    int32_t nWidth = 0;
    int32_t nHeight = 0;
    int32_t nPictures = 0;
};

// The control's decode loop: units from the FIFO, the first accepted one initialises the decoder,
// the later ones are decoded into a W x H x 4 buffer; until nPictures pictures or the deadline.
DecodeOutcome DecodeFromFifo(CFramedFifoBuffer& fifo, int32_t nPictures, std::chrono::milliseconds timeout)
{
    DecodeOutcome outcome;
    CUmcVideoDecoder decoder;
    std::vector<uint8_t> unit(kUnitBufferSize);
    std::vector<uint8_t> picture;
    PollUntil(
        [&] {
            uint32_t nLength = kUnitBufferSize;
            const bool bIsH264 = fifo.m_bIsH264.load();
            while (bIsH264 ? fifo.GetH264Frame(unit.data(), nLength) : fifo.GetMpeg4Frame(unit.data(), nLength)) {
                if (!decoder.m_bInitialized) {
                    if (decoder.Init(bIsH264, unit.data(), nLength)) {
                        outcome.bInitialised = true;
                        outcome.nWidth = decoder.m_params.m_info.m_nWidth;
                        outcome.nHeight = decoder.m_params.m_info.m_nHeight;
                        picture.assign(static_cast<size_t>(outcome.nWidth) *
                                           static_cast<size_t>(std::abs(outcome.nHeight)) * 4,
                                       0);
                    }
                } else if (decoder.Decode(outcome.nWidth, outcome.nHeight, unit.data(), nLength, picture.data(),
                                          static_cast<uint32_t>(picture.size())) == CUmcVideoDecoder::DECODE_OK) {
                    ++outcome.nPictures;
                }
                if (outcome.nPictures >= nPictures) {
                    return true;
                }
                nLength = kUnitBufferSize;
            }
            return false;
        },
        timeout);
    decoder.Close();
    return outcome;
}

struct PeerCase {
    const char* pMount;
    bool bTcp;
    bool bInband;
    int32_t nSlices = 1; // H.264 slices per picture (in-band parameter sets only)
};

std::string CaseText(const PeerCase& peerCase)
{
    return std::string(peerCase.pMount + 1) + (peerCase.bTcp ? "Tcp" : "Udp") +
           (peerCase.bInband ? "" : "SdpParameterSets") +
           (peerCase.nSlices > 1 ? std::to_string(peerCase.nSlices) + "Slices" : "");
}

std::string CaseName(const ::testing::TestParamInfo<PeerCase>& info) { return CaseText(info.param); }

// Test names shown by CTest carry the case, not the bytes of its mount pointer.
void PrintTo(const PeerCase& peerCase, std::ostream* pOut) { *pOut << CaseText(peerCase); }

class RtspPeer : public DriverFixture, public ::testing::WithParamInterface<PeerCase> {
protected:
    static void SetUpTestSuite()
    {
        for (const auto& [bInband, nSlices] : {std::pair{true, 1}, std::pair{false, 1}, std::pair{true, 4}}) {
            ServerOptions options;
            options.width = kWidth;
            options.height = kHeight;
            options.inbandParameterSets = bInband;
            options.h264Slices = nSlices;
            options.mpeg4Seconds = 3.0;
            auto pServer = std::make_unique<GstRtspServer>(options);
            if (!pServer->Start()) {
                s_strError = pServer->Error();
                return;
            }
            (nSlices > 1 ? s_pSlicedServer : bInband ? s_pServer : s_pSdpOnlyServer) = std::move(pServer);
        }
    }
    static void TearDownTestSuite()
    {
        s_pServer.reset();
        s_pSdpOnlyServer.reset();
        s_pSlicedServer.reset();
    }
    void SetUp() override
    {
        DriverFixture::SetUp();
        ASSERT_TRUE(s_pServer && s_pSdpOnlyServer && s_pSlicedServer) << "GStreamer's RTSP server: " << s_strError;
    }
    GstRtspServer& Server() const
    {
        if (GetParam().nSlices > 1)
            return *s_pSlicedServer;
        return GetParam().bInband ? *s_pServer : *s_pSdpOnlyServer;
    }

    static std::unique_ptr<GstRtspServer> s_pServer;
    static std::unique_ptr<GstRtspServer> s_pSdpOnlyServer;
    static std::unique_ptr<GstRtspServer> s_pSlicedServer;
    static std::string s_strError;
};

std::unique_ptr<GstRtspServer> RtspPeer::s_pServer;
std::unique_ptr<GstRtspServer> RtspPeer::s_pSdpOnlyServer;
std::unique_ptr<GstRtspServer> RtspPeer::s_pSlicedServer;
std::string RtspPeer::s_strError;

TEST_P(RtspPeer, PlaysAndItsUnitsDecodeAtTheServedSize)
{
    Connect(Server().Url(GetParam().pMount), GetParam().bTcp);
    ASSERT_TRUE(PollUntil([&] { return Playing(); }, kSetupDeadline));
    ASSERT_TRUE(PollUntil([&] { return PacketsArrived(); }, kEventDeadline));
    EXPECT_EQ(m_fifo.m_bIsH264.load(), std::string(GetParam().pMount) == "/h264");

    const DecodeOutcome outcome = DecodeFromFifo(m_fifo, 5, std::chrono::milliseconds(10000));
    EXPECT_TRUE(outcome.bInitialised);
    EXPECT_EQ(outcome.nWidth, kWidth);
    EXPECT_EQ(outcome.nHeight, kHeight);
    EXPECT_GE(outcome.nPictures, 5);
    ExpectStopWithinDeadline();
}

INSTANTIATE_TEST_SUITE_P(GStreamer, RtspPeer,
                         ::testing::Values(PeerCase{"/h264", false, true}, PeerCase{"/h264", true, true},
                                           PeerCase{"/mpeg4", false, true}, PeerCase{"/mpeg4", true, true},
                                           PeerCase{"/h264", false, false}, PeerCase{"/mpeg4", false, false},
                                           PeerCase{"/h264", false, true, 4}),
                         CaseName);

class RtspPeerEnd : public RtspPeer {};

TEST_P(RtspPeerEnd, TheEndOfTheFileBringsAByeAndAnOrderlyEnd)
{
    // The file's play range would end the session by its timer one second before the file ends;
    // with the timer moved well past the end, only the server's BYE can end it.
    m_pConnection->m_dDurationSlop = 30.0;
    const int32_t nSocketsBefore = SocketCount();
    Connect(Server().Url(GetParam().pMount), GetParam().bTcp);
    ASSERT_TRUE(PollUntil([&] { return PacketsArrived(); }, kSetupDeadline));
    // The BYE shuts the session down: TEARDOWN sent, every socket of the session closed.
    EXPECT_TRUE(PollUntil([&] { return SocketCount() <= nSocketsBefore; }, std::chrono::milliseconds(10000)))
        << SocketCount() << " sockets open, " << nSocketsBefore << " before the session";
    EXPECT_TRUE(Playing());
    EXPECT_FALSE(ThreadEnded(std::chrono::milliseconds(0)));
    ExpectStopWithinDeadline();
}

INSTANTIATE_TEST_SUITE_P(GStreamer, RtspPeerEnd,
                         ::testing::Values(PeerCase{"/mpeg4", false, true}, PeerCase{"/mpeg4", true, true}), CaseName);

} // namespace
