/*
 * Tests timeSetEvent, timeKillEvent and timeGetTime against a manual clock. Advance moves the
 * clock and waits for the timer dispatcher to go idle, so each check sees every callback that
 * became due. The tests cover periodic cadence and catch-up, one-shots, refused arguments, the
 * 32-bit wrap, and a return to the system clock in the middle of a delay. They also cover
 * callbacks that kill or create timers or throw, and killing a timer whose callback waits on its
 * owner's lock. Callbacks reach their state through dwUser, so each timer must be killed and
 * drained before that state goes away.
 */
#include "platform/win32/critical_section.h"
#include "platform/win32/multimedia_timer.h"
#include "platform/win32/synchronization.h"
#include "tests/support/wait_helpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

namespace {

// Each test owns the clock: the manual one from a known start, restored at the end.
class Win32Timer : public ::testing::Test {
protected:
    // The clock reads 1000 until the first Advance.
    void SetUp() override { InstallManualClock(1000); }
    // Callbacks point into the test's frame: no timer of the test may outlive it.
    void TearDown() override
    {
        // Ids of timers that already died, such as fired one-shots, only return an error here, and
        // the error is ignored.
        for (UINT nId : m_ids)
            timeKillEvent(nId);
        // Waits out any callback still running before the test's state leaves scope; the clock is
        // restored only after that.
        WaitForTimerCallbacks();
        RestoreSystemClock();
    }

    // Records every id, including a 0 from a refused request, so TearDown can kill it.
    UINT Set(UINT uDelay, LPTIMECALLBACK pCallback, void* pUser, UINT fuEvent)
    {
        const UINT nId = timeSetEvent(uDelay, 100, pCallback, reinterpret_cast<DWORD_PTR>(pUser), fuEvent);
        m_ids.push_back(nId);
        return nId;
    }

    // Moves the manual clock and lets the dispatcher run everything that became due.
    static void Advance(DWORD dwMilliseconds)
    {
        AdvanceManualClock(dwMilliseconds);
        // An ASSERT in this helper returns only from Advance, not from the test, though the
        // failure is still recorded.
        ASSERT_EQ(WaitForTimerDispatcherIdle(5000), TRUE);
    }

