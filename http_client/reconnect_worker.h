#pragma once
// A thread that runs its owner's reconnections when the owner's timers ask for them, so that the
// blocking connects never run on the timer dispatcher, which runs every timer of the process.

#include <atomic>

#include "platform/win32/critical_section.h"
#include "platform/win32/synchronization.h"
#include "platform/win32/win_types.h"

class CReconnectWorker {
public:
    using Action = void (*)(void* pOwner);

    CReconnectWorker();
    ~CReconnectWorker();

    CReconnectWorker(const CReconnectWorker&) = delete;
    CReconnectWorker& operator=(const CReconnectWorker&) = delete;

    // Starts the thread, unless it runs: from then on every Wake leads to one call of
    // pAction(pOwner) on it. False when the thread could not be started.
    bool Start(Action pAction, void* pOwner);
    // Asks for one call; asks made before the call begins count once. Safe from any thread and
    // when no thread runs.
    void Wake();
    // Ends the thread once the call under way (a connection attempt, up to its time-out) is done.
    // Never from the action itself.
    void Stop();

    static UINT ThreadProc(void* pWorker);

private:
    void Run();

    CRITICAL_SECTION m_cs;
    HANDLE m_hThread = nullptr;
    HANDLE m_hEvent = nullptr;
    std::atomic<int32_t> m_bEnd{0};
    Action m_pAction = nullptr;
    void* m_pOwner = nullptr;
};
