// The RTSP road against GStreamer's RTSP server: H.264 (a white ball on black) and MPEG-4 Part 2
// (ffmpeg's colourful test picture) over UDP and over RTP interleaved on the RTSP connection, and
// from a mount that serves interleaved RTP only, in the window's pixels; and the pictures coming
// back after the server was stopped and started again on its port, and after the end of its file
// ended the session.

#include <gtest/gtest.h>

#include <memory>

#include "tests/control/stream/stream_test_support.h"
#include "tests/support/gst_rtsp_server.h"

namespace {

using namespace stream_test;

struct PeerCase {
    const char* pMount;
    bool bTcp;
};

std::string CaseName(const PeerCase& c) { return std::string(c.pMount + 1) + (c.bTcp ? "Tcp" : "Udp"); }
void PrintTo(const PeerCase& c, std::ostream* os) { *os << CaseName(c); }

class ControlRtspPeer : public ::testing::TestWithParam<PeerCase> {
protected:
    static void SetUpTestSuite()
    {
        gst_rtsp::ServerOptions options;
        options.mpeg4Seconds = 30.0;
        s_pServer = std::make_unique<gst_rtsp::GstRtspServer>(options);
        if (!s_pServer->Start()) {
            s_strError = s_pServer->Error();
            s_pServer.reset();
        }
    }
    static void TearDownTestSuite() { s_pServer.reset(); }
    void SetUp() override { ASSERT_TRUE(s_pServer) << "GStreamer's RTSP server: " << s_strError; }

    static std::unique_ptr<gst_rtsp::GstRtspServer> s_pServer;
    static std::string s_strError;
};

std::unique_ptr<gst_rtsp::GstRtspServer> ControlRtspPeer::s_pServer;
std::string ControlRtspPeer::s_strError;

bool IsBright(COLORREF c) { return GetRValue(c) > 200 && GetGValue(c) > 200 && GetBValue(c) > 200; }
bool IsDark(COLORREF c) { return GetRValue(c) < 40 && GetGValue(c) < 40 && GetBValue(c) < 40; }

TEST_P(ControlRtspPeer, TheStreamAppearsInTheWindow)
{
    const PeerCase& c = GetParam();
    ShownControl control;
    // A pipeline slow to start on a loaded machine is not connected again for its silence.
    control.pObject->m_connectParams.nTimeout = 20;
    const std::u16string url = ToUtf16(s_pServer->Url(c.pMount));
    ASSERT_EQ(control.PutUrl(url), S_OK);
    if (c.bTcp) {
        // The road the check takes when UDP brings nothing; loopback UDP always brings packets.
        ASSERT_TRUE(control.PumpUntil([&] { return control.pObject->m_rtspConnection.m_bPlaying.load() != 0; }));
        control.pObject->Disconnect();
        ASSERT_EQ(control.pObject->Connect(url, TRUE), S_OK);
        EXPECT_EQ(control.pObject->m_rtspConnection.m_bStreamUsingTCP, 1);
    }
    EXPECT_EQ(control.State(), 2);
    if (std::string(c.pMount).starts_with("/h264")) {
        EXPECT_TRUE(control.PumpUntil([&] {
            return control.CountPixels(IsDark) > 320 * 240 / 2 && control.CountPixels(IsBright) > 50;
        })) << "the ball on black";
    } else {
        EXPECT_TRUE(control.PumpUntil([&] { return control.ShowsColourfulPicture(); }));
    }
    EXPECT_LT(control.CountPixels([](COLORREF p) { return p == ShownControl::kIdleColor; }), 320 * 240 / 10)
        << "not the idle picture";
    LONG nWidth = 0;
    EXPECT_EQ(control.pControl->GetVideoWidth(&nWidth), S_OK);
    EXPECT_EQ(nWidth, 320);
    EXPECT_EQ(control.pObject->SourceSize(), std::make_pair(LONG{320}, LONG{240}));
}

INSTANTIATE_TEST_SUITE_P(GStreamer, ControlRtspPeer,
                         ::testing::Values(PeerCase{"/h264", false}, PeerCase{"/h264", true}, PeerCase{"/mpeg4", false},
                                           PeerCase{"/mpeg4", true},
                                           // SETUP over UDP refused with 461: repeated at once over TCP.
                                           PeerCase{"/h264tcp", false}),
                         [](const auto& info) { return CaseName(info.param); });

TEST(ControlRtspPeerRecovery, AServerStoppedAndStartedAgainOnItsPortIsShownAgainWithinTenSeconds)
{
    gst_rtsp::GstRtspServer server;
    ASSERT_TRUE(server.Start()) << server.Error();
    ShownControl control;
    // The closed connection, not the silence, tells the control that the server is gone.
    control.pObject->m_connectParams.nTimeout = 20;
    std::atomic<int>& nPictures = control.pObject->m_nPicturesRendered;
    ASSERT_EQ(control.PutUrl(ToUtf16(server.Url("/h264"))), S_OK);
    ASSERT_TRUE(control.PumpUntil([&] { return nPictures.load() > 5; }));

    server.Stop();
    const int nPicturesBefore = nPictures.load();
    ASSERT_TRUE(control.PumpUntil([&] { return control.pObject->RtspRetriedInVain(2); }));
    ASSERT_TRUE(server.StartAgain()) << server.Error();
    const auto back = std::chrono::steady_clock::now();
    ASSERT_TRUE(control.PumpUntil([&] { return nPictures.load() > nPicturesBefore + 5; }, std::chrono::seconds(30)));
    EXPECT_LT(MillisecondsSince(back), 10000);
    EXPECT_EQ(control.State(), 2);
}

TEST(ControlRtspPeerRecovery, TheEndOfTheServersFileIsFollowedByANewSession)
{
    // 3 s of 25 pictures a second: more than 100 pictures take a second session.
    gst_rtsp::ServerOptions options;
    options.mpeg4Seconds = 3.0;
    gst_rtsp::GstRtspServer server(options);
    ASSERT_TRUE(server.Start()) << server.Error();
    ShownControl control;
    // The BYE at the end of the file, not the silence, ends the session.
    control.pObject->m_connectParams.nTimeout = 20;
    std::atomic<int>& nPictures = control.pObject->m_nPicturesRendered;
    const auto connected = std::chrono::steady_clock::now();
    ASSERT_EQ(control.PutUrl(ToUtf16(server.Url("/mpeg4"))), S_OK);
    EXPECT_TRUE(control.PumpUntil([&] { return nPictures.load() > 100; }, std::chrono::seconds(30)));
    EXPECT_LT(MillisecondsSince(connected), 13000) << "the file's 3 s, then a new session within 10 s";
}

} // namespace
