// The RTSP road against the scripted server: the check that falls back to RTP over the RTSP
// connection, a stale check, a session not yet playing, and the control destroyed while its check
// is pending. The timers run by a manual clock, so that each check fires exactly when a test says.

#include <gtest/gtest.h>

#include "control/module.h"
#include "tests/control/stream/rtsp_test_media.h"
#include "tests/control/stream/stream_test_support.h"

namespace {

using namespace stream_test;
using fake_rtsp::FakeRtspServer;

// The check's delay in the manual clock's units. Tests advance to one unit short of it and then
// one more, so a check is seen to fire exactly this many units after it is armed.
constexpr DWORD kCheckDelay = 300;

class ControlRtsp : public ::testing::Test {
protected:
    void SetUp() override { m_server.SetSdp(H264Sdp()); }

    // Pumps messages until the control's RTSP connection reports playing, and returns what
    // PumpUntil returns. A test waits for this before moving the clock, because a session not yet
    // playing is left alone by its check.
    bool Playing(ShownControl& control)
    {
        return control.PumpUntil([&] { return control.pObject->m_rtspConnection.m_bPlaying.load() != 0; });
    }

    FakeRtspServer m_server;
};

TEST_F(ControlRtsp, ASessionPlayingWithoutPacketsIsConnectedAgainOverTcpAfterTheCheckDelay)
{
    // With the NoUdp handler the first session plays but no packets arrive, which is the case the
    // check acts on.
    m_server.SetHandler(NoUdp());
    // Media for track 0, so that the TCP session started by the check delivers packets and a
    // picture.
    m_server.SetMedia(0, EncodedH264(160, 120, 250, 40));
    ManualTimerClock clock;
    ShownControl control;
    const std::u16string url = ToUtf16(m_server.Url());
    ASSERT_EQ(control.PutUrl(url), S_OK);
    ASSERT_TRUE(Playing(control));
    EXPECT_EQ(TcpSetups(m_server), 0);

    // At 299 of the 300 units nothing has fired yet, so only the first SETUP was made.
    clock.Advance(kCheckDelay - 1);
    EXPECT_EQ(Setups(m_server), 1) << "no check before its delay";
    clock.Advance(1);
    // The last unit fires the check. Pumping lets the control act on it and send a second SETUP
    // that asks for TCP.
    ASSERT_TRUE(control.PumpUntil([&] { return TcpSetups(m_server) == 1; }));
    EXPECT_EQ(Setups(m_server), 2) << "the second SETUP asks for TCP";
    // The fallback reconnects the same address and stays on the RTSP road (state 2).
    EXPECT_EQ(control.Url(), url);
    EXPECT_EQ(control.State(), 2);
    EXPECT_TRUE(control.pObject->CheckArmed()) << "the new connection is checked too";
    ASSERT_TRUE(control.PumpUntil([&] { return control.pObject->m_rtspConnection.m_bPacketsArrived.load() != 0; }));
    EXPECT_TRUE(control.PumpUntil([&] { return control.ShowsColourfulPicture(); }));

    // The TCP session's own check fires a full delay later, but packets have arrived, so there is
    // no third SETUP.
    clock.Advance(kCheckDelay);
    EXPECT_EQ(Setups(m_server), 2) << "packets arrive: the check of the TCP session leaves it alone";
}

TEST_F(ControlRtsp, WhileNoPacketArrivesTheSessionIsConnectedAgainOverTcpAtEveryCheck)
{
    m_server.SetHandler(NoUdp());
    ManualTimerClock clock;
    ShownControl control;
    ASSERT_EQ(control.PutUrl(ToUtf16(m_server.Url())), S_OK);
    // Each pass waits for play, advances one full delay and waits for the nTcp-th TCP SETUP. That
    // makes 4 SETUPs in all: the first one and three over TCP.
    for (int nTcp = 1; nTcp <= 3; ++nTcp) {
        SCOPED_TRACE(nTcp);
        ASSERT_TRUE(Playing(control));
        clock.Advance(kCheckDelay);
        ASSERT_TRUE(control.PumpUntil([&] { return TcpSetups(m_server) == nTcp; }));
    }
    EXPECT_EQ(Setups(m_server), 4);
}

TEST_F(ControlRtsp, ACheckArmedBeforeANewUrlDoesNothingToTheNewSession)
{
    FakeRtspServer second;
    m_server.SetHandler(NoUdp());
    second.SetSdp(H264Sdp());
    second.SetHandler(NoUdp());
    ManualTimerClock clock;
    ShownControl control;
    ASSERT_EQ(control.PutUrl(ToUtf16(m_server.Url())), S_OK);
    ASSERT_TRUE(Playing(control));
    // The first session's check is armed at 0. The new URL comes at 200, so the old check would
    // fire at 300, while the new session's check fires at 200 + 300 = 500.
    clock.Advance(kCheckDelay - 100);
    ASSERT_EQ(control.PutUrl(ToUtf16(second.Url())), S_OK);
    ASSERT_TRUE(Playing(control));

    clock.Advance(100);
    // A check that acted would have stopped the session and started one over TCP by now.
    EXPECT_EQ(control.pObject->m_rtspConnection.m_bStreamUsingTCP, 0) << "the first session's check is gone with it";
    EXPECT_EQ(control.pObject->m_rtspConnection.m_bPlaying.load(), 1);
    EXPECT_EQ(Setups(second), 1);
    EXPECT_EQ(Setups(m_server), 1);

    // 300 + 200 = 500, when the second session's own check is due.
    clock.Advance(kCheckDelay - 100);
    EXPECT_TRUE(control.PumpUntil([&] { return TcpSetups(second) == 1; })) << "its own check still acts";
    EXPECT_EQ(TcpSetups(m_server), 0);
}

TEST_F(ControlRtsp, ASessionNotYetPlayingWhenItsCheckFiresIsLeftAlone)
{
    // PLAY never gets a reply, so the session never reaches playing. Every other request is
    // answered as NoUdp answers it.
    m_server.SetHandler([](const fake_rtsp::Request& request) -> std::optional<fake_rtsp::Reply> {
        if (request.method == "PLAY")
            return fake_rtsp::Stall();
        return NoUdp()(request);
    });
    ManualTimerClock clock;
    ShownControl control;
    // The watchdog's silence time-out beyond the clock's advance: only the check is looked at.
    control.pObject->m_connectParams.nTimeout = 60;
    ASSERT_EQ(control.PutUrl(ToUtf16(m_server.Url())), S_OK);
    // Four requests seen means the stalled PLAY is under way before the clock moves.
    ASSERT_TRUE(m_server.WaitForRequests(4, 20000));
    clock.Advance(kCheckDelay);
    clock.Advance(10 * kCheckDelay);
    EXPECT_EQ(Setups(m_server), 1);
    EXPECT_EQ(m_server.Connections(), 1);
    EXPECT_EQ(control.State(), 2);
}

TEST_F(ControlRtsp, TheControlDestroyedWithinTheCheckDelayLeavesNoCheckBehind)
{
    m_server.SetHandler(NoUdp());
    ManualTimerClock clock;
    {
        ShownControl control;
        ASSERT_EQ(control.PutUrl(ToUtf16(m_server.Url())), S_OK);
        ASSERT_TRUE(Playing(control));
        // The control is destroyed at 150 units, while its check would still fire at 300.
        clock.Advance(kCheckDelay / 2);
    }
    clock.Advance(10 * kCheckDelay);
    EXPECT_EQ(Setups(m_server), 1) << "no check ran into the freed control";
    // No object is left holding the module once the control is gone.
    EXPECT_EQ(g_controlModule.GetLockCount(), 0);
}

} // namespace
