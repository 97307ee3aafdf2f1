// The stream control at its real time constants: a camera that is down for a minute is shown again
// within 10 s of its return, and the RTSP check falls back to TCP 5 s after the connect.

#include <gtest/gtest.h>

#include "tests/control/stream/rtsp_test_media.h"
#include "tests/control/stream/stream_test_support.h"

namespace {

using namespace stream_test;
using namespace std::chrono_literals;

TEST(ControlSlow, ACameraDownForAMinuteIsShownAgainWithinTenSecondsOfItsReturn)
{
    const std::string red = SolidJpeg(64, 48, RGB(255, 0, 0));
    const std::string green = SolidJpeg(64, 48, RGB(0, 255, 0));
    std::atomic<bool> bBack{false};
    fake_camera::FakeCamera camera([&](int) { return LiveStream(bBack ? green : red, 30000, 20); });
    ShownControl control;
    control.pObject->m_connectParams.nTimeout = 20;
    control.pObject->SetRtspCheckDelay(kRtspCheckDelay);
    ASSERT_EQ(control.PutUrl(CameraUrl(camera.Port())), S_OK);
    EXPECT_EQ(control.pObject->m_dwWatchdogTimeout.load(), 80000u);
    ASSERT_TRUE(control.PumpUntil([&] { return NearColor(control.CentrePixel(), RGB(255, 0, 0)); }));

    camera.StopListening();
    camera.CloseConnections();
    const auto down = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - down < 60s)
        control.PumpUntil([] { return false; }, 1s);
    EXPECT_GE(control.pObject->m_nWatchdogReports.load(), 3) << "the watchdog kept retrying";
    EXPECT_TRUE(NearColor(control.CentrePixel(), RGB(255, 0, 0))) << "the last picture stays";

    bBack = true;
    ASSERT_TRUE(camera.ResumeListening());
    const auto back = std::chrono::steady_clock::now();
    ASSERT_TRUE(control.PumpUntil([&] { return NearColor(control.CentrePixel(), RGB(0, 255, 0)); }, 30s));
    // A retry at most 10 s after the return, then the connection and the first picture.
    EXPECT_LT(MillisecondsSince(back), 11000);
}

TEST(ControlSlow, TheRtspCheckFallsBackToTcpFiveSecondsAfterTheConnect)
{
    fake_rtsp::FakeRtspServer server;
    server.SetSdp(H264Sdp());
    server.SetHandler(NoUdp());
    ShownControl control;
    control.pObject->SetRtspCheckDelay(kRtspCheckDelay);
    ASSERT_EQ(control.PutUrl(ToUtf16(server.Url())), S_OK);
    const auto connected = std::chrono::steady_clock::now();
    ASSERT_TRUE(control.PumpUntil([&] { return control.pObject->m_rtspConnection.m_bPlaying.load() != 0; }));
    const auto beforeTheCheck = std::chrono::duration_cast<std::chrono::milliseconds>(
        4500ms - (std::chrono::steady_clock::now() - connected));
    EXPECT_FALSE(control.PumpUntil([&] { return TcpSetups(server) > 0; }, beforeTheCheck));
    EXPECT_TRUE(control.PumpUntil([&] { return TcpSetups(server) > 0; }, 30s));
    EXPECT_GE(MillisecondsSince(connected), 5000);
}

} // namespace
