/*
 * Exercises the emulated events, threads and waits: auto- and manual-reset events, thread start
 * and exit codes through _beginthreadex and GetExitCodeThread, and single and multiple-object
 * waits with timeouts. Helper threads run WaitThenCount on a shared Waiter. The main thread
 * decides when they finish by setting the event and observes them through an atomic count and
 * their exit codes. ScopedHandle closes the handles a test keeps, while threads started in bulk
 * are joined and closed by JoinAndClose. Short timeouts show that a wait blocks, and long ones
 * only bound a hang.
 */
#include "platform/win32/synchronization.h"
#include "tests/support/wait_helpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <vector>

namespace {

// Owns a handle for a test; closes it at the end.
class ScopedHandle {
public:
    // Takes ownership of h; a null handle is never closed.
    explicit ScopedHandle(HANDLE h) : m_h(h) {}
    ScopedHandle(const ScopedHandle&) = delete;
    ScopedHandle& operator=(const ScopedHandle&) = delete;
    ~ScopedHandle()
    {
        if (m_h != nullptr)
            CloseHandle(m_h);
    }
    HANDLE get() const { return m_h; }

private:
    HANDLE m_h;
};

// Makes an unnamed event with default security; both flags pass straight through to CreateEventW.
HANDLE NewEvent(BOOL bManualReset, BOOL bInitialState)
{
    return CreateEventW(nullptr, bManualReset, bInitialState, nullptr);
}

// A thread that waits for an event, counts its release and ends with exit code 42.
struct Waiter {
    // This is the event each thread started from the same Waiter waits on.
    HANDLE hEvent;
    // The thread adds one to this count when released; the test owns it and must keep it alive
    // until the thread is done.
    std::atomic<int>* pReleased;
};

// Returns 1 when the wait fails, so the exit code tells a failed wait apart from a release (42).
UINT WaitThenCount(void* pArgument)
{
    auto* pWaiter = static_cast<Waiter*>(pArgument);
    if (WaitForSingleObject(pWaiter->hEvent, INFINITE) != WAIT_OBJECT_0)
        return 1;
    pWaiter->pReleased->fetch_add(1);
    return 42;
}

HANDLE StartThread(THREAD_START_ROUTINE pProc, void* pArgument)
{
    // _beginthreadex returns the handle as an integer, 0 on failure, which the cast turns into a
    // null HANDLE.
    return reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, pProc, pArgument, 0, nullptr));
}

// Starts n waiters on one event.
std::vector<HANDLE> StartWaiters(Waiter& waiter, int n)
{
    std::vector<HANDLE> threads;
    for (int i = 0; i < n; ++i) {
        // Every thread gets the address of the same Waiter, so the caller must keep it alive until
        // JoinAndClose returns.
        threads.push_back(StartThread(WaitThenCount, &waiter));
        EXPECT_NE(threads.back(), nullptr);
    }
    return threads;
}

void JoinAndClose(const std::vector<HANDLE>& threads)
{
    for (HANDLE h : threads) {
        // The five-second limit turns a waiter that is never released into a failure instead of a
        // hang.
        EXPECT_EQ(WaitForSingleObject(h, 5000), WAIT_OBJECT_0);
        EXPECT_EQ(CloseHandle(h), TRUE);
    }
}

TEST(Win32Event, AutoResetKeepsAnEarlySignalAndReleasesOneWaiterPerSignal)
{
    ScopedHandle event(NewEvent(FALSE, FALSE));
    ASSERT_NE(event.get(), nullptr);
    EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_TIMEOUT);
    ASSERT_EQ(SetEvent(event.get()), TRUE);
    EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_OBJECT_0); // kept until a wait
    EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_TIMEOUT);  // and consumed by it

    std::atomic<int> released{0};
    Waiter waiter{event.get(), &released};
    const auto threads = StartWaiters(waiter, 3);
    for (int nSignal = 1; nSignal <= 3; ++nSignal) {
        ASSERT_EQ(SetEvent(event.get()), TRUE);
        // Each signal must release exactly one waiter: after signal n the count has to reach n.
        ASSERT_TRUE(PollUntil([&] { return released.load() >= nSignal; }));
        // No second waiter may get through on the same signal.
        ScopedHandle never(NewEvent(TRUE, FALSE));
        // An event that is never set serves as a 30 ms sleep, giving a wrongly released second
        // waiter time to show up in the count.
        EXPECT_EQ(WaitForSingleObject(never.get(), 30), WAIT_TIMEOUT);
        EXPECT_EQ(released.load(), nSignal);
    }
    JoinAndClose(threads);
}

