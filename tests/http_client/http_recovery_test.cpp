// A camera that goes away for a few seconds, an address that drops connection attempts, and time-outs
// outside their range: the session comes back soon, no timer of the process waits for a camera,
// and IsConnected answers at once.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "http_client/ip_camera_session.h"
#include "platform/win32/multimedia_timer.h"
#include "tests/http_client/http_test_support.h"
#include "tests/support/fake_camera.h"
#include "tests/support/test_jpeg.h"
#include "tests/support/wait_helpers.h"

namespace {

using namespace fake_camera;
using http_test::CameraRecord;
using http_test::ManualClock;
using http_test::RecordingNotify;
using Clock = std::chrono::steady_clock;

std::vector<std::string> Pictures(int count, int firstSeed)
{
    std::vector<std::string> pictures;
    for (int i = 0; i < count; ++i)
        pictures.push_back(TestJpeg(32, 24, 3, firstSeed + i));
    return pictures;
}

Script Streaming(const std::vector<std::string>& pictures)
{
    std::string body;
    for (const std::string& picture : pictures)
        body += Part("--frame", picture);
    return {{}, {Send(ResponseHeader("frame") + body), Stall()}};
}

// A listener on a port that takes one connection into its queue and never accepts it: every
// further connection attempt is dropped and runs into its time-out.
class DroppingListener {
public:
    explicit DroppingListener(uint16_t port)
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        const int one = 1;
        ::setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        m_bReady = ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
                   ::listen(m_listener, 0) == 0;
        m_filler = ::socket(AF_INET, SOCK_STREAM, 0);
        m_bReady = m_bReady && ::connect(m_filler, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    }
    ~DroppingListener()
    {
        ::close(m_filler);
        ::close(m_listener);
    }
    DroppingListener(const DroppingListener&) = delete;
    DroppingListener& operator=(const DroppingListener&) = delete;

