#pragma once
// The HTTP road of the control: constants and the watchdog's worker thread. The road itself
// (Connect's HTTP branch, StartHttpSession, the watchdog, the picture hand-over) is in
// http_stream.cpp.

#include <atomic>
#include <functional>

#include "platform/win32/synchronization.h"
#include "platform/win32/win_types.h"

inline constexpr UINT kWatchdogPeriod = 100;
// The watchdog's time-out per second of the record's time-out (80 s with the default 20 s).
inline constexpr DWORD kWatchdogTimeoutPerSecond = 4000;
// Status the watchdog reports through OnError when a reconnect failed or was skipped.
inline constexpr DWORD kWatchdogStatus = 0xF0000023u;
// The largest decoded picture the control takes (pixels); larger pictures are dropped.
inline constexpr uint64_t kMaxSourcePixels = uint64_t{8192} * 8192;

// A thread that runs one piece of work each time it is asked, so that the timer thread never
// waits for the HTTP session (whose reconnect can take the connection time-out).
class CWatchdogWorker {
public:
    CWatchdogWorker() = default;
    ~CWatchdogWorker() { Stop(); }
    CWatchdogWorker(const CWatchdogWorker&) = delete;
    CWatchdogWorker& operator=(const CWatchdogWorker&) = delete;

    // Starts the thread that runs look for each Post. False when it cannot be started.
    bool Start(std::function<void()> look);
    // Asks for one run unless one is asked for or running; never waits.
    void Post();
    // Ends the thread once the run in progress has returned, and joins it.
    void Stop();

private:
    static UINT ThreadProc(void* pWorker);
    void Run();

    std::function<void()> m_look;
    HANDLE m_hThread = nullptr;
    HANDLE m_hWake = nullptr;
    std::atomic<bool> m_bStop{false};
    // Set by Post, cleared once the run it asked for is over.
    std::atomic<bool> m_bBusy{false};
};
