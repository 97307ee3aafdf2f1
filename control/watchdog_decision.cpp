#include "control/watchdog_decision.h"

#include <algorithm>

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

WatchdogAction DecideWatchdog(WatchdogMarks& marks, DWORD dwNow, DWORD dwTimeout, bool bSessionGaveUp)
{
    if (bSessionGaveUp) {
        if (marks.dwRetryDelay != 0 && !HasElapsed(dwNow, marks.dwLastRetry, marks.dwRetryDelay - 1))
            return WatchdogAction::None;
        marks.dwRetryDelay = marks.dwRetryDelay == 0 ? kWatchdogFirstRetryDelay
                                                     : std::min(marks.dwRetryDelay * 2, kWatchdogMaxRetryDelay);
        marks.dwLastRetry = dwNow;
        marks.dwLastActivity = marks.dwLastRestart = dwNow;
        return WatchdogAction::Reconnect;
    }
    if (!HasElapsed(dwNow, marks.dwLastActivity, dwTimeout))
        return WatchdogAction::None;
    const bool bPicturesSinceRestart = marks.dwLastRestart != marks.dwLastActivity;
    marks.dwLastActivity = marks.dwLastRestart = dwNow;
    return bPicturesSinceRestart ? WatchdogAction::Reconnect : WatchdogAction::ReportSkipped;
}
