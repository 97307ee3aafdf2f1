/*
 * Runs an HTTP camera stream through one CIPCameraReceive at a time. Probe and Start store the
 * connection record and call Connect, which builds and starts a receiver and only then publishes
 * it under m_csReceiver; Disconnect takes it back out, stops it and keeps its statistics for the
 * next receiver. Two periodic multimedia timers only decide: the watchdog wakes the worker when no
 * part arrived within m_dwTimeout, and the request timer wakes it when the receiver asked for a
 * replacement. The worker's ReconnectIfDue then replaces the receiver under m_csMain, which
 * serialises every connect and disconnect. Timer callbacks and the receiver's calls into the
 * session take only the small per-field sections, never m_csMain.
 */
#include "http_client/ip_camera_session.h"

#include <new>

#include "http_client/connect_timeout.h"
#include "http_client/ip_camera_receive.h"
#include "http_client/multipart_parser.h"
#include "platform/win32/multimedia_timer.h"
#include "platform/win32/winsock.h"

namespace {

// Killed timers whose callbacks nobody has waited for yet; older ones ended long ago.
constexpr size_t kKilledTimersKept = 8;

} // namespace

CIPCameraSession::CIPCameraSession(CIPCameraReceiveNotify* pNotify, HANDLE hOwnerStopEvent) : m_pNotify(pNotify)
{
    InitializeCriticalSection(&m_csMain);
    InitializeCriticalSection(&m_csReceiver);
    InitializeCriticalSection(&m_csInfo);
    InitializeCriticalSection(&m_csRequest);
    InitializeCriticalSection(&m_csLastFrame);
    InitializeCriticalSection(&m_csStatistics);
    // Manual reset and initially unsignalled: once SignalStop sets it, every wait on it returns
    // until ClearStop resets it.
    m_hStopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Null handles are skipped, so m_stopEvents holds zero to two events; a failed CreateEventW
    // leaves only the owner's event.
    for (HANDLE hEvent : {m_hStopEvent, hOwnerStopEvent})
        if (hEvent != nullptr)
            m_stopEvents[m_nStopEvents++] = hEvent;
}

CIPCameraSession::~CIPCameraSession()
{
    // Stop is signalled before m_csMain is taken, so an attempt that holds that lock ends early;
    // the worker and the killed timers are waited for before the critical sections they use are
    // deleted.
    SignalStop();
    try {
        CCriticalSectionGuard guard(m_csMain);
        Disconnect();
    } catch (...) {
    }
    m_worker.Stop();
    WaitForKilledTimers();
    WipeCredentials(m_params);
    if (m_hStopEvent != nullptr)
        CloseHandle(m_hStopEvent);
    DeleteCriticalSection(&m_csStatistics);
    DeleteCriticalSection(&m_csLastFrame);
    DeleteCriticalSection(&m_csRequest);
    DeleteCriticalSection(&m_csInfo);
    DeleteCriticalSection(&m_csReceiver);
    DeleteCriticalSection(&m_csMain);
}

void CIPCameraSession::WaitForKilledTimers()
{
    // The list is taken out under m_csMain, where KillTimers fills it, and the waits run with no
    // lock held; ids killed after the swap stay for the next wait.
    std::vector<UINT> killed;
    {
        CCriticalSectionGuard guard(m_csMain);
        killed.swap(m_killedTimers);
    }
    for (UINT uTimer : killed)
        WaitForTimerCallback(uTimer);
}

void CIPCameraSession::ResetStreamInfo()
{
    CCriticalSectionGuard guard(m_csInfo);
    // -1 means nothing seen yet; Probe reads m_nPictureSeen == -1 as "no picture arrived".
    m_nPictureSeen = -1;
    m_nWidth = -1;
    m_nHeight = -1;
    m_nComponents = -1;
    m_nReserved1 = -1;
    m_nReserved2 = -1;
    m_dFrameRate = 0.0;
}

