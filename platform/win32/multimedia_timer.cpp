/*
 * Runs multimedia timers on one detached dispatcher thread, started by the first timeSetEvent. All
 * calls share one TimerState under a single mutex. timeSetEvent and timeKillEvent edit the timer
 * map and notify the condition variable. The dispatcher picks the most overdue timer, reschedules
 * or removes it, marks it as running and calls it with the mutex released. The wait functions
 * watch nRunningId through the same condition variable, and a manual clock can replace the steady
 * clock, moving every due time when installed or removed.
 */
#include "platform/win32/multimedia_timer.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

namespace {

struct Timer {
    // An absolute time on the clock that Now returns, compared only through Lateness.
    DWORD dwDue;
    UINT nPeriod; // 0 for a one-shot timer
    LPTIMECALLBACK pCallback;
    DWORD_PTR dwUser;
};

// Wrap-safe: how far now lies past the due time (negative while it is still ahead).
int32_t Lateness(DWORD dwNow, DWORD dwDue) { return static_cast<int32_t>(dwNow - dwDue); }

// Steady-clock milliseconds truncated to 32 bits, so the value wraps like timeGetTime.
DWORD SystemMilliseconds()
{
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<DWORD>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

struct TimerState {
    std::mutex mutex;
    // Wakes the dispatcher (timer set or killed, clock moved) and the waiters (a callback ended).
    std::condition_variable changed;
    // Ordered by id, which is creation order: among timers equally late the older fires first.
    std::map<UINT, Timer> timers;
    UINT nNextId = 1;
    UINT nRunningId = 0; // the timer whose callback runs; 0 while none runs
    bool bDispatcherStarted = false;
    std::thread::id dispatcherId;
    // Atomic because timeGetTime reads these without taking the mutex; writers still hold it.
    std::atomic<bool> bManualClock{false};
    std::atomic<DWORD> dwManualNow{0};

    DWORD Now() const { return bManualClock.load() ? dwManualNow.load() : SystemMilliseconds(); }

    // The due timer to run next: the one furthest past its due time.
    std::map<UINT, Timer>::iterator NextDue(DWORD dwNow)
    {
        auto best = timers.end();
        for (auto it = timers.begin(); it != timers.end(); ++it) {
            const int32_t nLate = Lateness(dwNow, it->second.dwDue);
            // Only a strictly greater lateness replaces the choice, so among equally late timers
            // the first in id order stays.
            if (nLate >= 0 && (best == timers.end() || nLate > Lateness(dwNow, best->second.dwDue)))
                best = it;
        }
        return best;
    }

    // Evaluated at call time on Now, which under the manual clock is the installed value.
    bool Idle() { return nRunningId == 0 && NextDue(Now()) == timers.end(); }

    bool OnDispatcherThread() const { return std::this_thread::get_id() == dispatcherId; }

    // Moves every due time from one clock to the other, keeping each remaining delay.
    void Rebase(DWORD dwOldNow, DWORD dwNewNow)
    {
        // Example: due 1500 with old now 1000 and new now 20 gives due 520, still 500 ms ahead;
        // unsigned arithmetic keeps this right across wraps.
        for (auto& [id, timer] : timers)
            timer.dwDue = dwNewNow + (timer.dwDue - dwOldNow);
    }

    void Dispatch()
    {
        std::unique_lock lock(mutex);
        for (;;) {
            const DWORD dwNow = Now();
            const auto it = NextDue(dwNow);
            if (it == timers.end()) {
                WaitForNextDue(lock, dwNow);
                continue;
            }
            const UINT nId = it->first;
            // Copied before unlocking, because the entry may be erased or changed while the
            // callback runs.
            const Timer timer = it->second;
            if (timer.nPeriod == 0) {
                timers.erase(it);
            } else {
                // A timer that fell behind fires once and resumes its cadence from now.
                it->second.dwDue += timer.nPeriod;
                // Example: period 10, due 100, now 125: the next due of 110 is already past, so it
                // becomes 135 rather than firing for 110 and 120.
                if (Lateness(dwNow, it->second.dwDue) >= 0)
                    it->second.dwDue = dwNow + timer.nPeriod;
            }
            // Set before unlocking, so a waiter that takes the mutex during the callback sees it
            // running.
            nRunningId = nId;
            lock.unlock();
            try {
                // Exceptions from a callback are swallowed so the dispatcher loop keeps going.
                timer.pCallback(nId, 0, timer.dwUser, 0, 0);
            } catch (...) {
            }
            lock.lock();
            nRunningId = 0;
            changed.notify_all();
        }
    }

    void WaitForNextDue(std::unique_lock<std::mutex>& lock, DWORD dwNow)
    {
        // The manual clock has no real-time deadline; AdvanceManualClock's notify wakes the
        // dispatcher instead.
        if (timers.empty() || bManualClock.load()) {
            changed.wait(lock);
            return;
        }
        // Delay to the nearest future due time, capped at INT32_MAX ms; an early or spurious wake
        // only loops back to NextDue.
        int64_t nNearest = INT32_MAX;
        for (const auto& [id, timer] : timers)
            nNearest = std::min(nNearest, -int64_t{Lateness(dwNow, timer.dwDue)});
        changed.wait_for(lock, std::chrono::milliseconds(nNearest));
    }

    bool StartDispatcher()
    {
        if (bDispatcherStarted)
            return true;
        try {
            // The new thread blocks on the mutex that timeSetEvent holds, so dispatcherId is set
            // before Dispatch runs.
            std::thread dispatcher([this] { Dispatch(); });
            dispatcherId = dispatcher.get_id();
            dispatcher.detach();
        } catch (const std::exception&) {
            return false;
        }
        bDispatcherStarted = true;
        return true;
    }
};

// Never destroyed: the dispatcher thread keeps using it while the process exits.
TimerState& State()
{
    static TimerState* const pState = new TimerState;
    return *pState;
}

} // namespace

MMRESULT timeSetEvent(UINT uDelay, UINT, LPTIMECALLBACK lpTimeProc, DWORD_PTR dwUser, UINT fuEvent)
{
    const UINT fuKnown = TIME_PERIODIC | TIME_KILL_SYNCHRONOUS;
    if (uDelay == 0 || uDelay > TIMER_MAXIMUM_DELAY || lpTimeProc == nullptr || (fuEvent & ~fuKnown) != 0)
        return 0;
    TimerState& state = State();
    std::lock_guard lock(state.mutex);
    if (!state.StartDispatcher())
        return 0;
    if (state.nNextId == 0)
        return 0; // every id has been handed out once; ids are never reused
    const UINT nId = state.nNextId++;
    const UINT nPeriod = (fuEvent & TIME_PERIODIC) != 0 ? uDelay : 0;
    try {
        // The due time is measured on Now, so under the manual clock it counts from the installed
        // value.
        state.timers.emplace(nId, Timer{state.Now() + uDelay, nPeriod, lpTimeProc, dwUser});
    } catch (const std::bad_alloc&) {
        return 0;
    }
    // Wakes the dispatcher so it can shorten its wait for the new due time.
    state.changed.notify_all();
    return nId;
}

MMRESULT timeKillEvent(UINT uTimerID)
{
    TimerState& state = State();
    std::lock_guard lock(state.mutex);
    if (state.timers.erase(uTimerID) == 0)
        return MMSYSERR_INVALPARAM;
    state.changed.notify_all();
    return TIMERR_NOERROR;
}

DWORD timeGetTime() { return State().Now(); }

void WaitForTimerCallback(UINT uTimerID)
{
    TimerState& state = State();
    std::unique_lock lock(state.mutex);
    // On the dispatcher thread the running callback is the caller itself, and waiting would never
    // end.
    if (state.OnDispatcherThread())
        return;
    // Id 0 never names a timer, so waiting on it returns at once.
    state.changed.wait(lock, [&] { return state.nRunningId != uTimerID || uTimerID == 0; });
}

void WaitForTimerCallbacks()
{
    TimerState& state = State();
    std::unique_lock lock(state.mutex);
    if (state.OnDispatcherThread())
        return;
    state.changed.wait(lock, [&] { return state.nRunningId == 0; });
}

void InstallManualClock(DWORD dwStart)
{
    TimerState& state = State();
    std::lock_guard lock(state.mutex);
    // Rebasing before the switch moves due times from the current clock, system or manual, onto
    // dwStart.
    state.Rebase(state.Now(), dwStart);
    state.dwManualNow.store(dwStart);
    state.bManualClock.store(true);
    state.changed.notify_all();
}

void AdvanceManualClock(DWORD dwMilliseconds)
{
    TimerState& state = State();
    std::lock_guard lock(state.mutex);
    if (!state.bManualClock.load())
        return;
    // The load and the store both happen under the mutex, so concurrent advances lose no time.
    state.dwManualNow.store(state.dwManualNow.load() + dwMilliseconds);
    state.changed.notify_all();
}

void RestoreSystemClock()
{
    TimerState& state = State();
    std::lock_guard lock(state.mutex);
    if (!state.bManualClock.load())
        return;
    state.Rebase(state.dwManualNow.load(), SystemMilliseconds());
    state.bManualClock.store(false);
    state.changed.notify_all();
}

BOOL WaitForTimerDispatcherIdle(DWORD dwMilliseconds)
{
    TimerState& state = State();
    std::unique_lock lock(state.mutex);
    if (state.OnDispatcherThread())
        return FALSE;
    // wait_for with a predicate returns the predicate's last value, so reaching idle right at the
    // timeout still gives TRUE.
    return state.changed.wait_for(lock, std::chrono::milliseconds(dwMilliseconds), [&] { return state.Idle(); })
               ? TRUE
               : FALSE;
}
