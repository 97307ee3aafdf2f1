// Stops and a watchdog tick while a stream thread is parked just before the frame lock with a
// picture or unit in hand: each finishes, and the parked thread then finds the stop and decodes
// nothing. A deadline ends the process should any of them hang.

#include <gtest/gtest.h>

#include <thread>

#include "platform/win32/multimedia_timer.h"
#include "tests/control/stream/rtsp_test_media.h"
#include "tests/control/stream/stream_test_support.h"

namespace {

using namespace stream_test;
using fake_camera::FakeCamera;
using Site = StreamControl::FrameLockSite;

constexpr auto kDeadline = std::chrono::seconds(60);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kGreen = RGB(0, 255, 0);

enum class Road { Http, Rtsp };
enum class StopBy { EmptyUrl, Hiding, Destroying };

struct DeadlockCase {
    Road road;
    StopBy stop;
};

std::string CaseName(const DeadlockCase& c)
{
    static const char* const kStops[] = {"EmptyUrl", "Hiding", "Destroying"};
    return std::string(c.road == Road::Http ? "Http" : "Rtsp") + kStops[static_cast<int>(c.stop)];
}

void PrintTo(const DeadlockCase& c, std::ostream* os) { *os << CaseName(c); }

// Lets the parked thread go once the control has marked the stop: from then on it must not decode.
std::thread UnparkOnceStopped(StreamControl& control)
{
    return std::thread([&control] {
        PollUntil([&] { return control.m_nStreamState.load() == 0; }, kDeadline);
        control.Unpark();
    });
}

class ControlDeadlock : public ::testing::TestWithParam<DeadlockCase> {};

TEST_P(ControlDeadlock, AStopFinishesWhileAStreamThreadWaitsInFrontOfTheFrameLock)
{
    const DeadlockCase& c = GetParam();
    const std::string red = SolidJpeg(64, 48, kRed);
    FakeCamera camera([&](int) { return LiveStream(red, 3000, 10); });
    fake_rtsp::FakeRtspServer server;
    server.SetSdp(H264Sdp());
    server.SetMedia(0, EncodedH264(160, 120, 750, 20));

    ShownControl control;
    StreamControl& object = *control.pObject;
    // A parked decode thread takes no unit: the RTSP watchdog must not take that for a silence.
    object.m_connectParams.nTimeout = 20;
    if (c.road == Road::Http) {
        ASSERT_EQ(control.PutUrl(CameraUrl(camera.Port())), S_OK);
        ASSERT_TRUE(control.PumpUntil([&] { return NearColor(control.CentrePixel(), kRed); }));
    } else {
        ASSERT_EQ(control.PutUrl(ToUtf16(server.Url())), S_OK);
        ASSERT_TRUE(control.PumpUntil([&] { return control.ShowsColourfulPicture(); }));
    }
    object.ParkAt(c.road == Road::Http ? Site::HttpPicture : Site::RtspUnit);
    ASSERT_TRUE(object.WaitUntilParked(std::chrono::seconds(20)));

    std::thread unparker = UnparkOnceStopped(object);
    {
        Deadline deadline(CaseName(c).c_str(), kDeadline);
        switch (c.stop) {
        case StopBy::EmptyUrl:
            EXPECT_EQ(control.PutUrl(u""), S_OK);
            break;
        case StopBy::Hiding:
            EXPECT_TRUE(ShowWindow(control.hWnd, SW_HIDE));
            break;
        case StopBy::Destroying:
            EXPECT_TRUE(DestroyWindow(control.hWnd));
            break;
        }
    }
    unparker.join();
    EXPECT_EQ(control.State(), 0);
    EXPECT_TRUE(PollUntil([&] { return object.m_nCallsInFlight.load() == 0; })) << "the parked hand-over ended";
    if (c.stop != StopBy::Destroying) {
        ShowWindow(control.hWnd, SW_SHOW);
        EXPECT_EQ(control.CentrePixel(), ShownControl::kIdleColor) << "nothing was decoded after the stop";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Stops, ControlDeadlock,
    ::testing::Values(DeadlockCase{Road::Http, StopBy::EmptyUrl}, DeadlockCase{Road::Http, StopBy::Hiding},
                      DeadlockCase{Road::Http, StopBy::Destroying}, DeadlockCase{Road::Rtsp, StopBy::EmptyUrl},
                      DeadlockCase{Road::Rtsp, StopBy::Hiding}, DeadlockCase{Road::Rtsp, StopBy::Destroying}),
    [](const auto& info) { return CaseName(info.param); });

TEST(ControlDeadlockWatchdog, ATickReturnsAtOnceAndItsReconnectFinishesWhileTheFrameThreadWaits)
{
    const std::string red = SolidJpeg(64, 48, kRed);
    const std::string green = SolidJpeg(64, 48, kGreen);
    FakeCamera camera([&](int n) { return LiveStream(n <= 1 ? red : green, 3000, 10); });
    ShownControl control;
    StreamControl& object = *control.pObject;
    // A parked decode thread takes no unit: the RTSP watchdog must not take that for a silence.
    object.m_connectParams.nTimeout = 20;
    ASSERT_EQ(control.PutUrl(CameraUrl(camera.Port())), S_OK);
    ASSERT_TRUE(control.PumpUntil([&] { return NearColor(control.CentrePixel(), kRed); }));
    object.ParkAt(Site::HttpPicture);
    ASSERT_TRUE(object.WaitUntilParked(std::chrono::seconds(20)));

    // A silence past the time-out after pictures: the next look reconnects.
    {
        CCriticalSectionGuard watchdog(object.m_csWatchdog);
        object.m_dwLastActivity = timeGetTime() - 2 * object.m_dwWatchdogTimeout.load();
        object.m_dwLastRestart = 0xFFFFFFFFu;
    }
    {
        Deadline deadline("a watchdog tick", kDeadline);
        VormelMP4IPCameraControl::WatchdogTimerProc(0, 0, reinterpret_cast<DWORD_PTR>(&object), 0, 0);
    }
    // The reconnect waits for the frame thread, which is parked: let it go once the reconnect runs.
    ASSERT_TRUE(PollUntil([&] { return object.m_pCameraSession->GetSessionReconnects() >= 1; }, kDeadline));
    object.Unpark();
    EXPECT_TRUE(control.PumpUntil([&] { return NearColor(control.CentrePixel(), kGreen); }, kDeadline))
        << "the new connection's pictures";
    EXPECT_EQ(control.State(), 1);
}

} // namespace