HRESULT CIPCameraSession::Probe(IPCameraConnectParams params, LONG* pnPictureSeen, LONG* pnWidth, LONG* pnHeight,
                                LONG* pnComponents, double* pdFrameRate, LONG* pnReserved1, LONG* pnReserved2)
{
    HRESULT hr = E_FAIL;
    {
        CCriticalSectionGuard guard(m_csMain);
        // Only an idle session can probe; the caller's copy of the credentials is wiped on both
        // paths.
        if (IsConnected() != 0 || m_pReceiver != nullptr) {
            WipeCredentials(params);
            return E_UNEXPECTED;
        }
        ClearStop();
        m_params = params;
        WipeCredentials(params);
        m_dwTimeout.store(TimeoutMilliseconds(m_params.nTimeout, 1000));
        // An auto-reset event that OnStreamInfo sets at a picture and OnReceiverFailed sets while
        // m_bProbing is 1; it is published before Connect so that neither signal can come too
        // early.
        const HANDLE hEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        m_hFirstFrameEvent.store(hEvent);
        m_bProbing.store(1);
        try {
            // FALSE starts no timers and no worker, so nothing replaces the receiver during the
            // probe.
            hr = Connect(FALSE);
        } catch (...) {
            hr = E_FAIL;
        }
        if (hr == S_OK) {
            // The wait ends at the first picture, a failure, a stop event or the time-out; its
            // result is ignored because the outcome is read from the stream info.
            HANDLE waits[1 + kMaxStopEvents] = {};
            DWORD nWaits = 0;
            if (hEvent != nullptr)
                waits[nWaits++] = hEvent;
            for (HANDLE hStop : StopEvents())
                waits[nWaits++] = hStop;
            if (nWaits > 0)
                WaitForMultipleObjects(nWaits, waits, FALSE, m_dwTimeout.load());
            else
                Sleep(m_dwTimeout.load());
            CCriticalSectionGuard info(m_csInfo);
            if (pnPictureSeen != nullptr)
                *pnPictureSeen = m_nPictureSeen;
            if (pnWidth != nullptr)
                *pnWidth = m_nWidth;
            if (pnHeight != nullptr)
                *pnHeight = m_nHeight;
            if (pnComponents != nullptr)
                *pnComponents = m_nComponents;
            if (pdFrameRate != nullptr)
                *pdFrameRate = m_dFrameRate;
            if (pnReserved1 != nullptr)
                *pnReserved1 = m_nReserved1;
            if (pnReserved2 != nullptr)
                *pnReserved2 = m_nReserved2;
            // A success needs a picture and positive dimensions: OnStreamInfo(640, 480, 3) gives
            // S_OK, while a time-out with nothing seen leaves -1 and gives E_FAIL.
            hr = (m_nPictureSeen == -1 || m_nWidth <= 0 || m_nHeight <= 0) ? E_FAIL : S_OK;
        }
        try {
            // The probe's receiver is always dropped, even after a success; Disconnect also resets
            // the stream info, which has already been copied out.
            Disconnect();
        } catch (...) {
        }
        // The handle is unpublished before it is closed.
        m_hFirstFrameEvent.store(nullptr);
        if (hEvent != nullptr)
            CloseHandle(hEvent);
        m_bProbing.store(0);
        CCriticalSectionGuard statistics(m_csStatistics);
        // The counts gathered by the probe are discarded, so a later Start begins from zero.
        m_statistics = ReceiveStatistics{};
    }
    WaitForKilledTimers();
    return hr;
}

HRESULT CIPCameraSession::Start(IPCameraConnectParams params, BOOL bConnectOnWorker)
{
    CCriticalSectionGuard guard(m_csMain);
    ClearStop();
    m_bFirstConnectPending.store(0);
    m_bReconnecting.store(0);
    // Unlike Probe, Start on a running session replaces its receiver instead of refusing.
    if (IsConnected() != 0 || m_pReceiver != nullptr) {
        try {
            Disconnect();
        } catch (...) {
        }
    }
    m_params = params;
    WipeCredentials(params);
    m_dwTimeout.store(TimeoutMilliseconds(m_params.nTimeout, 2000));
    if (bConnectOnWorker) {
        // Both flags are raised before the worker runs, so HasGivenUp answers false and Reconnect
        // returns S_OK at once until ReconnectIfDue has made the first attempt.
        m_bReconnecting.store(1);
        m_bFirstConnectPending.store(1);
        if (!m_worker.Start(&CIPCameraSession::WorkerAction, this)) {
            m_bFirstConnectPending.store(0);
            m_bReconnecting.store(0);
            return E_FAIL;
        }
        // The wake lets the worker run ReconnectIfDue, which takes the pending first attempt.
        m_worker.Wake();
        return S_OK;
    }
    try {
        // TRUE starts both timers and the worker. If this fails, the session holds no receiver,
        // which counts as giving up.
        return Connect(TRUE);
    } catch (...) {
        return E_FAIL;
    }
}

void CIPCameraSession::WorkerAction(void* pSession) { static_cast<CIPCameraSession*>(pSession)->ReconnectIfDue(); }

