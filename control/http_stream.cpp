// The HTTP road of the control: Connect's HTTP branch (address step, probe, permanent session),
// StartHttpSession, the watchdog with its worker, and the hand-over of each picture.
#include <new>

#include "control/camera_address.h"
#include "control/camera_control.h"
#include "control/watchdog_decision.h"
#include "http_client/connect_timeout.h"
#include "http_client/multipart_parser.h"
#include "platform/win32/multimedia_timer.h"

template <class Action>
auto VormelMP4IPCameraControl::UpdateWatchdogMarks(Action action)
{
    CCriticalSectionGuard watchdog(m_csWatchdog);
    WatchdogMarks marks{m_dwLastActivity, m_dwLastRestart, m_dwLastRetry, m_dwRetryDelay};
    const auto result = action(marks);
    m_dwLastActivity = marks.dwLastActivity;
    m_dwLastRestart = marks.dwLastRestart;
    m_dwLastRetry = marks.dwLastRetry;
    m_dwRetryDelay = marks.dwRetryDelay;
    return result;
}

HRESULT VormelMP4IPCameraControl::ConnectHttp(const std::u16string& strURL)
{
    const HRESULT hrAddress = ParseCameraAddress(strURL, m_connectParams);
    if (FAILED(hrAddress))
        return hrAddress;

    IPCameraConnectParams& params = m_connectParams;
    HRESULT hrProbe = E_FAIL;
    bool bProbeTimedOut = false;
    try {
        CIPCameraSession probe(this, m_hStopEvent);
        hrProbe = probe.Probe(params, &params.nStreamInfoKnown, &params.nWidth, &params.nHeight, &params.nComponents,
                              &params.dFrameRate, &params.nReserved1, &params.nReserved2);
        bProbeTimedOut = probe.ConnectTimedOut();
    } catch (...) {
        hrProbe = E_FAIL;
    }
    if (hrProbe != S_OK) {
        params.nStreamInfoKnown = params.nWidth = params.nHeight = params.nComponents = 0;
        params.nReserved1 = params.nReserved2 = 0;
        params.dFrameRate = 0.0;
    }
    // A stop from another thread ended the probe: it ends this connect too.
    if (StopPending())
        return S_OK;

    // A camera that did not answer the probe at all would hold the host for a second time-out.
    m_bFirstConnectOnWorker = bProbeTimedOut;
    const HRESULT hr = StartHttpSession();
    m_bFirstConnectOnWorker = false;
    if (hr == S_OK)
        m_nStreamState = kStreamHttp;
    return hr;
}

HRESULT VormelMP4IPCameraControl::StartHttpSession()
{
    CCriticalSectionGuard connection(m_csConnection);
    if (m_pCameraSession)
        return S_OK;
    m_dwWatchdogTimeout = TimeoutMilliseconds(m_connectParams.nTimeout, kWatchdogTimeoutPerSecond);
    try {
        m_pCameraSession = std::make_unique<CIPCameraSession>(this, m_hStopEvent);
    } catch (...) {
        return E_FAIL;
    }
    try {
        m_pCameraSession->Start(m_connectParams, m_bFirstConnectOnWorker ? TRUE : FALSE);
    } catch (...) {
    }
    // Started or not, the watchdog watches: a camera that is off now is shown once it answers.
    UpdateWatchdogMarks([](WatchdogMarks& marks) {
        marks = WatchdogMarks{};
        marks.dwLastActivity = marks.dwLastRetry = timeGetTime();
        return 0;
    });
    const auto look = [](void* pControl) { static_cast<VormelMP4IPCameraControl*>(pControl)->WatchdogLook(); };
    if (m_watchdogWorker.Start(look, this) && m_uHttpWatchdogTimer == 0)
        m_uHttpWatchdogTimer = timeSetEvent(kWatchdogPeriod, kWatchdogPeriod,
                                            &VormelMP4IPCameraControl::WatchdogTimerProc,
                                            reinterpret_cast<DWORD_PTR>(this), TIME_PERIODIC);
    return S_OK;
}