    std::vector<UINT> m_ids;
};

// Atomics, because the callbacks run on the dispatcher's thread while the test reads the values.
struct Counter {
    std::atomic<int> nCalls{0};
    std::atomic<UINT> nLastId{0};
};

void CountCall(UINT uTimerID, UINT, DWORD_PTR dwUser, DWORD_PTR, DWORD_PTR)
{
    auto* pCounter = reinterpret_cast<Counter*>(dwUser);
    pCounter->nLastId = uTimerID;
    pCounter->nCalls.fetch_add(1);
}

TEST_F(Win32Timer, PeriodicCadenceFollowsTheManualClock)
{
    Counter counter;
    const UINT nId = Set(100, CountCall, &counter, TIME_PERIODIC);
    ASSERT_NE(nId, 0u);
    EXPECT_EQ(timeGetTime(), 1000u);
    Advance(99);
    EXPECT_EQ(counter.nCalls.load(), 0);
    Advance(1);
    EXPECT_EQ(counter.nCalls.load(), 1);
    EXPECT_EQ(counter.nLastId.load(), nId);
    for (int i = 0; i < 5; ++i)
        Advance(100);
    // The first call at 100 ms plus five more periods makes six.
    EXPECT_EQ(counter.nCalls.load(), 6);
    // A timer that fell behind fires once, not once per missed tick, then keeps its period.
    Advance(1000);
    // The period counts from that late firing: 99 ms more gives nothing, and the 100th ms gives
    // the eighth call.
    EXPECT_EQ(counter.nCalls.load(), 7);
    Advance(99);
    EXPECT_EQ(counter.nCalls.load(), 7);
    Advance(1);
    EXPECT_EQ(counter.nCalls.load(), 8);
    EXPECT_EQ(timeKillEvent(nId), TIMERR_NOERROR);
    Advance(500);
    EXPECT_EQ(counter.nCalls.load(), 8);
    // Once killed, the id is unknown.
    EXPECT_EQ(timeKillEvent(nId), MMSYSERR_INVALPARAM);
}

TEST_F(Win32Timer, OneShotFiresOnceAndIsThenGone)
{
    Counter counter;
    const UINT nId = Set(5000, CountCall, &counter, TIME_ONESHOT);
    ASSERT_NE(nId, 0u);
    Advance(4999);
    EXPECT_EQ(counter.nCalls.load(), 0);
    Advance(1);
    EXPECT_EQ(counter.nCalls.load(), 1);
    Advance(10000);
    EXPECT_EQ(counter.nCalls.load(), 1);
    // A one-shot is removed after it fires, so killing it fails.
    EXPECT_EQ(timeKillEvent(nId), MMSYSERR_INVALPARAM);
}

TEST_F(Win32Timer, InvalidRequestsAreRefused)
{
    Counter counter;
    const auto dwUser = reinterpret_cast<DWORD_PTR>(&counter);
    // Each of these is refused with 0: a zero delay, a delay beyond TIMER_MAXIMUM_DELAY, a null
    // callback, and an fuEvent value that is not accepted.
    EXPECT_EQ(timeSetEvent(0, 100, CountCall, dwUser, TIME_PERIODIC), 0u);
    EXPECT_EQ(timeSetEvent(TIMER_MAXIMUM_DELAY + 1, 100, CountCall, dwUser, TIME_ONESHOT), 0u);
    EXPECT_EQ(timeSetEvent(100, 100, nullptr, dwUser, TIME_PERIODIC), 0u);
    EXPECT_EQ(timeSetEvent(100, 100, CountCall, dwUser, 0x0010), 0u);
    EXPECT_EQ(timeKillEvent(0), MMSYSERR_INVALPARAM);
    EXPECT_EQ(timeKillEvent(0xFFFFFF00u), MMSYSERR_INVALPARAM);
    // These timers bypass Set, so the test kills them itself. Two live timers get distinct ids.
    const UINT nFirst = timeSetEvent(100, 100, CountCall, dwUser, TIME_ONESHOT);
    const UINT nSecond = timeSetEvent(100, 100, CountCall, dwUser, TIME_ONESHOT);
    EXPECT_NE(nFirst, 0u);
    EXPECT_NE(nSecond, nFirst);
    EXPECT_EQ(timeKillEvent(nFirst), TIMERR_NOERROR);
    EXPECT_EQ(timeKillEvent(nSecond), TIMERR_NOERROR);
}

TEST_F(Win32Timer, ClockAndTimersCrossThe32BitWrap)
{
    // Reinstalls the manual clock 256 ms below the wrap; TearDown still restores the system clock.
    InstallManualClock(0xFFFFFF00u);
    EXPECT_EQ(timeGetTime(), 0xFFFFFF00u);
    Counter counter;
    ASSERT_NE(Set(500, CountCall, &counter, TIME_PERIODIC), 0u);
    Advance(0xFF);
    EXPECT_EQ(timeGetTime(), 0xFFFFFFFFu);
    Advance(1);
    EXPECT_EQ(timeGetTime(), 0u);
    // 255 + 1 + 243 = 499 ms since the timer was set.
    Advance(243);
    EXPECT_EQ(counter.nCalls.load(), 0);
    Advance(1); // 500 ms after the start, on the far side of the wrap
    EXPECT_EQ(counter.nCalls.load(), 1);
    Advance(500);
    EXPECT_EQ(counter.nCalls.load(), 2);
    // The comparison callers use for time-outs.
    const DWORD dwLast = 0xFFFFFF00u;
    // Unsigned subtraction across the wrap gives the true 1000 ms elapsed, not a huge value.
    EXPECT_GT(static_cast<DWORD>(timeGetTime() - dwLast), 900u);
}

TEST_F(Win32Timer, InstallingAndRestoringTheClockKeepTheRemainingDelay)
{
    HANDLE hFired = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Not registered through Set: the test waits for this one-shot itself, and it is gone after
    // firing.
    const UINT nId = timeSetEvent(
        300, 100,
        [](UINT, UINT, DWORD_PTR dwUser, DWORD_PTR, DWORD_PTR) { SetEvent(reinterpret_cast<HANDLE>(dwUser)); },
        reinterpret_cast<DWORD_PTR>(hFired), TIME_ONESHOT);
    ASSERT_NE(nId, 0u);
    Advance(250);
    EXPECT_EQ(WaitForSingleObject(hFired, 0), WAIT_TIMEOUT);
    RestoreSystemClock(); // 50 ms left, now by the system clock
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(WaitForSingleObject(hFired, 5000), WAIT_OBJECT_0);
    // The remaining 50 ms must fire in real time, well within 2 s of the restore.
    EXPECT_LT(MillisecondsSince(start), 2000);
    CloseHandle(hFired);
}

struct SelfKiller {
    std::atomic<UINT> nId{0};
    std::atomic<int> nCalls{0};
    // Starts at the error value, so a success can only come from the callback.
    std::atomic<MMRESULT> killResult{MMSYSERR_INVALPARAM};
};

void KillOwnTimer(UINT uTimerID, UINT, DWORD_PTR dwUser, DWORD_PTR, DWORD_PTR)
{
    auto* pSelf = reinterpret_cast<SelfKiller*>(dwUser);
    pSelf->nCalls.fetch_add(1);
    pSelf->killResult = timeKillEvent(uTimerID);
    WaitForTimerCallback(uTimerID); // the caller itself is that callback: must not wait for itself
    // The wait for all callbacks, called from inside a callback, must also return instead of
    // waiting on this one.
    WaitForTimerCallbacks();
}

TEST_F(Win32Timer, CallbackKillsItsOwnTimer)
{
    SelfKiller self;
    self.nId = Set(100, KillOwnTimer, &self, TIME_PERIODIC);
    ASSERT_NE(self.nId.load(), 0u);
    Advance(100);
    EXPECT_EQ(self.nCalls.load(), 1);
    EXPECT_EQ(self.killResult.load(), TIMERR_NOERROR);
    Advance(100);
    // Two more periods pass with no further call, so the self-kill held.
    Advance(100);
    EXPECT_EQ(self.nCalls.load(), 1);
}

struct Creator {
    Counter second;
    std::atomic<UINT> nCreatedId{0};
};

void CreateAnother(UINT, UINT, DWORD_PTR dwUser, DWORD_PTR, DWORD_PTR)
{
    auto* pCreator = reinterpret_cast<Creator*>(dwUser);
    // Created at manual time 1100, so its 50 ms count from there.
    pCreator->nCreatedId = timeSetEvent(50, 100, CountCall, reinterpret_cast<DWORD_PTR>(&pCreator->second),
                                        TIME_ONESHOT);
}

TEST_F(Win32Timer, CallbackCreatesAnotherTimer)
{
    Creator creator;
    ASSERT_NE(Set(100, CreateAnother, &creator, TIME_ONESHOT), 0u);
    Advance(100);
    ASSERT_NE(creator.nCreatedId.load(), 0u);
    EXPECT_EQ(creator.second.nCalls.load(), 0);
    Advance(49);
    EXPECT_EQ(creator.second.nCalls.load(), 0);
    Advance(1);
    EXPECT_EQ(creator.second.nCalls.load(), 1);
    EXPECT_EQ(creator.second.nLastId.load(), creator.nCreatedId.load());
}

void Throw(UINT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) { throw std::runtime_error("callback failure"); }

TEST_F(Win32Timer, AnExceptionFromACallbackDoesNotStopTheDispatcher)
{
    // Not in m_ids because it is a one-shot. It fires and throws at 10 ms, in the same Advance
    // that is due to fire the counting timer at 20 ms.
    ASSERT_NE(timeSetEvent(10, 100, Throw, 0, TIME_ONESHOT), 0u);
    Counter counter;
    ASSERT_NE(Set(20, CountCall, &counter, TIME_ONESHOT), 0u);
    Advance(20);
    EXPECT_EQ(counter.nCalls.load(), 1);
}

// A callback that blocks on a lock its owner holds while the owner kills the timer.
struct Owned {
    CRITICAL_SECTION cs;
    // A manual-reset event, set once the callback has started.
    HANDLE hEntered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // bFreed marks when the test treats the object as freed; bRanAfterFree records that the
    // callback was still inside at that moment.
    std::atomic<bool> bFreed{false};
    std::atomic<bool> bRanAfterFree{false};
    std::atomic<int> nCalls{0};
    Owned() { InitializeCriticalSection(&cs); }
    ~Owned()
    {
        CloseHandle(hEntered);
        DeleteCriticalSection(&cs);
    }
};

void UseOwned(UINT, UINT, DWORD_PTR dwUser, DWORD_PTR, DWORD_PTR)
{
    auto* pOwned = reinterpret_cast<Owned*>(dwUser);
    SetEvent(pOwned->hEntered);
    // This blocks while the test holds cs.
    CCriticalSectionGuard guard(pOwned->cs);
    pOwned->nCalls.fetch_add(1);
    // Stay in the callback a little: an owner whose wait returned early frees the object meanwhile.
    if (PollUntil([&] { return pOwned->bFreed.load(); }, std::chrono::milliseconds(100)))
        pOwned->bRanAfterFree = true;
}

void SignalEvent(UINT, UINT, DWORD_PTR dwUser, DWORD_PTR, DWORD_PTR) { SetEvent(reinterpret_cast<HANDLE>(dwUser)); }

// A plain test without the Win32Timer fixture, so no manual clock is installed, and the test kills
// and drains its own timers.
TEST(Win32TimerKill, KillWhileACallbackRunsNeitherDeadlocksNorLetsItRunAfterTheOwnerWaited)
{
    Owned owned;
    UINT nId;
    {
        // The lock is taken before the timer exists, so the first callback is sure to block at its
        // guard.
        CCriticalSectionGuard guard(owned.cs);
        nId = timeSetEvent(5, 100, UseOwned, reinterpret_cast<DWORD_PTR>(&owned), TIME_PERIODIC);
        ASSERT_NE(nId, 0u);
        ASSERT_EQ(WaitForSingleObject(owned.hEntered, 5000), WAIT_OBJECT_0);
        // The callback now waits for our lock; killing must not wait for the callback.
        EXPECT_EQ(timeKillEvent(nId), TIMERR_NOERROR);
        EXPECT_EQ(owned.nCalls.load(), 0);
    }
    // Releasing the guard lets the blocked callback finish, and this wait returns only after it
    // has. The kill leaves exactly one call.
    WaitForTimerCallback(nId);
    const int nCallsAtFree = owned.nCalls.load();
    EXPECT_EQ(nCallsAtFree, 1);
    owned.bFreed = true;

    // The dispatcher runs due timers in order: once a later one-shot has fired, a killed 5 ms
    // periodic timer would have had its turns.
    HANDLE hLater = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // By the time this 30 ms one-shot fires, a live 5 ms periodic timer would have run several
    // times.
    ASSERT_NE(timeSetEvent(30, 100, SignalEvent, reinterpret_cast<DWORD_PTR>(hLater), TIME_ONESHOT), 0u);
    EXPECT_EQ(WaitForSingleObject(hLater, 5000), WAIT_OBJECT_0);
    // Drains every callback before the final checks.
    WaitForTimerCallbacks();
    CloseHandle(hLater);
    EXPECT_FALSE(owned.bRanAfterFree.load());
    EXPECT_EQ(owned.nCalls.load(), nCallsAtFree);
}

} // namespace
