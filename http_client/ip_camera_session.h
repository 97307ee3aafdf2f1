#pragma once
// The HTTP camera session: probes a stream, runs it with one receiver at a time, replaces the
// receiver when no part arrives for its time-out or when the receiver asks for it, and passes
// every part to the notification interface.
//
// Locks: m_csMain, then m_csReceiver, then m_csStatistics, then the receiver's own locks;
// m_csInfo, m_csRequest and m_csLastFrame are leaves. The timer ticks never wait for m_csMain:
// when its owner holds it, a tick is skipped. Once Stop has begun, no tick and no Reconnect
// connects again, and Stop and the destructor wait for ticks in flight.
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
#include <vector>

#include "control/ip_camera_connect_params.h"
#include "http_client/ip_camera_receive_notify.h"
#include "http_client/receive_statistics.h"
#include "platform/win32/critical_section.h"
#include "platform/win32/synchronization.h"
#include "platform/win32/win_types.h"

class CIPCameraReceive;

class CIPCameraSession
{
public:
    static constexpr UINT kTimerPeriod = 100;

    explicit CIPCameraSession(CIPCameraReceiveNotify* pNotify);
    ~CIPCameraSession();

    CIPCameraSession(const CIPCameraSession&) = delete;
    CIPCameraSession& operator=(const CIPCameraSession&) = delete;

    // Connects without timers and waits up to the record's time-out for the first JPEG picture.
    // S_OK when one of positive size was seen; the outputs are written once connected.
    HRESULT Probe(IPCameraConnectParams params, LONG* pnPictureSeen, LONG* pnWidth, LONG* pnHeight,
                  LONG* pnComponents, double* pdFrameRate, LONG* pnReserved1, LONG* pnReserved2);
    HRESULT Start(IPCameraConnectParams params);
    HRESULT Reconnect();
    void Stop();
    int32_t IsConnected();

    // For measurements: the statistics of the current receiver (including what earlier receivers
    // counted), and how many times the session replaced its receiver.
    ReceiveStatistics GetStatistics();
    int32_t GetSessionReconnects() const { return m_nSessionReconnects.load(); }

    // From the receiver.
    void RequestReconnect();
    void ClearReconnectRequest();
    void OnStreamInfo(int32_t nWidth, int32_t nHeight, int32_t nComponents);
    void OnFrame(const BYTE* pData, int32_t nSize);

    static void WatchdogTimerProc(UINT uTimerID, UINT uMsg, DWORD_PTR dwUser, DWORD_PTR dw1, DWORD_PTR dw2);
    static void RequestTimerProc(UINT uTimerID, UINT uMsg, DWORD_PTR dwUser, DWORD_PTR dw1, DWORD_PTR dw2);
    void OnWatchdogTimer();
    void OnRequestTimer();

private:
    HRESULT Connect(BOOL bStartTimers);
    void Disconnect();
    HRESULT ReconnectLocked();
    HRESULT ReconnectFromTick();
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
    // Timers killed since the last wait for their callbacks (guarded by m_csMain).
    std::vector<UINT> m_killedTimers;
};
