#pragma once
// The HTTP camera session: probes a stream, runs it with one receiver at a time, replaces the
// receiver when no part arrives for its time-out or when the receiver asks for it, and passes
// every part to the notification interface.
//
// Threads and locks of the HTTP client: http_client/README.md.
//
// Reconnect, Start and Probe block their caller for a connection attempt (up to the record's
// time-out): a caller on the timer dispatcher holds up every timer of the process meanwhile. Every
// connection attempt and the probe's wait end at once when Stop begins or the owner's stop event
// (given at construction) is signalled.
//
// A started session's receiver reconnects in place, with a back-off, while its camera is away; it
// asks the session to replace it once its time-out has passed without data. When that replacement
// (or Start, or a Reconnect from outside) cannot connect, the session holds no receiver and makes
// no attempt of its own until Reconnect is called again: it has given up.
//
// A hand-over that is inside CIPCameraReceiveNotify::OnFrameReceived when Stop or a reconnection
// runs is given a grace period (CIPCameraReceive::kHandOverGrace) and is then left to finish on its
// own, so that a caller that holds a lock the notification needs does not wait for ever. Such a
// call may therefore still be running when Stop returns: the implementation re-checks its own state
// once it has its lock, and outlives its calls. No new hand-over starts once Stop has begun. Calls
// never overlap: a hand-over of a new receiver waits until the one left behind has returned.

#include <atomic>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "http_client/ip_camera_connect_params.h"
#include "http_client/ip_camera_receive_notify.h"
#include "http_client/receive_statistics.h"
#include "http_client/reconnect_worker.h"
#include "platform/win32/critical_section.h"
#include "platform/win32/synchronization.h"
#include "platform/win32/win_types.h"

class CIPCameraReceive;

class CIPCameraSession {
public:
    static constexpr UINT kTimerPeriod = 100;
    // The session's own stop event and its owner's.
    static constexpr size_t kMaxStopEvents = 2;

    // hOwnerStopEvent (may be null): a manual-reset event of the owner; while it is signalled every
    // connection attempt and the probe's wait end at once, as when Stop begins.
    explicit CIPCameraSession(CIPCameraReceiveNotify* pNotify, HANDLE hOwnerStopEvent = nullptr);
    ~CIPCameraSession();

    CIPCameraSession(const CIPCameraSession&) = delete;
    CIPCameraSession& operator=(const CIPCameraSession&) = delete;

    // Connects without timers and waits up to the record's time-out for the first JPEG picture,
    // or until the receiver has failed for good (a refusal, a reset or close, a response that is not
    // a multipart stream, an unreadable first picture). S_OK when one of positive size was seen;
    // the outputs are written once connected.
    HRESULT Probe(IPCameraConnectParams params, LONG* pnPictureSeen, LONG* pnWidth, LONG* pnHeight, LONG* pnComponents,
                  double* pdFrameRate, LONG* pnReserved1, LONG* pnReserved2);
    // With bConnectOnWorker the first connection attempt runs on the session's worker, as a
    // replacement does, and Start returns S_OK at once (E_FAIL when the worker cannot run); the
    // session counts as replacing its receiver until that attempt has ended.
    HRESULT Start(IPCameraConnectParams params, BOOL bConnectOnWorker = FALSE);
    // S_OK when a new receiver runs (or another Reconnect is already under way), else E_FAIL: the
    // session has given up.
    HRESULT Reconnect();
    void Stop();
    // Answers at once from state, also while a connection attempt is under way: 0 when the session
    // holds no receiver (never started, stopped, or given up) or its receiver is between
    // connections; otherwise the connection's state, 1 request sent, 2 data received.
    int32_t IsConnected();
    // Answers at once from state: true when the session holds no receiver and no replacement is
    // under way, so that it makes no attempt of its own until Reconnect is called. A receiver that
    // reconnects in place has not given up.
    bool HasGivenUp();
    // Whether the latest connection attempt of Probe, Start or a replacement ended at the record's
    // time-out (the camera did not answer at all).
    bool ConnectTimedOut() const { return m_bConnectTimedOut.load() != 0; }
    // The events that end a connection attempt of this session's receivers.
    std::span<const HANDLE> StopEvents() const { return {m_stopEvents, m_nStopEvents}; }