void CIPCameraSession::SignalStop()
{
    // The flag stops new attempts and hand-overs in ReconnectLocked, ReconnectIfDue, the timer
    // handlers and OnFrame; the event ends waits that are already blocked.
    m_bStopping.store(1);
    if (m_hStopEvent != nullptr)
        SetEvent(m_hStopEvent);
}

void CIPCameraSession::ClearStop()
{
    m_bStopping.store(0);
    if (m_hStopEvent != nullptr)
        ResetEvent(m_hStopEvent);
}

// The receiver connects without m_csReceiver held, so that IsConnected answers meanwhile; it is
// published once it runs.
HRESULT CIPCameraSession::Connect(BOOL bStartTimers)
{
    // A request made by the previous receiver must not replace the new one.
    ClearReconnectRequest();
    HRESULT hrReceiver = E_FAIL;
    CIPCameraReceive* pReceiver = nullptr;
    try {
        // The constructor reports its own result through hrReceiver; an exception from new is
        // reported as out of memory.
        pReceiver = new CIPCameraReceive(m_params, this, &hrReceiver);
    } catch (...) {
        return E_OUTOFMEMORY;
    }
    BOOL bStarted = FALSE;
    if (hrReceiver == S_OK) {
        {
            CCriticalSectionGuard statistics(m_csStatistics);
            // The new receiver carries on the counts of earlier receivers, which Disconnect copied
            // into m_statistics.
            pReceiver->SetStatistics(m_statistics);
        }
        try {
            bStarted = pReceiver->Start(bStartTimers);
        } catch (...) {
            bStarted = FALSE;
        }
        // Recorded for every receiver that was built, whether it started or not; only WSAETIMEDOUT
        // counts as a time-out.
        m_bConnectTimedOut.store(pReceiver->LastConnectResult() == WSAETIMEDOUT ? 1 : 0);
    }
    if (bStarted) {
        {
            CCriticalSectionGuard lastFrame(m_csLastFrame);
            // The silence clock restarts at connection, so the watchdog does not act on the time
            // left by the previous receiver.
            m_dwLastFrameTime = timeGetTime();
        }
        if (bStartTimers) {
            // A timer that is still set is kept rather than started a second time.
            if (m_uWatchdogTimer == 0)
                m_uWatchdogTimer = timeSetEvent(kTimerPeriod, kTimerPeriod, &CIPCameraSession::WatchdogTimerProc,
                                                reinterpret_cast<DWORD_PTR>(this), TIME_PERIODIC);
            if (m_uRequestTimer == 0)
                m_uRequestTimer = timeSetEvent(kTimerPeriod, kTimerPeriod, &CIPCameraSession::RequestTimerProc,
                                               reinterpret_cast<DWORD_PTR>(this), TIME_PERIODIC);
            // A session with timers needs both timers and the worker; if any of them is missing,
            // both timers are killed and the receiver is dropped instead of running unsupervised.
            const bool bReady = m_uWatchdogTimer != 0 && m_uRequestTimer != 0 &&
                                m_worker.Start(&CIPCameraSession::WorkerAction, this);
            if (!bReady) {
                KillTimers();
                bStarted = FALSE;
            }
        }
    }
    if (bStarted) {
        CCriticalSectionGuard guard(m_csReceiver);
        // It is published only once it runs, so IsConnected and HasGivenUp never see a
        // half-started receiver.
        m_pReceiver = pReceiver;
        return S_OK;
    }
    try {
        // Stop is called before delete even when the receiver failed to construct.
        pReceiver->Stop();
    } catch (...) {
    }
    delete pReceiver;
    return E_FAIL;
}

void CIPCameraSession::KillTimers()
{
    // Every caller holds m_csMain, which guards m_killedTimers. Each killed id is remembered so
    // that its callback can be waited for later; once eight are stored, the oldest is dropped for
    // each new one, so two kills on a full list drop the two oldest.
    for (UINT* pTimer : {&m_uWatchdogTimer, &m_uRequestTimer}) {
        if (*pTimer == 0)
            continue;
        timeKillEvent(*pTimer);
        if (m_killedTimers.size() >= kKilledTimersKept)
            m_killedTimers.erase(m_killedTimers.begin());
        m_killedTimers.push_back(*pTimer);
        *pTimer = 0;
    }
}