    bool Ready() const { return m_bReady; }

private:
    int m_listener = -1;
    int m_filler = -1;
    bool m_bReady = false;
};

// A camera stopped and started again within a few seconds, once refusing connections, once (as a
// relay whose camera is down) accepting and closing them before any answer: the session does not
// give up meanwhile, and the pictures flow again within 2 s of the camera being back.
TEST(HttpRecovery, ACameraBackWithinSecondsIsReachedWithinTwoSeconds)
{
    enum class Outage { Refusing, ClosingBeforeAnswer };
    for (Outage outage : {Outage::Refusing, Outage::ClosingBeforeAnswer}) {
        SCOPED_TRACE(outage == Outage::Refusing ? "refusing" : "closing before any answer");
        ManualClock clock;
        std::atomic<bool> down{false};
        const std::vector<std::string> first = Pictures(2, 0);
        const std::vector<std::string> second = Pictures(2, 10);
        FakeCamera camera([&](int n) {
            if (down.load())
                return Script{{}, {Close()}};
            return Streaming(n == 0 ? first : second);
        });
        RecordingNotify notify;
        CIPCameraSession session(&notify);
        IPCameraConnectParams record = CameraRecord(camera.Port());
        // Longer than the outage: within it the session keeps trying on its own.
        record.nTimeout = 10;
        ASSERT_EQ(session.Start(record), S_OK);
        ASSERT_TRUE(notify.WaitForParts(2, 5000));

        if (outage == Outage::Refusing)
            camera.StopListening();
        else
            down.store(true);
        camera.CloseConnections();
        const int connectionsBefore = camera.Connections();
        bool bGaveUp = false;
        for (int tick = 0; tick < 70; ++tick) {
            clock.Advance(100);
            // Let an attempt that this tick started come to its end before the clock moves on.
            PollUntil([&] { return false; }, std::chrono::milliseconds(5));
            bGaveUp = bGaveUp || session.HasGivenUp();
        }
        EXPECT_FALSE(bGaveUp) << "a receiver reconnecting in place counts as given up";
        if (outage == Outage::ClosingBeforeAnswer) {
            EXPECT_GE(camera.Connections() - connectionsBefore, 4) << "attempts stopped during the outage";
        }

        if (outage == Outage::Refusing) {
            ASSERT_TRUE(camera.ResumeListening());
        } else {
            down.store(false);
        }
        const DWORD backAt = clock.Advanced();
        EXPECT_TRUE(clock.AdvanceUntil([&] { return notify.Parts().size() >= 4; }, 5000, 300));
        EXPECT_LT(clock.Advanced() - backAt, 2000u);
        session.Stop();
        const std::vector<std::string> parts = notify.Parts();
        EXPECT_GE(parts.size(), 4u);
        if (parts.size() >= 4) {
            EXPECT_TRUE(http_test::SameParts({parts[2], parts[3]}, second));
        }
    }
}

// The stop of a camera whose address then drops connection attempts: the session reconnects and
// gives up in the end, while another owner's 100 ms timer keeps its pace and IsConnected answers
// at once. The connection attempts run into a time-out of 2 s, which a timer or a call held up by
// them would show.
TEST(HttpRecovery, TimersAndIsConnectedDoNotWaitForConnectionAttempts)
{
    struct Ticks {
        std::mutex mutex;
        std::vector<Clock::time_point> times;
    } ticks;
    const auto onTick = [](UINT, UINT, DWORD_PTR dwUser, DWORD_PTR, DWORD_PTR) {
        auto* pTicks = reinterpret_cast<Ticks*>(dwUser);
        std::lock_guard<std::mutex> lock(pTicks->mutex);
        pTicks->times.push_back(Clock::now());
    };

    const std::vector<std::string> pictures = Pictures(2, 0);
    FakeCamera camera([&](int) { return Streaming(pictures); });
    RecordingNotify notify;
    CIPCameraSession session(&notify);
    IPCameraConnectParams record = CameraRecord(camera.Port());
    record.nTimeout = 2;
    ASSERT_EQ(session.Start(record), S_OK);
    ASSERT_TRUE(notify.WaitForParts(2, 5000));
    EXPECT_NE(session.IsConnected(), 0);

    camera.StopListening();
    DroppingListener dropping(camera.Port());
    ASSERT_TRUE(dropping.Ready());
    const UINT uTimer = timeSetEvent(100, 100, onTick, reinterpret_cast<DWORD_PTR>(&ticks), TIME_PERIODIC);
    ASSERT_NE(uTimer, 0u);
    camera.CloseConnections();

    // The receiver's attempts, then the session's, each wait out the 2 s connect time-out.
    const auto until = Clock::now() + std::chrono::milliseconds(5000);
    Clock::duration longestCall{};
    while (Clock::now() < until) {
        const auto before = Clock::now();
        session.IsConnected();
        longestCall = std::max(longestCall, Clock::now() - before);
        PollUntil([&] { return false; }, std::chrono::milliseconds(10));
    }
    timeKillEvent(uTimer);
    WaitForTimerCallback(uTimer);
    EXPECT_EQ(session.IsConnected(), 0);
    EXPECT_TRUE(PollUntil([&] { return session.HasGivenUp(); }, std::chrono::seconds(10)));
    session.Stop();

    std::lock_guard<std::mutex> lock(ticks.mutex);
    ASSERT_GE(ticks.times.size(), 2u);
    EXPECT_GE(ticks.times.size(), 20u);
    Clock::duration longestGap{};
    for (size_t i = 1; i < ticks.times.size(); ++i)
        longestGap = std::max(longestGap, ticks.times[i] - ticks.times[i - 1]);
    const auto ms = [](Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); };
    RecordProperty("longest timer gap ms", static_cast<int>(ms(longestGap)));
    RecordProperty("longest IsConnected ms", static_cast<int>(ms(longestCall)));
    // Far below the 2 s a connection attempt takes; loose enough for a loaded machine.
    EXPECT_LT(ms(longestGap), 1000);
    EXPECT_LT(ms(longestCall), 500);
}

// A time-out of 2,147,484 s once wrapped the session's watchdog to 704 ms, and a negative one made
// it wait for weeks: both are taken within 1 to 2,147,483 s.
TEST(HttpRecovery, TimeOutsOutsideTheirRangeAreTakenAtTheirLimits)
{
    struct Case {
        LONG nTimeout;
        bool bReconnectsWithinThreeSeconds;
    };
    for (const Case c : {Case{2147484, false}, Case{INT32_MAX, false}, Case{-5, true}, Case{0, true}}) {
        SCOPED_TRACE(c.nTimeout);
        ManualClock clock;
        const std::vector<std::string> pictures = Pictures(1, 0);
        FakeCamera camera([&](int) { return Streaming(pictures); });
        RecordingNotify notify;
        CIPCameraSession session(&notify);
        IPCameraConnectParams record = CameraRecord(camera.Port());
        record.nTimeout = c.nTimeout;
        ASSERT_EQ(session.Start(record), S_OK);
        ASSERT_TRUE(notify.WaitForParts(1, 5000));
        // The camera stays silent: only a watchdog reconnects.
        const bool bReconnected = clock.AdvanceUntil([&] { return camera.Connections() >= 2; }, 3000, 20);
        EXPECT_EQ(bReconnected, c.bReconnectsWithinThreeSeconds);
        session.Stop();
    }
}

} // namespace
