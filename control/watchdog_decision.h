#pragma once
// The control watchdog's decision, from its time marks alone. Times are 32-bit milliseconds that
// wrap; every comparison is wrap-safe and an equal time never fires.
//
// A stream silent for longer than the time-out is reconnected once per silence (a silence in which
// no picture came since the last reconnect is only reported). A session that has given up (its own
// reconnect failed and left it without a connection) is retried at once, then after 1 s, doubling
// up to 10 s, until a picture comes again.
//
// The RTSP road has no session of its own that reconnects: a session that is over, or silent for
// longer than the time-out, is connected again on the same back-off, after every silence.

#include "platform/win32/win_types.h"

inline constexpr DWORD kWatchdogFirstRetryDelay = 1000;
inline constexpr DWORD kWatchdogMaxRetryDelay = 10000;
// Silence after which the watchdog looks at the session at all; a live stream is never asked.
inline constexpr DWORD kWatchdogQuietTime = 250;

struct WatchdogMarks {
    // The last picture handed over, the start, or the last reconnect.
    DWORD dwLastActivity = 0;
    // The last reconnect; equal to dwLastActivity while no picture came since.
    DWORD dwLastRestart = 0xFFFFFFFFu;
    // The last retry of a session that had given up, and the wait before the next one (0: at once).
    DWORD dwLastRetry = 0;
    DWORD dwRetryDelay = 0;
};

enum class WatchdogAction { None, Reconnect, ReportSkipped };

// More than dwLimit ms lie between dwSince and dwNow.
bool HasElapsed(DWORD dwNow, DWORD dwSince, DWORD dwLimit);

// A picture was handed over at dwNow.
void MarkActivity(WatchdogMarks& marks, DWORD dwNow);

// Whether the stream has been quiet long enough for the session to be asked how it stands.
bool WatchdogShouldLook(const WatchdogMarks& marks, DWORD dwNow);

// One look at dwNow with a stream time-out of dwTimeout ms; updates the marks for the action.
WatchdogAction DecideWatchdog(WatchdogMarks& marks, DWORD dwNow, DWORD dwTimeout, bool bSessionGaveUp);

// How an RTSP session stands for the watchdog.
struct RtspSessionView {
    // Nothing more can come from it: its thread has ended, or it ended by itself.
    bool bEnded = false;
    // It lost its RTSP connection; RTP over UDP may still come, so it counts as over only once the
    // stream has been quiet since.
    bool bConnectionLost = false;
};

// One look at the RTSP road at dwNow (marks as above: the last unit, the start or the last
// reconnect); Reconnect or None.
WatchdogAction DecideRtspWatchdog(WatchdogMarks& marks, DWORD dwNow, DWORD dwTimeout, RtspSessionView session);