void CIPCameraSession::Disconnect()
{
    CIPCameraReceive* pReceiver = nullptr;
    {
        // The pointer is emptied under m_csReceiver, so IsConnected and GetStatistics stop using
        // the receiver before it is stopped and deleted outside that lock.
        CCriticalSectionGuard guard(m_csReceiver);
        pReceiver = m_pReceiver;
        m_pReceiver = nullptr;
    }
    if (pReceiver == nullptr)
        return;
    KillTimers();
    try {
        pReceiver->Stop();
    } catch (...) {
    }
    {
        CCriticalSectionGuard statistics(m_csStatistics);
        // The counts are read after Stop, so the final numbers go on to the next receiver.
        m_statistics = pReceiver->GetStatistics();
    }
    delete pReceiver;
    ResetStreamInfo();
    ClearReconnectRequest();
}

HRESULT CIPCameraSession::ReconnectLocked()
{
    // Callers hold m_csMain.
    if (m_bStopping.load() != 0)
        return E_UNEXPECTED;
    // Raised before Disconnect empties m_pReceiver, so HasGivenUp does not mistake the gap for
    // giving up; it is lowered whether or not Connect succeeds.
    m_bReconnecting.store(1);
    m_nSessionReconnects.fetch_add(1);
    try {
        Disconnect();
    } catch (...) {
    }
    {
        CCriticalSectionGuard statistics(m_csStatistics);
        // Added after Disconnect has saved the old receiver's counts, so Connect passes the
        // increment on to the new receiver.
        m_statistics.nReconnects += 1;
    }
    HRESULT hr = E_FAIL;
    try {
        hr = Connect(TRUE);
    } catch (...) {
        hr = E_FAIL;
    }
    m_bReconnecting.store(0);
    return hr;
}

HRESULT CIPCameraSession::Reconnect()
{
    // The unlocked check lets a concurrent caller return S_OK instead of queueing behind m_csMain
    // for a second attempt.
    if (m_bReconnecting.load() != 0)
        return S_OK;
    CCriticalSectionGuard guard(m_csMain);
    return ReconnectLocked();
}

void CIPCameraSession::Stop()
{
    // Signalled before the lock so that an attempt holding m_csMain ends at once. The worker is
    // stopped only after m_csMain is released, because ReconnectIfDue on the worker takes that
    // lock.
    SignalStop();
    {
        CCriticalSectionGuard guard(m_csMain);
        try {
            Disconnect();
        } catch (...) {
        }
        CCriticalSectionGuard statistics(m_csStatistics);
        m_statistics = ReceiveStatistics{};
    }
    m_worker.Stop();
    WaitForKilledTimers();
}

int32_t CIPCameraSession::IsConnected()
{
    // Holding m_csReceiver keeps Disconnect from deleting the receiver during the call.
    CCriticalSectionGuard guard(m_csReceiver);
    return m_pReceiver == nullptr ? 0 : m_pReceiver->IsConnected();
}

bool CIPCameraSession::HasGivenUp()
{
    // A replacement empties m_pReceiver before it connects; the flag is read on both sides of the
    // pointer so that a replacement under way is never taken for giving up.
    if (m_bReconnecting.load() != 0)
        return false;
    {
        CCriticalSectionGuard guard(m_csReceiver);
        if (m_pReceiver != nullptr)
            return false;
    }
    return m_bReconnecting.load() == 0;
}

ReceiveStatistics CIPCameraSession::GetStatistics()
{
    // m_csReceiver is held across the call, so the receiver cannot be deleted meanwhile; with no
    // receiver, the counts that Disconnect saved are returned.
    CCriticalSectionGuard guard(m_csReceiver);
    if (m_pReceiver != nullptr)
        return m_pReceiver->GetStatistics();
    CCriticalSectionGuard statistics(m_csStatistics);
    return m_statistics;
}

void CIPCameraSession::RequestReconnect()
{
    CCriticalSectionGuard guard(m_csRequest);
    m_bReconnectRequested = 1;
}

void CIPCameraSession::ClearReconnectRequest()
{
    CCriticalSectionGuard guard(m_csRequest);
    m_bReconnectRequested = 0;
}

void CIPCameraSession::WatchdogTimerProc(UINT, UINT, DWORD_PTR dwUser, DWORD_PTR, DWORD_PTR)
{
    // dwUser is the session pointer given to timeSetEvent; no exception may leave the callback.
    if (dwUser == 0)
        return;
    try {
        reinterpret_cast<CIPCameraSession*>(dwUser)->OnWatchdogTimer();
    } catch (...) {
    }
}

