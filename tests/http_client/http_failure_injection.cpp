/*
 * Intercepts thread creation, multimedia timers and the client's timed connect so that tests can
 * make them fail and can see what is still running. Each interposer counts the call, checks under
 * g_mutex whether a fault is armed, and otherwise passes the call to the platform library's
 * definition, found through dlsym. Threads are started through CountedThread so that the live
 * count falls when their routine ends. Periodic timers are recorded while they live. The
 * failure_injection functions arm and disarm faults and read these counts.
 */
#include "tests/http_client/http_failure_injection.h"

#include <dlfcn.h>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <new>
#include <set>

#include "platform/win32/winsock.h"

namespace {

std::mutex g_mutex;
// -1 means disarmed; 0 fails the next creation; a positive value counts down once per creation
// that passes. With FailThread(1), the first creation goes through and leaves 0, and the second
// fails and resets the value to -1.
int g_nThreadSkip = -1;
LPTIMECALLBACK g_pFailingTimer = nullptr;
bool g_bThrowFromConnect = false;
int g_nInjected = 0;
THREAD_START_ROUTINE g_pLastFailedThread = nullptr;
std::set<UINT> g_liveTimers;
std::atomic<int> g_nThreadCalls{0};
std::atomic<int> g_nTimerCalls{0};
std::atomic<int> g_nConnectCalls{0};
std::atomic<int> g_nLiveThreads{0};

// The platform library's definition of a function this executable overrides.
template <typename Function>
Function Next(const char* pMangledName)
{
    // RTLD_NEXT skips this executable's own definition. Without a library definition there is
    // nothing to forward to, so the process aborts.
    void* const pSymbol = dlsym(RTLD_NEXT, pMangledName);
    if (pSymbol == nullptr)
        std::abort();
    return reinterpret_cast<Function>(pSymbol);
}

struct ThreadStart {
    THREAD_START_ROUTINE pRoutine;
    void* pArgument;
};

// Runs on the new thread and takes ownership of the ThreadStart. Leave's destructor lowers the
// live count whether the routine returns or throws.
UINT CountedThread(void* pArgument)
{
    const std::unique_ptr<ThreadStart> start(static_cast<ThreadStart*>(pArgument));
    struct Leave {
        ~Leave() { g_nLiveThreads.fetch_sub(1); }
    } leave;
    return start->pRoutine(start->pArgument);
}

} // namespace

uintptr_t _beginthreadex(void* pSecurity, UINT nStackSize, THREAD_START_ROUTINE pStartAddress, void* pArgList,
                         UINT nInitFlag, UINT* pThreadId)
{
    using Function = uintptr_t (*)(void*, UINT, THREAD_START_ROUTINE, void*, UINT, UINT*);
    // Static, so the symbol is looked up only on the first call.
    static const Function next = Next<Function>("_Z14_beginthreadexPvjPFjS_ES_jPj");
    g_nThreadCalls.fetch_add(1);
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_nThreadSkip == 0) {
            g_nThreadSkip = -1;
            g_pLastFailedThread = pStartAddress;
            ++g_nInjected;
            // The platform is never called, so no thread exists and no live count was added.
            return 0;
        }
        if (g_nThreadSkip > 0)
            --g_nThreadSkip;
    }
    auto start = std::make_unique<ThreadStart>(ThreadStart{pStartAddress, pArgList});
    // Counted before the thread exists, so a routine that ends at once cannot lower the count
    // before it was raised.
    g_nLiveThreads.fetch_add(1);
    const uintptr_t hThread = next(pSecurity, nStackSize, &CountedThread, start.get(), nInitFlag, pThreadId);
    // On failure the unique_ptr frees the ThreadStart. On success, ownership passes to
    // CountedThread.
    if (hThread == 0)
        g_nLiveThreads.fetch_sub(1);
    else
        start.release();
    return hThread;
}

MMRESULT timeSetEvent(UINT uDelay, UINT uResolution, LPTIMECALLBACK lpTimeProc, DWORD_PTR dwUser, UINT fuEvent)
{
    using Function = MMRESULT (*)(UINT, UINT, LPTIMECALLBACK, DWORD_PTR, UINT);
    static const Function next = Next<Function>("_Z12timeSetEventjjPFvjjmmmEmj");
    g_nTimerCalls.fetch_add(1);
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        // A null callback never matches, even while g_pFailingTimer is disarmed and null.
        if (lpTimeProc != nullptr && lpTimeProc == g_pFailingTimer) {
            ++g_nInjected;
            return 0;
        }
    }
    // No lock of ours is held while the platform runs: a callback may kill timers meanwhile.
    const MMRESULT uTimer = next(uDelay, uResolution, lpTimeProc, dwUser, fuEvent);
    // One-shot timers are not tracked, so LiveTimers counts only periodic ones.
    if (uTimer != 0 && (fuEvent & TIME_PERIODIC) != 0) {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_liveTimers.insert(uTimer);
    }
    return uTimer;
}

MMRESULT timeKillEvent(UINT uTimerID)
{
    using Function = MMRESULT (*)(UINT);
    static const Function next = Next<Function>("_Z13timeKillEventj");
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        g_liveTimers.erase(uTimerID);
    }
    return next(uTimerID);
}

namespace winsock {

INT ConnectWithTimeout(SOCKET s, const sockaddr* name, INT namelen, DWORD dwTimeoutMs, DWORD nStopEvents,
                       const HANDLE* phStopEvents)
{
    using Function = INT (*)(SOCKET, const sockaddr*, INT, DWORD, DWORD, const HANDLE*);
    static const Function next = Next<Function>("_ZN7winsock18ConnectWithTimeoutEmPK8sockaddrijjPKPv");
    g_nConnectCalls.fetch_add(1);
    {
        std::lock_guard<std::mutex> lock(g_mutex);
        if (g_bThrowFromConnect) {
            // Cleared before throwing, so only one connection attempt throws per arming.
            g_bThrowFromConnect = false;
            ++g_nInjected;
            throw std::bad_alloc();
        }
    }
    return next(s, name, namelen, dwTimeoutMs, nStopEvents, phStopEvents);
}

} // namespace winsock

namespace failure_injection {

void FailThread(int nSkip)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_nThreadSkip = nSkip;
}

void FailTimers(LPTIMECALLBACK pCallback)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_pFailingTimer = pCallback;
}

void ThrowFromConnect()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_bThrowFromConnect = true;
}

void Disarm()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_nThreadSkip = -1;
    g_pFailingTimer = nullptr;
    g_bThrowFromConnect = false;
    // Call counts and live counts are not reset here, only the faults and what records them.
    g_nInjected = 0;
    g_pLastFailedThread = nullptr;
}

int Injected()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_nInjected;
}

THREAD_START_ROUTINE LastFailedThread()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_pLastFailedThread;
}

int ThreadCalls() { return g_nThreadCalls.load(); }
int TimerCalls() { return g_nTimerCalls.load(); }
int ConnectCalls() { return g_nConnectCalls.load(); }
int LiveThreads() { return g_nLiveThreads.load(); }

size_t LiveTimers()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    return g_liveTimers.size();
}

} // namespace failure_injection
