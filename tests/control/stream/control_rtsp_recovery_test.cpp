// The RTSP road connects the same address again when its session ends or falls silent, against the
// scripted server: pictures come back within 10 s of the server's return, a refusing server is
// retried at once and then backed off, and a stop ends the retries at once.

#include <gtest/gtest.h>

#include "tests/control/stream/rtsp_test_media.h"
#include "tests/control/stream/stream_test_support.h"

namespace {

using namespace stream_test;
using namespace std::chrono_literals;
using fake_rtsp::FakeRtspServer;

// Each value is one way the RTSP session is lost or never starts; the test then brings the server
// back and waits for pictures.
enum class Drop { Bye, Silence, ConnectionClosed, ConnectionClosedOverTcp, Restart, DownAtTheStart };

struct DropCase {
    const char* name;
    Drop drop;
    // The connection time-out of the record: 20 s where the silence must not be what acts.
    LONG nTimeout;
};

void PrintTo(const DropCase& c, std::ostream* os) { *os << c.name; }

// Only the silence case uses a 1 s time-out, so that silence is what triggers the reconnect; the
// others use 20 s so that the named event is what acts.
const DropCase kDrops[] = {
    {"an RTCP BYE ends the session", Drop::Bye, 20},
    {"the stream falls silent", Drop::Silence, 1},
    {"the server closes the connection", Drop::ConnectionClosed, 20},
    {"the server closes the connection of RTP over TCP", Drop::ConnectionClosedOverTcp, 20},
    {"the server restarts", Drop::Restart, 20},
    {"the server is not up yet when URL is set", Drop::DownAtTheStart, 20},
};

// Refuses RTP over UDP (461), so that every session goes over TCP at once.
FakeRtspServer::Handler TcpOnly()
{
    // Returning nullopt leaves every other request, including a TCP SETUP, to the server's normal
    // handling.
    return [](const fake_rtsp::Request& request) -> std::optional<fake_rtsp::Reply> {
        if (request.method == "SETUP" && request.Header("Transport").find("RTP/AVP/TCP") == std::string::npos)
            return fake_rtsp::Answer(461, "Unsupported Transport");
        return std::nullopt;
    };
}

class RtspRecovery : public ::testing::TestWithParam<DropCase> {};

TEST_P(RtspRecovery, PicturesComeBackWithinTenSecondsOfTheServersReturn)
{
    const DropCase& c = GetParam();
    // The BYE and silence cases send a short 50-picture stream that ends by itself; the others
    // send a long one that is still running when the server drops it.
    const bool bFinite = c.drop == Drop::Bye || c.drop == Drop::Silence;
    fake_rtsp::Media media = EncodedH264(160, 120, bFinite ? 50 : 1500, 40);
    ASSERT_FALSE(media.rtpPackets.empty());
    media.byeAfter = c.drop == Drop::Bye;
    const size_t nPackets = media.rtpPackets.size();
    FakeRtspServer server;
    server.SetSdp(H264Sdp());
    server.SetMedia(0, media);
    if (c.drop == Drop::ConnectionClosedOverTcp)
        server.SetHandler(TcpOnly());
    // Nothing is listening when the URL is set, yet PutUrl still succeeds and arms the watchdog.
    if (c.drop == Drop::DownAtTheStart)
        server.StopListening();

    ShownControl control;
    control.pObject->m_connectParams.nTimeout = c.nTimeout;
    std::atomic<int>& nPictures = control.pObject->m_nPicturesRendered;
    ASSERT_EQ(control.PutUrl(ToUtf16(server.Url())), S_OK);
    EXPECT_TRUE(control.pObject->RtspWatchdogArmed());
    if (c.drop != Drop::DownAtTheStart) {
        ASSERT_TRUE(control.PumpUntil([&] { return nPictures.load() > 5; }));
    }

    switch (c.drop) {
    case Drop::Bye:
    case Drop::Silence:
        // Once every packet has been sent, either the BYE follows or the stream simply goes quiet.
        ASSERT_TRUE(server.WaitForRtpPacketsSent(nPackets, 20000));
        break;
    case Drop::ConnectionClosed:
    case Drop::ConnectionClosedOverTcp:
        server.CloseConnections();
        break;
    case Drop::Restart:
        // A restart closes the connections and stops listening, then shares the down-at-start
        // path: wait until two retries have failed, then listen again.
        server.CloseConnections();
        server.StopListening();
        [[fallthrough]];
    case Drop::DownAtTheStart:
        ASSERT_TRUE(control.PumpUntil([&] { return control.pObject->RtspRetriedInVain(2); }));
        ASSERT_TRUE(server.ResumeListening());
        break;
    }
    const auto back = std::chrono::steady_clock::now();
    // Waiting for a new PLAY makes sure the pictures counted after it belong to the new session
    // and not to packets left over from the old one.
    const int nPlays = CountRequests(server, "PLAY");
    ASSERT_TRUE(control.PumpUntil([&] { return CountRequests(server, "PLAY") > nPlays; }));
    const int nPicturesOfTheOldSession = nPictures.load();
    ASSERT_TRUE(control.PumpUntil([&] { return nPictures.load() > nPicturesOfTheOldSession + 5; }));
    EXPECT_LT(MillisecondsSince(back), 10000);
    EXPECT_EQ(control.State(), 2);
    EXPECT_EQ(control.Url(), ToUtf16(server.Url()));
}

INSTANTIATE_TEST_SUITE_P(ScriptedServer, RtspRecovery, ::testing::ValuesIn(kDrops),
                         [](const auto& info) { return ParamName(info.param.name); });

bool SessionEnded(ShownControl& control)
{
    return control.PumpUntil([&] { return control.pObject->m_rtspConnection.m_bSessionEnded.load() != 0; });
}

TEST(RtspRecoveryBackOff, ARefusingServerIsRetriedAtOnceThenAfterOneTwoFourSecondsAndNotAfterAStop)
{
    FakeRtspServer server;
    server.SetSdp(H264Sdp());
    server.SetHandler(Refusing());
    ManualTimerClock clock;
    ShownControl control;
    control.pObject->m_connectParams.nTimeout = 20;
    ASSERT_EQ(control.PutUrl(ToUtf16(server.Url())), S_OK);
    // Every connect attempt begins with an OPTIONS request, so counting them counts the attempts.
    const auto attempts = [&] { return CountRequests(server, "OPTIONS"); };
    ASSERT_TRUE(control.PumpUntil([&] { return attempts() == 1; }));
    // The first refused attempt must be over before the manual clock moves; otherwise the back-off
    // would be timed from the wrong point.
    ASSERT_TRUE(SessionEnded(control));

    // Each step: the manual time to advance, then the attempts expected.
    const std::pair<DWORD, int> steps[] = {{100, 2}, {900, 2}, {100, 3}, {1900, 3}, {100, 4}, {3900, 4}, {100, 5}};
    for (const auto& step : steps) {
        // Copies, not structured bindings: clang 14 does not let the lambdas below capture those.
        const DWORD dwAdvance = step.first;
        const int nAttempts = step.second;
        SCOPED_TRACE(testing::Message() << "advanced " << dwAdvance << " ms to attempt " << nAttempts);
        clock.Advance(dwAdvance);
        if (nAttempts > attempts()) {
            ASSERT_TRUE(control.PumpUntil([&] { return attempts() == nAttempts; }));
            ASSERT_TRUE(SessionEnded(control));
        } else {
            // When no new attempt is due, pumping for 300 ms must bring no extra OPTIONS request.
            EXPECT_FALSE(control.PumpUntil([&] { return attempts() > nAttempts; }, 300ms));
        }
    }

    // The stop disarms the watchdog; 60 s of manual time afterwards, far beyond any back-off, must
    // still bring no sixth attempt.
    ASSERT_EQ(control.PutUrl(u""), S_OK);
    EXPECT_FALSE(control.pObject->RtspWatchdogArmed());
    for (int i = 0; i < 6; ++i)
        clock.Advance(10000);
    EXPECT_FALSE(control.PumpUntil([&] { return attempts() > 5; }, 500ms)) << "nothing retries after a stop";
    EXPECT_EQ(control.State(), 0);
}

TEST(RtspRecoveryBackOff, AStopDuringTheBackOffReturnsAtOnce)
{
    FakeRtspServer server;
    server.SetSdp(H264Sdp());
    server.SetHandler(Refusing());
    ShownControl control;
    control.pObject->m_connectParams.nTimeout = 20;
    ASSERT_EQ(control.PutUrl(ToUtf16(server.Url())), S_OK);
    // Attempts at once, after the first look and 1 s later; the next one waits 2 s.
    ASSERT_TRUE(control.PumpUntil([&] { return CountRequests(server, "OPTIONS") == 3; }));
    ASSERT_TRUE(SessionEnded(control));

    // Measured on the real clock: the next attempt is 2 s away, so returning in under 1 s shows
    // that the stop does not wait out the back-off.
    const auto stop = std::chrono::steady_clock::now();
    ASSERT_EQ(control.PutUrl(u""), S_OK);
    EXPECT_LT(MillisecondsSince(stop), 1000) << "the stop does not wait out the back-off";
}

} // namespace
