/*
 * Runs the owner's action on a thread of its own each time an auto-reset event is set. Start
 * creates the thread, Wake sets the event, and Stop raises the end flag, sets the event and joins
 * the thread. Several Wakes before the thread waits again merge into one call.
 */
#include "http_client/reconnect_worker.h"

CReconnectWorker::CReconnectWorker()
{
    InitializeCriticalSection(&m_cs);
    // The event is auto-reset and starts unsignalled. If it cannot be created, Start returns
    // false.
    m_hEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
}

CReconnectWorker::~CReconnectWorker()
{
    Stop();
    if (m_hEvent != nullptr)
        CloseHandle(m_hEvent);
    DeleteCriticalSection(&m_cs);
}

bool CReconnectWorker::Start(Action pAction, void* pOwner)
{
    CCriticalSectionGuard guard(m_cs);
    if (m_hThread != nullptr)
        return true;
    if (m_hEvent == nullptr || pAction == nullptr)
        return false;
    m_pAction = pAction;
    m_pOwner = pOwner;
    m_bEnd.store(0);
    const uintptr_t hThread = _beginthreadex(nullptr, 0, &CReconnectWorker::ThreadProc, this, 0, nullptr);
    // m_hThread stays null, so a later Start can try again.
    if (hThread == 0)
        return false;
    m_hThread = reinterpret_cast<HANDLE>(hThread);
    return true;
}

void CReconnectWorker::Wake()
{
    if (m_hEvent != nullptr)
        SetEvent(m_hEvent);
}

void CReconnectWorker::Stop()
{
    HANDLE hThread = nullptr;
    {
        CCriticalSectionGuard guard(m_cs);
        hThread = m_hThread;
        m_hThread = nullptr;
        // The flag is raised before the event is set, so the woken thread returns instead of
        // running the action, and a pending Wake is dropped.
        m_bEnd.store(1);
    }
    if (hThread == nullptr)
        return;
    SetEvent(m_hEvent);
    WaitForSingleObject(hThread, INFINITE);
    CloseHandle(hThread);
}

UINT CReconnectWorker::ThreadProc(void* pWorker)
{
    static_cast<CReconnectWorker*>(pWorker)->Run();
    return 0;
}

void CReconnectWorker::Run()
{
    for (;;) {
        WaitForSingleObject(m_hEvent, INFINITE);
        if (m_bEnd.load() != 0)
            return;
        try {
            m_pAction(m_pOwner);
        } catch (...) {
        }
    }
}