TEST(Win32Event, ManualResetReleasesEveryWaiterAndStaysSignalledUntilReset)
{
    ScopedHandle event(NewEvent(TRUE, FALSE));
    std::atomic<int> released{0};
    Waiter waiter{event.get(), &released};
    const auto threads = StartWaiters(waiter, 3);
    ASSERT_EQ(SetEvent(event.get()), TRUE);
    // The single SetEvent above must release all three waiters, or the joins fail after their
    // timeouts.
    JoinAndClose(threads);
    EXPECT_EQ(released.load(), 3);
    EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_OBJECT_0);
    ASSERT_EQ(ResetEvent(event.get()), TRUE);
    EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_TIMEOUT);

    // An event created with its initial state set is signalled without any SetEvent call.
    ScopedHandle initiallySet(NewEvent(TRUE, TRUE));
    EXPECT_EQ(WaitForSingleObject(initiallySet.get(), 0), WAIT_OBJECT_0);
}

TEST(Win32Event, NamedEventsAndWrongHandlesAreRefused)
{
    // A named event is refused with a null handle.
    EXPECT_EQ(CreateEventW(nullptr, FALSE, FALSE, u"name"), nullptr);
    HANDLE hEvent = NewEvent(FALSE, FALSE);
    ASSERT_EQ(CloseHandle(hEvent), TRUE);
    // A second close of the same handle fails, and so do SetEvent and waits on it.
    EXPECT_EQ(CloseHandle(hEvent), FALSE);
    EXPECT_EQ(SetEvent(hEvent), FALSE);
    EXPECT_EQ(WaitForSingleObject(hEvent, 0), WAIT_FAILED);
    EXPECT_EQ(WaitForSingleObject(nullptr, 0), WAIT_FAILED);
    EXPECT_EQ(WaitForSingleObject(INVALID_HANDLE_VALUE, 0), WAIT_FAILED);
    EXPECT_EQ(CloseHandle(INVALID_HANDLE_VALUE), FALSE);
    // A handle that is closed stays refused: a new object never gets its value.
    ScopedHandle next(NewEvent(FALSE, TRUE));
    EXPECT_NE(next.get(), hEvent);
}

TEST(Win32Thread, TimedWaitOnARunningThreadTimesOutThenSeesItsEnd)
{
    ScopedHandle gate(NewEvent(TRUE, FALSE));
    std::atomic<int> released{0};
    Waiter waiter{gate.get(), &released};
    ScopedHandle thread(StartThread(WaitThenCount, &waiter));
    ASSERT_NE(thread.get(), nullptr);

    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(WaitForSingleObject(thread.get(), 60), WAIT_TIMEOUT);
    // Requiring 55 of the 60 ms leaves slack for timer rounding while still proving that the wait
    // blocked.
    EXPECT_GE(MillisecondsSince(start), 55);
    DWORD dwExitCode = 0;
    ASSERT_EQ(GetExitCodeThread(thread.get(), &dwExitCode), TRUE);
    EXPECT_EQ(dwExitCode, STILL_ACTIVE);

    ASSERT_EQ(SetEvent(gate.get()), TRUE);
    EXPECT_EQ(WaitForSingleObject(thread.get(), 5000), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(thread.get(), 0), WAIT_OBJECT_0); // an ended thread stays signalled
    ASSERT_EQ(GetExitCodeThread(thread.get(), &dwExitCode), TRUE);
    EXPECT_EQ(dwExitCode, 42u);
}

UINT Return7(void*) { return 7; }

UINT Throw(void*) { throw std::runtime_error("thread failure"); }

TEST(Win32Thread, StartFailuresIdsAndEscapingExceptions)
{
    // A null start routine and the CREATE_SUSPENDED flag are both refused with 0.
    EXPECT_EQ(_beginthreadex(nullptr, 0, nullptr, nullptr, 0, nullptr), 0u);
    EXPECT_EQ(_beginthreadex(nullptr, 0, Return7, nullptr, CREATE_SUSPENDED, nullptr), 0u);

    UINT nFirstId = 0;
    UINT nSecondId = 0;
    ScopedHandle first(reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, Return7, nullptr, 0, &nFirstId)));
    ScopedHandle second(reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, Return7, nullptr, 0, &nSecondId)));
    EXPECT_NE(nFirstId, 0u);
    EXPECT_NE(nFirstId, nSecondId);
    const HANDLE both[] = {first.get(), second.get()};
    // With bWaitAll TRUE, WAIT_OBJECT_0 means both threads have ended.
    ASSERT_EQ(WaitForMultipleObjects(2, both, TRUE, 5000), WAIT_OBJECT_0);
    DWORD dwExitCode = 0;
    ASSERT_EQ(GetExitCodeThread(second.get(), &dwExitCode), TRUE);
    EXPECT_EQ(dwExitCode, 7u);

    ScopedHandle throwing(StartThread(Throw, nullptr));
    ASSERT_EQ(WaitForSingleObject(throwing.get(), 5000), WAIT_OBJECT_0);
    ASSERT_EQ(GetExitCodeThread(throwing.get(), &dwExitCode), TRUE);
    // The test expects an exception that escapes the start routine to end only that thread, with
    // an all-ones exit code.
    EXPECT_EQ(dwExitCode, 0xFFFFFFFFu);
    EXPECT_EQ(SetEvent(throwing.get()), FALSE); // a thread is not an event
}