    // For measurements: the statistics of the current receiver (including what earlier receivers
    // counted), and how many times the session replaced its receiver.
    ReceiveStatistics GetStatistics();
    int32_t GetSessionReconnects() const { return m_nSessionReconnects.load(); }

    // From the receiver.
    void RequestReconnect();
    void ClearReconnectRequest();
    void OnStreamInfo(int32_t nWidth, int32_t nHeight, int32_t nComponents);
    void OnFrame(const BYTE* pData, int32_t nSize);
    // A receiver without timers has failed for good: a probe waits for nothing more.
    void OnReceiverFailed();

    static void WatchdogTimerProc(UINT uTimerID, UINT uMsg, DWORD_PTR dwUser, DWORD_PTR dw1, DWORD_PTR dw2);
    static void RequestTimerProc(UINT uTimerID, UINT uMsg, DWORD_PTR dwUser, DWORD_PTR dw1, DWORD_PTR dw2);
    void OnWatchdogTimer();
    void OnRequestTimer();

private:
    HRESULT Connect(BOOL bStartTimers);
    static void WorkerAction(void* pSession);
    // Stop begun: no attempt starts again, and an attempt or probe under way ends at once.
    void SignalStop();
    void ClearStop();
    void Disconnect();
    HRESULT ReconnectLocked();
    // On the worker: the first attempt that Start left to it, else a replacement when the receiver
    // asked for it or no part came for the time-out.
    void ReconnectIfDue();
    bool SilenceExceedsTimeout();
    void KillTimers();
    void ResetStreamInfo();
    void WaitForKilledTimers();

    CRITICAL_SECTION m_csMain;
    CRITICAL_SECTION m_csReceiver;
    CIPCameraReceive* m_pReceiver = nullptr;
    CRITICAL_SECTION m_csInfo;
    int32_t m_nPictureSeen = -1;
    int32_t m_nWidth = -1;
    int32_t m_nHeight = -1;
    int32_t m_nComponents = -1;
    int32_t m_nReserved1 = -1;
    int32_t m_nReserved2 = -1;
    double m_dFrameRate = 0.0;
    CRITICAL_SECTION m_csRequest;
    int32_t m_bReconnectRequested = 0;
    UINT m_uRequestTimer = 0;
    CRITICAL_SECTION m_csLastFrame;
    DWORD m_dwLastFrameTime = 0;
    UINT m_uWatchdogTimer = 0;
    std::atomic<DWORD> m_dwTimeout{10000};
    CIPCameraReceiveNotify* const m_pNotify;
    // Held around every call of m_pNotify; shared with calls that may outlive the session.
    const std::shared_ptr<std::mutex> m_pNotifyGate = std::make_shared<std::mutex>();
    IPCameraConnectParams m_params{};
    CRITICAL_SECTION m_csStatistics;
    ReceiveStatistics m_statistics{};
    std::atomic<HANDLE> m_hFirstFrameEvent{nullptr};
    std::atomic<int32_t> m_bProbing{0};
    std::atomic<int32_t> m_bReconnecting{0};
    std::atomic<int32_t> m_bStopping{0};
    std::atomic<int32_t> m_nSessionReconnects{0};
    std::atomic<int32_t> m_bConnectTimedOut{0};
    // Start left the first connection attempt to the worker.
    std::atomic<int32_t> m_bFirstConnectPending{0};
    // Set by Stop and the destructor (manual reset): ends a connection attempt and the probe's wait.
    HANDLE m_hStopEvent = nullptr;
    HANDLE m_stopEvents[kMaxStopEvents] = {};
    size_t m_nStopEvents = 0;
    // Timers killed since the last wait for their callbacks (guarded by m_csMain).
    std::vector<UINT> m_killedTimers;
    // Runs the replacements the timers ask for; lives from the first start to Stop.
    CReconnectWorker m_worker;
};
