/*
 * Turns the watchdog's time marks into an action. MarkActivity records each picture and clears the
 * back-off. HasElapsed and WatchdogShouldLook compare wrapping tick counts. Both decisions move
 * the marks to now whenever they act, so the next look starts counting from this one.
 */
#include "control/watchdog_decision.h"

#include <algorithm>

// The unsigned subtraction wraps: a since of 0xFFFFFFF0 and a now of 0x10 gives 32. Equal times
// give 0, which never exceeds a limit.
bool HasElapsed(DWORD dwNow, DWORD dwSince, DWORD dwLimit) { return static_cast<DWORD>(dwNow - dwSince) > dwLimit; }

void MarkActivity(WatchdogMarks& marks, DWORD dwNow)
{
    marks.dwLastActivity = dwNow;
    marks.dwRetryDelay = 0;
}

bool WatchdogShouldLook(const WatchdogMarks& marks, DWORD dwNow)
{
    return HasElapsed(dwNow, marks.dwLastActivity, kWatchdogQuietTime);
}

namespace {

// A retry when the back-off allows one: at once, then 1 s, doubling up to 10 s.
WatchdogAction RetryWithBackOff(WatchdogMarks& marks, DWORD dwNow)
{
    // Taking one off the delay makes a retry due once exactly dwRetryDelay ms have passed: with
    // 1000, it fires at 1000 ms, not 1001.
    if (marks.dwRetryDelay != 0 && !HasElapsed(dwNow, marks.dwLastRetry, marks.dwRetryDelay - 1))
        return WatchdogAction::None;
    // The waits run 1000, 2000, 4000, 8000, then 10000 (16000 clamped), and stay there until
    // MarkActivity sets the delay back to 0.
    marks.dwRetryDelay = marks.dwRetryDelay == 0 ? kWatchdogFirstRetryDelay
                                                 : std::min(marks.dwRetryDelay * 2, kWatchdogMaxRetryDelay);
    marks.dwLastRetry = dwNow;
    marks.dwLastActivity = marks.dwLastRestart = dwNow;
    return WatchdogAction::Reconnect;
}

} // namespace

WatchdogAction DecideWatchdog(WatchdogMarks& marks, DWORD dwNow, DWORD dwTimeout, bool bSessionGaveUp)
{
    if (bSessionGaveUp)
        return RetryWithBackOff(marks, dwNow);
    if (!HasElapsed(dwNow, marks.dwLastActivity, dwTimeout))
        return WatchdogAction::None;
    const bool bPicturesSinceRestart = marks.dwLastRestart != marks.dwLastActivity;
    marks.dwLastActivity = marks.dwLastRestart = dwNow;
    return bPicturesSinceRestart ? WatchdogAction::Reconnect : WatchdogAction::ReportSkipped;
}

WatchdogAction DecideRtspWatchdog(WatchdogMarks& marks, DWORD dwNow, DWORD dwTimeout, RtspSessionView session)
{
    const bool bOver = session.bEnded || (session.bConnectionLost && WatchdogShouldLook(marks, dwNow)) ||
                       HasElapsed(dwNow, marks.dwLastActivity, dwTimeout);
    return bOver ? RetryWithBackOff(marks, dwNow) : WatchdogAction::None;
}