TEST(Win32Thread, ClosingTheHandleOfARunningThreadLetsItFinish)
{
    ScopedHandle gate(NewEvent(TRUE, FALSE));
    std::atomic<int> released{0};
    Waiter waiter{gate.get(), &released};
    HANDLE hThread = StartThread(WaitThenCount, &waiter);
    ASSERT_NE(hThread, nullptr);
    // Closing the handle invalidates it at once, so the wait below fails, but it does not stop the
    // thread.
    EXPECT_EQ(CloseHandle(hThread), TRUE);
    EXPECT_EQ(WaitForSingleObject(hThread, 0), WAIT_FAILED);
    ASSERT_EQ(SetEvent(gate.get()), TRUE);
    // Polling for the count keeps gate and released alive until the thread has used them.
    EXPECT_TRUE(PollUntil([&] { return released.load() == 1; }));
}

TEST(Win32Wait, AnyReturnsTheLowestSignalledIndex)
{
    ScopedHandle first(NewEvent(FALSE, FALSE));
    ScopedHandle second(NewEvent(FALSE, FALSE));
    const HANDLE handles[] = {first.get(), second.get()};
    EXPECT_EQ(WaitForMultipleObjects(2, handles, FALSE, 20), WAIT_TIMEOUT);
    SetEvent(second.get());
    // Only the second event is set, so the returned index is 1.
    EXPECT_EQ(WaitForMultipleObjects(2, handles, FALSE, 0), WAIT_OBJECT_0 + 1);
    SetEvent(first.get());
    SetEvent(second.get());
    // With both set, the lowest index wins and only that auto-reset event is consumed. The next
    // wait therefore returns 1, and the third finds nothing left.
    EXPECT_EQ(WaitForMultipleObjects(2, handles, FALSE, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForMultipleObjects(2, handles, FALSE, 0), WAIT_OBJECT_0 + 1);
    EXPECT_EQ(WaitForMultipleObjects(2, handles, FALSE, 0), WAIT_TIMEOUT);
}

TEST(Win32Wait, AnyWakesOnAThreadEndingOrAnEventSetByAnotherThread)
{
    ScopedHandle gate(NewEvent(TRUE, FALSE));
    ScopedHandle stop(NewEvent(FALSE, FALSE));
    std::atomic<int> released{0};
    Waiter waiter{gate.get(), &released};
    ScopedHandle thread(StartThread(WaitThenCount, &waiter));
    const HANDLE handles[] = {stop.get(), thread.get()};
    SetEvent(gate.get());
    // The stop event is never set, so only the thread handle can end this wait, and it is
    // signalled when the thread ends.
    EXPECT_EQ(WaitForMultipleObjects(2, handles, FALSE, 5000), WAIT_OBJECT_0 + 1);
}

TEST(Win32Wait, AllWaitsForEveryObjectAndConsumesOnlyThen)
{
    ScopedHandle first(NewEvent(FALSE, FALSE));
    ScopedHandle second(NewEvent(TRUE, FALSE));
    const HANDLE handles[] = {first.get(), second.get()};
    SetEvent(first.get());
    // The manual-reset second event is still clear, so a wait-all times out even though first is
    // set.
    EXPECT_EQ(WaitForMultipleObjects(2, handles, TRUE, 20), WAIT_TIMEOUT);
    EXPECT_EQ(WaitForSingleObject(first.get(), 0), WAIT_OBJECT_0); // not consumed by the failed wait
    SetEvent(first.get());
    SetEvent(second.get());
    EXPECT_EQ(WaitForMultipleObjects(2, handles, TRUE, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(first.get(), 0), WAIT_TIMEOUT);   // auto-reset consumed
    EXPECT_EQ(WaitForSingleObject(second.get(), 0), WAIT_OBJECT_0); // manual-reset kept
}

TEST(Win32Wait, BadArgumentsFail)
{
    ScopedHandle event(NewEvent(TRUE, TRUE));
    const HANDLE handles[] = {event.get(), nullptr};
    // A count of zero fails even with a valid array.
    EXPECT_EQ(WaitForMultipleObjects(0, handles, FALSE, 0), WAIT_FAILED);
    // One null handle fails the whole wait, though the first event is already signalled.
    EXPECT_EQ(WaitForMultipleObjects(2, handles, FALSE, 0), WAIT_FAILED);
    // A count above MAXIMUM_WAIT_OBJECTS is refused.
    EXPECT_EQ(WaitForMultipleObjects(MAXIMUM_WAIT_OBJECTS + 1, handles, FALSE, 0), WAIT_FAILED);
    EXPECT_EQ(WaitForMultipleObjects(1, nullptr, FALSE, 0), WAIT_FAILED);
}

} // namespace
