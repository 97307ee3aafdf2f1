// What put_URL leaves behind on both roads: its result, URL, the state, and whether the watchdog
// and the RTSP check are armed. Each case first shows a running camera, so that "earlier" is the
// address that was running.

#include <gtest/gtest.h>

#include <optional>

#include "tests/control/stream/stream_test_support.h"
#include "tests/support/fake_rtsp_server.h"

namespace {

using namespace stream_test;
using fake_camera::FakeCamera;
using fake_camera::Script;

// Each value picks the address handed to put_URL after the running HTTP camera is shown; the
// switch below builds it.
enum class Address { Null, Empty, Unusable, Streaming, Silent, Off, Rtsp, RtspUpperCase, RtspNoServer, RtspMixedCase };

// nState 0 is stopped, 1 the HTTP road and 2 the RTSP road, as the case names show. bWatchdog,
// bCheck and bRtspWatchdog give which timers are armed afterwards.
struct StateCase {
    const char* name;
    Address address;
    HRESULT hr;
    bool bUrlIsNew;
    LONG nState;
    bool bWatchdog;
    bool bCheck;
    bool bRtspWatchdog;
};

void PrintTo(const StateCase& c, std::ostream* os) { *os << c.name; }

// Only the rows that go the RTSP road arm the check and the RTSP watchdog, and none of them arms
// the HTTP watchdog. The scheme goes that road only in all lower case or all capitals; "Rtsp" is
// taken as HTTP.
const StateCase kCases[] = {
    {"null address stops and keeps the address", Address::Null, S_OK, false, 0, false, false, false},
    {"empty address stops and keeps the address", Address::Empty, S_OK, false, 0, false, false, false},
    {"unusable address", Address::Unusable, E_INVALIDARG, false, 0, false, false, false},
    {"camera streaming", Address::Streaming, S_OK, true, 1, true, false, false},
    {"camera that sends no picture", Address::Silent, S_OK, true, 1, true, false, false},
    {"camera off: HTTP, not started, watched", Address::Off, S_OK, true, 1, true, false, false},
    {"RTSP server", Address::Rtsp, S_OK, true, 2, false, true, true},
    {"RTSP in capitals", Address::RtspUpperCase, S_OK, true, 2, false, true, true},
    {"RTSP without a server: watched", Address::RtspNoServer, S_OK, true, 2, false, true, true},
    {"any other form of the scheme is HTTP", Address::RtspMixedCase, S_OK, true, 1, true, false, false},
};

class StreamState : public ::testing::TestWithParam<StateCase> {};

TEST_P(StreamState, PutUrlLeavesResultAddressStateAndTimers)
{
    const StateCase& c = GetParam();
    const std::string red = SolidJpeg(64, 48, RGB(255, 0, 0));
    FakeCamera running([&](int) { return LiveStream(red); });
    // Connects and sends a response header, then stalls, so no picture ever arrives.
    FakeCamera silent([](int) {
        return Script{{}, {fake_camera::Send(fake_camera::ResponseHeader("frame")), fake_camera::Stall()}};
    });
    FakeCamera off([](int) { return Script{}; });
    // With an empty script and its listener stopped, nothing answers on this port.
    off.StopListening();
    fake_rtsp::FakeRtspServer rtsp;
    // One H.264 video track, so the server can be described to the RTSP client.
    rtsp.SetSdp("v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=Camera\r\nc=IN IP4 0.0.0.0\r\nt=0 0\r\na=control:*\r\n"
                "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:track1\r\n");

    ShownControl control;
    const std::u16string earlier = CameraUrl(running.Port());
    ASSERT_EQ(control.PutUrl(earlier), S_OK);
    // Every case starts from a shown red picture, so a stop or a kept address is measured against
    // a running stream.
    ASSERT_TRUE(control.PumpUntil([&] { return NearColor(control.CentrePixel(), RGB(255, 0, 0)); }));

    const std::string rtspPath = ":" + std::to_string(rtsp.Port()) + "/stream";
    std::optional<std::u16string> address;
    switch (c.address) {
    case Address::Null:
        break;
    case Address::Empty:
        address = u"";
        break;
    case Address::Unusable:
        // Port 65536 lies beyond the TCP port range, so put_URL returns E_INVALIDARG and keeps the
        // earlier address.
        address = u"http://127.0.0.1:65536/video";
        break;
    case Address::Streaming:
        // The query makes the address differ from the earlier one, so a URL that was replaced can
        // be told from one that was kept on the same camera.
        address = CameraUrl(running.Port()) + u"?again";
        break;
    case Address::Silent:
        address = CameraUrl(silent.Port());
        break;
    case Address::Off:
        address = CameraUrl(off.Port());
        break;
    case Address::Rtsp:
        address = ToUtf16("rtsp://127.0.0.1" + rtspPath);
        break;
    case Address::RtspUpperCase:
        address = ToUtf16("RTSP://127.0.0.1" + rtspPath);
        break;
    case Address::RtspNoServer:
        // Nothing listens on the off camera's port, yet the RTSP road is still taken and watched.
        address = ToUtf16("rtsp://127.0.0.1:" + std::to_string(off.Port()) + "/stream");
        break;
    case Address::RtspMixedCase:
        address = ToUtf16("Rtsp://127.0.0.1" + rtspPath);
        break;
    }
    // The null case calls put_URL directly, since PutUrl takes a string.
    const HRESULT hr = address ? control.PutUrl(*address) : control.pControl->put_URL(nullptr);
    EXPECT_EQ(hr, c.hr);
    // address is dereferenced only in rows with bUrlIsNew, and the switch sets it in every one of
    // those.
    EXPECT_EQ(control.Url(), c.bUrlIsNew ? *address : earlier);
    EXPECT_EQ(control.State(), c.nState);
    EXPECT_EQ(control.pObject->WatchdogArmed(), c.bWatchdog);
    EXPECT_EQ(control.pObject->CheckArmed(), c.bCheck);
    EXPECT_EQ(control.pObject->RtspWatchdogArmed(), c.bRtspWatchdog);
    // After a stop the centre pixel shows the idle colour rather than the last picture.
    if (c.nState == 0) {
        EXPECT_EQ(control.CentrePixel(), ShownControl::kIdleColor) << "the idle picture after a stop";
    }
}

INSTANTIATE_TEST_SUITE_P(BothRoads, StreamState, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return ParamName(info.param.name); });

TEST(StreamState, EveryHttpConnectProbesAndStartsAgainEvenForTheSameAddress)
{
    const std::string red = SolidJpeg(64, 48, RGB(255, 0, 0));
    FakeCamera camera([&](int) { return LiveStream(red); });
    ShownControl control;
    const std::u16string url = CameraUrl(camera.Port());
    ASSERT_EQ(control.PutUrl(url), S_OK);
    // Each put_URL makes two connections, one for the probe and one for the session, so the second
    // call for the same address brings the count from 2 to 4.
    EXPECT_TRUE(camera.WaitForConnections(2, 10000));
    EXPECT_EQ(camera.Connections(), 2) << "the probe's connection and the session's";
    ASSERT_EQ(control.PutUrl(url), S_OK);
    EXPECT_TRUE(camera.WaitForConnections(4, 10000));
    EXPECT_EQ(camera.Connections(), 4);
    EXPECT_EQ(control.State(), 1);
}

} // namespace
