/*
 * Checks the watchdog's pure decision functions against a hand-driven millisecond clock:
 * HasElapsed, DecideWatchdog for the HTTP stream, DecideRtspWatchdog for RTSP sessions,
 * MarkActivity and WatchdogShouldLook. Each test builds WatchdogMarks, feeds chosen times and
 * asserts both the returned action and how the marks moved, since the marks carry last activity,
 * last restart and back-off delay from one look to the next.
 */
#include <gtest/gtest.h>

#include <vector>

#include "control/watchdog_decision.h"

namespace {

// The silence the HTTP watchdog tolerates in these tests, 80 s.
constexpr DWORD kTimeout = 80000;

TEST(WatchdogDecision, ElapsedIsWrapSafeAndAnEqualTimeDoesNotCount)
{
    struct Case {
        DWORD dwNow, dwSince, dwLimit;
        bool bElapsed;
    };
    // Elapsed only when now minus since is strictly above the limit; the subtraction wraps, so
    // 0x100 minus 0xFFFFFF00 is 0x200, exactly the limit and not elapsed, while 0x101 gives 0x201.
    const Case cases[] = {
        {1000, 0, 1000, false},
        {1001, 0, 1000, true},
        {0x00000100u, 0xFFFFFF00u, 0x200, false},
        {0x00000101u, 0xFFFFFF00u, 0x200, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dwNow << " since " << c.dwSince << " limit " << c.dwLimit);
        EXPECT_EQ(HasElapsed(c.dwNow, c.dwSince, c.dwLimit), c.bElapsed);
    }
}

TEST(WatchdogDecision, ASilentStreamIsReconnectedOncePerSilenceAndOnlyReportedAfterThat)
{
    struct Case {
        const char* name;
        WatchdogMarks marks;
        DWORD dwNow;
        WatchdogAction action;
        bool bMarksMoved;
    };
    // With activity at 100000 the time-out runs to 180000; a millisecond later the stream is
    // reconnected, or reported as skipped when the marks show no picture since the last restart.
    // In the wrap case 0xFFFFF000 plus 80001 comes to 75905, still past the time-out.
    const Case cases[] = {
        {"a picture 1 s ago", {100000, 0xFFFFFFFFu, 0, 0}, 101000, WatchdogAction::None, false},
        {"silent exactly the time-out", {100000, 0xFFFFFFFFu, 0, 0}, 180000, WatchdogAction::None, false},
        {"silent past the time-out after pictures",
         {100000, 0xFFFFFFFFu, 0, 0},
         180001,
         WatchdogAction::Reconnect,
         true},
        {"silent again with no picture since the reconnect",
         {100000, 100000, 0, 0},
         180001,
         WatchdogAction::ReportSkipped,
         true},
        {"silence across the wrap of the clock",
         {0xFFFFF000u, 0xFFFFFFFFu, 0, 0},
         0xFFFFF000u + kTimeout + 1,
         WatchdogAction::Reconnect,
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WatchdogMarks marks = c.marks;
        EXPECT_EQ(DecideWatchdog(marks, c.dwNow, kTimeout, false), c.action);
        // Any action other than None moves both marks to now, so the next silence is measured from
        // this look.
        if (c.bMarksMoved) {
            EXPECT_EQ(marks.dwLastActivity, c.dwNow);
            EXPECT_EQ(marks.dwLastRestart, c.dwNow);
        } else {
            EXPECT_EQ(marks.dwLastActivity, c.marks.dwLastActivity);
            EXPECT_EQ(marks.dwLastRestart, c.marks.dwLastRestart);
        }
        // With the last argument false, the delay stays 0 in every case.
        EXPECT_EQ(marks.dwRetryDelay, 0u) << "a session that still holds a connection is not backed off";
    }
}

TEST(WatchdogDecision, AHealthyStreamWithAPictureEverySecondIsNeverReconnected)
{
    WatchdogMarks marks;
    marks.dwLastActivity = 0;
    // Activity every 1000 ms and a look every 100 ms keep the silence at 900 ms at most, far below
    // the time-out, over ten time-outs.
    for (DWORD dwNow = 100; dwNow < 10 * kTimeout; dwNow += 100) {
        if (dwNow % 1000 == 0)
            MarkActivity(marks, dwNow);
        ASSERT_EQ(DecideWatchdog(marks, dwNow, kTimeout, false), WatchdogAction::None) << dwNow;
    }
}

TEST(WatchdogDecision, ASessionThatGaveUpIsRetriedAtOnceThenBackedOffUpToTenSeconds)
{
    WatchdogMarks marks;
    marks.dwLastActivity = 50000;
    DWORD dwNow = 60000;
    std::vector<DWORD> retries;
    // Looks every 100 ms for two minutes while the session stays given up.
    for (; dwNow < 180000; dwNow += 100) {
        // The true argument has the session given up; each Reconnect is recorded with its time.
        if (DecideWatchdog(marks, dwNow, kTimeout, true) == WatchdogAction::Reconnect)
            retries.push_back(dwNow);
    }
    ASSERT_GE(retries.size(), 6u);
    EXPECT_EQ(retries[0], 60000u) << "the first retry goes at once";
    // From 60000 the retries fall at 61000, 63000, 67000, 75000, 85000 and 95000: the delay
    // doubles each time and stops growing at 10000.
    const std::vector<DWORD> expectedGaps = {1000, 2000, 4000, 8000, 10000, 10000};
    for (size_t i = 0; i < expectedGaps.size(); ++i)
        EXPECT_EQ(retries[i + 1] - retries[i], expectedGaps[i]) << "gap " << i;

    // Pictures flow again: the next give-up is retried at once.
    MarkActivity(marks, dwNow);
    // MarkActivity resets the back-off, so the next given-up look reconnects at once and leaves
    // the delay at its first value.
    EXPECT_EQ(DecideWatchdog(marks, dwNow + 100, kTimeout, true), WatchdogAction::Reconnect);
    EXPECT_EQ(marks.dwRetryDelay, kWatchdogFirstRetryDelay);
}

TEST(WatchdogDecision, AnRtspSessionThatIsOverOrSilentIsConnectedAgain)
{
    constexpr DWORD kRtspTimeout = 20000;
    struct Case {
        const char* name;
        RtspSessionView session;
        DWORD dwSinceUnit;
        WatchdogAction action;
    };
    // The view's first flag has the session ended and the second the connection lost; an ended
    // session reconnects at once, a lost connection only once the quiet time is strictly exceeded.
    const Case cases[] = {
        {"units flowing", {false, false}, 40, WatchdogAction::None},
        {"silent exactly the time-out", {false, false}, kRtspTimeout, WatchdogAction::None},
        {"silent past the time-out", {false, false}, kRtspTimeout + 1, WatchdogAction::Reconnect},
        {"the session ended", {true, false}, 40, WatchdogAction::Reconnect},
        {"the connection lost while units still come", {false, true}, kWatchdogQuietTime, WatchdogAction::None},
        {"the connection lost and quiet since", {false, true}, kWatchdogQuietTime + 1, WatchdogAction::Reconnect},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WatchdogMarks marks;
        MarkActivity(marks, 500000);
        const DWORD dwNow = 500000 + c.dwSinceUnit;
        EXPECT_EQ(DecideRtspWatchdog(marks, dwNow, kRtspTimeout, c.session), c.action);
        // A reconnect restarts the silence count and sets the first back-off delay; any other
        // outcome leaves the activity mark as it was.
        if (c.action == WatchdogAction::Reconnect) {
            EXPECT_EQ(marks.dwLastActivity, dwNow) << "the silence counts from the reconnect";
            EXPECT_EQ(marks.dwRetryDelay, kWatchdogFirstRetryDelay);
        } else {
            EXPECT_EQ(marks.dwLastActivity, 500000u);
        }
    }
}

TEST(WatchdogDecision, AnRtspSessionThatStaysOverIsBackedOffUpToTenSecondsUntilAUnitComes)
{
    constexpr DWORD kRtspTimeout = 1000;
    WatchdogMarks marks;
    MarkActivity(marks, 0);
    std::vector<DWORD> retries;
    // Over at every look (the camera refuses) for the first minute, then silent only.
    for (DWORD dwNow = 100; dwNow < 120000; dwNow += 100) {
        // Over at every look before 60000, silent only after; with a 1000 ms time-out the retries
        // come at 100, 1100, 3100, 7100, 15100, 25100, 35100 and 45100.
        if (DecideRtspWatchdog(marks, dwNow, kRtspTimeout, {dwNow < 60000, false}) == WatchdogAction::Reconnect)
            retries.push_back(dwNow);
    }
    ASSERT_GE(retries.size(), 8u);
    EXPECT_EQ(retries[0], 100u) << "the first reconnect goes at once";
    const std::vector<DWORD> expectedGaps = {1000, 2000, 4000, 8000, 10000, 10000, 10000};
    for (size_t i = 0; i < expectedGaps.size(); ++i)
        EXPECT_EQ(retries[i + 1] - retries[i], expectedGaps[i]) << "gap " << i;
    // After 60000 only the time-out drives reconnects, and no gap may pass 10 s.
    for (size_t i = 1; i < retries.size(); ++i)
        EXPECT_LE(retries[i] - retries[i - 1], 10000u) << "a silent session too is tried every 10 s at most";

    // A unit came: the next end of the session is followed at once.
    MarkActivity(marks, 130000);
    // The unit marked at 130000 resets the back-off, so an end of the session 100 ms later is
    // followed without waiting.
    EXPECT_EQ(DecideRtspWatchdog(marks, 130100, kRtspTimeout, {true, false}), WatchdogAction::Reconnect);
}

TEST(WatchdogDecision, TheSessionIsAskedOnlyOnceTheStreamHasBeenQuiet)
{
    WatchdogMarks marks;
    MarkActivity(marks, 1000);
    // Like the time-outs, the quiet time must be strictly exceeded before the session is asked.
    EXPECT_FALSE(WatchdogShouldLook(marks, 1000 + kWatchdogQuietTime));
    EXPECT_TRUE(WatchdogShouldLook(marks, 1000 + kWatchdogQuietTime + 1));
}

} // namespace