void VormelMP4IPCameraControl::StopHttp()
{
    if (const UINT uTimer = m_uHttpWatchdogTimer.exchange(0)) {
        timeKillEvent(uTimer);
        WaitForTimerCallback(uTimer);
    }
    m_watchdogWorker.Stop();
    if (!m_pCameraSession)
        return;
    try {
        m_pCameraSession->Stop();
    } catch (...) {
    }
    m_pCameraSession.reset();
}

void VormelMP4IPCameraControl::WatchdogTimerProc(UINT, UINT, DWORD_PTR dwUser, DWORD_PTR, DWORD_PTR)
{
    RunTimerCallback(dwUser, &VormelMP4IPCameraControl::OnWatchdogTick);
}

void VormelMP4IPCameraControl::OnWatchdogTick()
{
    // A connection change under way ends this watchdog anyway: skip the tick rather than wait.
    CCriticalSectionTryGuard connection(m_csConnection);
    if (!connection.Owns() || m_nStreamState.load() != kStreamHttp || !m_pCameraSession)
        return;
    if (UpdateWatchdogMarks([](WatchdogMarks& marks) { return WatchdogShouldLook(marks, timeGetTime()); }))
        m_watchdogWorker.Wake();
}

void VormelMP4IPCameraControl::WatchdogLook()
{
    // The session outlives this call: the stop ends the worker before it stops the session.
    CIPCameraSession& session = *m_pCameraSession;
    if (m_nStreamState.load() != kStreamHttp)
        return;
    const bool bGaveUp = session.HasGivenUp();
    const DWORD dwTimeout = m_dwWatchdogTimeout.load();
    const WatchdogAction action = UpdateWatchdogMarks(
        [&](WatchdogMarks& marks) { return DecideWatchdog(marks, timeGetTime(), dwTimeout, bGaveUp); });
    HRESULT hr = S_OK;
    if (action == WatchdogAction::Reconnect) {
        try {
            hr = session.Reconnect();
        } catch (...) {
            hr = E_FAIL;
        }
    }
    if (action == WatchdogAction::ReportSkipped || hr != S_OK)
        OnError(kWatchdogStatus);
}

int32_t VormelMP4IPCameraControl::OnFrameReceived(const BYTE* pData, int32_t nSize, int32_t nKind)
{
    CCallInFlight call(m_nCallsInFlight);
    if (nKind != kPartJpeg)
        return nKind - kPartJpeg;
    OnHttpFrame(pData, nSize);
    return 0;
}

void VormelMP4IPCameraControl::OnHttpFrame(const BYTE* pData, int32_t nSize)
{
    const uint32_t nConnection = m_nConnection.load();
    if (m_nStreamState.load() != kStreamHttp || pData == nullptr || nSize <= 0)
        return;
    UpdateWatchdogMarks([](WatchdogMarks& marks) {
        MarkActivity(marks, timeGetTime());
        return 0;
    });
    // The window is invalidated once the picture is rendered; asking for a paint before the decode
    // would only repaint the previous picture, a whole paint per picture for nothing.
    OnBeforeFrameLock(FrameLockSite::HttpPicture);
    CCriticalSectionGuard frame(m_csFrame);
    if (m_nStreamState.load() != kStreamHttp || m_nConnection.load() != nConnection)
        return;
    // Each picture is sized from its own header: a camera may change its picture size at any time.
    int32_t nWidth = 0;
    int32_t nHeight = 0;
    int32_t nComponents = 0;
    if (!m_jpegDecoder.GetInfo(pData, nSize, nWidth, nHeight, nComponents))
        return;
    const uint64_t nCapacity = PrepareSourceBuffer(nWidth, nHeight);
    if (nCapacity == 0)
        return;
    BYTE* pBuffer = m_pSourceBuffer.get();
    // A stop marked from here on cuts the decode short.
    m_jpegDecoder.WatchForStop(&m_nConnection, nConnection);
    if (m_jpegDecoder.Decode(pData, nSize, pBuffer, nCapacity) == CJpegDecoder::DECODE_OK)
        RenderDecodedPicture();
}
