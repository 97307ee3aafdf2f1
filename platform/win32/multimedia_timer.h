#pragma once
// Multimedia timers and the millisecond clock, with Windows names and meanings.
//
// One dispatcher thread runs every timer callback, one at a time, in due order. A callback may
// create and kill timers, its own included. timeKillEvent never waits for a callback: a callback
// that had already been taken for running when the kill came may still run (or be running) after
// timeKillEvent returns; after that the timer never fires again. An owner that frees what a
// callback uses therefore kills the timer and then calls WaitForTimerCallback.
//
// Times are 32-bit milliseconds that wrap after about 49.7 days; compare them wrap-safe
// (now - last > limit, in DWORD arithmetic).

#include "platform/win32/win_types.h"

using MMRESULT = UINT;

// Callback of a timer: uTimerID is the id timeSetEvent returned, dwUser the value given to it;
// uMsg, dw1 and dw2 are 0.
using LPTIMECALLBACK = void (*)(UINT uTimerID, UINT uMsg, DWORD_PTR dwUser, DWORD_PTR dw1, DWORD_PTR dw2);

inline constexpr UINT TIME_ONESHOT = 0x0000u;
inline constexpr UINT TIME_PERIODIC = 0x0001u;
inline constexpr UINT TIME_CALLBACK_FUNCTION = 0x0000u;
inline constexpr UINT TIME_KILL_SYNCHRONOUS = 0x0100u;

inline constexpr UINT TIMER_MAXIMUM_DELAY = 1000000;

inline constexpr MMRESULT TIMERR_NOERROR = 0;
inline constexpr MMRESULT MMSYSERR_INVALPARAM = 11;

// Creates a timer that calls lpTimeProc(id, 0, dwUser, 0, 0) after uDelay ms, and then every
// uDelay ms when fuEvent holds TIME_PERIODIC (a periodic timer that falls behind skips the missed
// ticks). uResolution is accepted and ignored: callbacks come at the delay, as soon as the
// dispatcher is free. Returns the timer id (never 0, never reused), or 0 when uDelay is 0 or above
// TIMER_MAXIMUM_DELAY, lpTimeProc is null or fuEvent holds flags other than the ones above.
MMRESULT timeSetEvent(UINT uDelay, UINT uResolution, LPTIMECALLBACK lpTimeProc, DWORD_PTR dwUser, UINT fuEvent);

// Cancels a timer (safe from any thread and from any callback, its own included; never blocks on
// a callback). TIMERR_NOERROR, or MMSYSERR_INVALPARAM for an id that is not active (a one-shot
// timer is no longer active once its callback has been taken for running).
MMRESULT timeKillEvent(UINT uTimerID);

// Milliseconds since an arbitrary start, wrapping at 2^32; the manual clock's value while one is
// installed.
DWORD timeGetTime();

// Waits until no callback of timer uTimerID is running (for a killed timer: until it can never run
// again). Returns at once on the dispatcher thread, since only the calling callback can be running
// there. Call it after timeKillEvent and before freeing what the callback uses, without holding a
// lock that the callback takes.
void WaitForTimerCallback(UINT uTimerID);

// Waits until no timer callback at all is running; returns at once on the dispatcher thread.
void WaitForTimerCallbacks();

// Manual clock for tests. While installed, timeGetTime returns its value and timers fire by it:
// the dispatcher runs every callback that is due whenever the clock is advanced. Installing and
// restoring keep each timer's remaining delay.
void InstallManualClock(DWORD dwStart);
void AdvanceManualClock(DWORD dwMilliseconds);
void RestoreSystemClock();

// Waits up to dwMilliseconds (steady time) until the dispatcher runs no callback and no timer is
// due by the current clock. TRUE when that state was reached. With the manual clock this is how a
// test lets the dispatcher catch up after AdvanceManualClock.
BOOL WaitForTimerDispatcherIdle(DWORD dwMilliseconds);