void CIPCameraSession::RequestTimerProc(UINT, UINT, DWORD_PTR dwUser, DWORD_PTR, DWORD_PTR)
{
    if (dwUser == 0)
        return;
    try {
        reinterpret_cast<CIPCameraSession*>(dwUser)->OnRequestTimer();
    } catch (...) {
    }
}

bool CIPCameraSession::SilenceExceedsTimeout()
{
    DWORD dwLast = 0;
    {
        CCriticalSectionGuard guard(m_csLastFrame);
        dwLast = m_dwLastFrameTime;
    }
    // Unsigned subtraction stays correct across the wrap of timeGetTime: a last time of 0xFFFFFF00
    // and a current time of 0x00000100 give 0x200, which is 512 ms.
    return timeGetTime() - dwLast > m_dwTimeout.load();
}

// The ticks only decide; the worker replaces the receiver.
void CIPCameraSession::OnWatchdogTimer()
{
    if (m_bStopping.load() == 0 && SilenceExceedsTimeout())
        m_worker.Wake();
}

void CIPCameraSession::OnRequestTimer()
{
    if (m_bStopping.load() != 0)
        return;
    // The flag is only read here; Connect and Disconnect clear it.
    CCriticalSectionGuard guard(m_csRequest);
    if (m_bReconnectRequested != 0)
        m_worker.Wake();
}

void CIPCameraSession::ReconnectIfDue()
{
    if (m_bStopping.load() != 0)
        return;
    // exchange takes the pending first attempt exactly once, even if the worker is woken again
    // meanwhile.
    if (m_bFirstConnectPending.exchange(0) != 0) {
        {
            CCriticalSectionGuard guard(m_csMain);
            try {
                // Checked again under the lock, since Stop may have begun while this call waited
                // for it.
                if (m_bStopping.load() == 0)
                    Connect(TRUE);
            } catch (...) {
            }
        }
        // Start raised this flag; once it is lowered, a failed first attempt counts as giving up.
        m_bReconnecting.store(0);
        return;
    }
    bool bRequested = false;
    {
        CCriticalSectionGuard guard(m_csRequest);
        bRequested = m_bReconnectRequested != 0;
    }
    // A wake may be stale, so the silence is measured again.
    if (!bRequested && !SilenceExceedsTimeout())
        return;
    if (Reconnect() == S_OK && bRequested)
        ClearReconnectRequest();
}

void CIPCameraSession::OnStreamInfo(int32_t nWidth, int32_t nHeight, int32_t nComponents)
{
    {
        CCriticalSectionGuard guard(m_csInfo);
        // Every call resets the frame rate to 0 and marks a picture as seen; the event wakes a
        // waiting Probe.
        m_dFrameRate = 0.0;
        m_nWidth = nWidth;
        m_nHeight = nHeight;
        m_nPictureSeen = 1;
        m_nComponents = nComponents;
    }
    const HANDLE hEvent = m_hFirstFrameEvent.load();
    if (hEvent != nullptr)
        SetEvent(hEvent);
    CCriticalSectionGuard guard(m_csLastFrame);
    m_dwLastFrameTime = timeGetTime();
}

void CIPCameraSession::OnReceiverFailed()
{
    const HANDLE hEvent = m_hFirstFrameEvent.load();
    // Only a probe is woken; a started session is supervised by its timers.
    if (m_bProbing.load() != 0 && hEvent != nullptr)
        SetEvent(hEvent);
}

void CIPCameraSession::OnFrame(const BYTE* pData, int32_t nSize)
{
    {
        CCriticalSectionGuard guard(m_csLastFrame);
        // The silence clock restarts for every part, even while probing or stopping.
        m_dwLastFrameTime = timeGetTime();
    }
    CIPCameraReceiveNotify* const pNotify = m_pNotify;
    if (pNotify == nullptr || pData == nullptr || nSize <= 0 || m_bProbing.load() != 0 || m_bStopping.load() != 0)
        return;
    // The local shared_ptr keeps the mutex alive if the session is freed during the call.
    const std::shared_ptr<std::mutex> pGate = m_pNotifyGate;
    // From here on the session may be stopped and freed before the call returns.
    CIPCameraReceive::MarkNotifyCall();
    try {
        // The gate serialises notification calls, so a new receiver's hand-over waits for a call
        // that is still running.
        std::lock_guard<std::mutex> gate(*pGate);
        pNotify->OnFrameReceived(pData, nSize, kPartJpeg);
    } catch (...) {
    }
}
