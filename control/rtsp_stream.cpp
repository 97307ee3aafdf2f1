// The RTSP road of the control: Connect's RTSP branch, the RTSP steps of the stop, the check that
// falls back to RTP over the RTSP connection, the watchdog that connects again, and the decode
// thread.
#include <string.h>

#include <algorithm>
#include <new>

#include "control/camera_address.h"
#include "control/camera_control.h"
#include "control/watchdog_decision.h"
#include "http_client/connect_timeout.h"
#include "platform/win32/multimedia_timer.h"

namespace {

bool IsThreadHandle(HANDLE hThread) { return hThread != nullptr && hThread != INVALID_HANDLE_VALUE; }

} // namespace

HRESULT VormelMP4IPCameraControl::ConnectRtsp(const std::u16string& strURL, BOOL bTCP)
{
    const HRESULT hr = StartRtspSession(strURL, bTCP);
    if (FAILED(hr))
        return hr;
    // The watchdog connects the same address again when the session ends or falls silent: a
    // camera that is off now is shown once it answers.
    {
        CCriticalSectionGuard watchdog(m_csWatchdog);
        m_rtspWatchdogMarks = WatchdogMarks{};
        MarkActivity(m_rtspWatchdogMarks, timeGetTime());
    }
    const auto look = [](void* pControl) { static_cast<VormelMP4IPCameraControl*>(pControl)->RtspWatchdogLook(); };
    if (m_rtspWorker.Start(look, this) && m_uRtspWatchdogTimer == 0)
        m_uRtspWatchdogTimer = timeSetEvent(kWatchdogPeriod, kWatchdogPeriod,
                                            &VormelMP4IPCameraControl::RtspWatchdogTimerProc,
                                            reinterpret_cast<DWORD_PTR>(this), TIME_PERIODIC);
    m_nStreamState = kStreamRtsp;
    return S_OK;
}

HRESULT VormelMP4IPCameraControl::StartRtspSession(const std::u16string& strURL, BOOL bTCP)
{
    std::string strAddress;
    if (FAILED(PrepareRtspAddress(strURL, strAddress)))
        return E_INVALIDARG;
    // The driver's fields belong to its earlier session thread until that thread has ended.
    if (m_hRtspThreadEnding != nullptr) {
        WaitForSingleObject(m_hRtspThreadEnding, INFINITE);
        m_hRtspThreadEnding = nullptr;
    }
    const bool bStarted = StartRtspSessionParts(strAddress, bTCP);
    explicit_bzero(strAddress.data(), strAddress.size());
    if (bStarted)
        return S_OK;
    // Without one of its parts no session can run: the start fails rather than report a stream
    // that never comes. What was started ends again, and the session counts as ended, so that the
    // watchdog tries again at its next back-off step.
    StopRtspSession();
    m_rtspConnection.m_bSessionEnded = 1;
    return E_OUTOFMEMORY;
}

bool VormelMP4IPCameraControl::StartRtspSessionParts(const std::string& strAddress, BOOL bTCP)
{
    try {
        m_frameFifo.Allocate(kRtspFifoSize);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // What the session feeds is in place before it starts, so that a start that fails has not
    // spoken to the camera.
    const uint32_t nConnection = m_nConnection.load();
    m_nCheckConnection = nConnection;
    m_uRtspCheckTimer = timeSetEvent(m_dwRtspCheckDelay, kWatchdogPeriod,
                                     &VormelMP4IPCameraControl::RtspFallbackTimerProc,
                                     reinterpret_cast<DWORD_PTR>(this), TIME_ONESHOT);
    if (m_uRtspCheckTimer == 0)
        return false;
    m_nDecodeConnection = nConnection;
    m_bDecodeRunning = 1;
    m_hDecodeThread = reinterpret_cast<HANDLE>(
        _beginthreadex(nullptr, 0, &VormelMP4IPCameraControl::DecodeThreadProc, this, 0, nullptr));
    if (!IsThreadHandle(m_hDecodeThread))
        return false;
    m_rtspConnection.m_pFifo = &m_frameFifo;
    m_rtspConnection.m_bStreamUsingTCP = bTCP ? 1 : 0;
    try {
        m_rtspConnection.Connect(strAddress, std::string(), std::string());
    } catch (const std::bad_alloc&) {
        return false;
    }
    return IsThreadHandle(reinterpret_cast<HANDLE>(m_rtspConnection.m_hThread));
}

void VormelMP4IPCameraControl::StopRtsp()
{
    if (const UINT uTimer = m_uRtspWatchdogTimer.exchange(0)) {
        timeKillEvent(uTimer);
        WaitForTimerCallback(uTimer);
    }
    m_rtspWorker.Stop();
    StopRtspSession();
}

void VormelMP4IPCameraControl::StopRtspSession()
{
    KillRtspCheck();
    m_rtspConnection.RequestStop();
    const HANDLE hSessionThread = reinterpret_cast<HANDLE>(m_rtspConnection.m_hThread);
    if (IsThreadHandle(hSessionThread)) {
        if (WaitForSingleObject(hSessionThread, kRtspThreadWait) != WAIT_OBJECT_0)
            m_hRtspThreadEnding = hSessionThread;
        m_rtspConnection.m_hThread = reinterpret_cast<uintptr_t>(INVALID_HANDLE_VALUE);
    }
    m_rtspConnection.m_bPlaying = 0;
    m_rtspConnection.m_bPacketsArrived = 0;
    m_frameFifo.m_bAbort = true;
    m_bDecodeRunning = 0;
    if (IsThreadHandle(m_hDecodeThread)) {
        WaitForSingleObject(m_hDecodeThread, INFINITE);
        CloseHandle(m_hDecodeThread);
        m_hDecodeThread = INVALID_HANDLE_VALUE;
    }
    m_videoDecoder.Close();
    m_frameFifo.Reset();
    m_frameFifo.Free();
}

void VormelMP4IPCameraControl::KillRtspCheck()
{
    // A check that found the connection busy may arm its retry while we wait for it; the retry
    // finds the connection number changed and arms nothing more.
    for (;;) {
        UINT uTimer = m_uRtspCheckTimer.exchange(0);
        if (uTimer == 0)
            uTimer = m_uRtspCheckRetry.exchange(0);
        if (uTimer == 0)
            return;
        timeKillEvent(uTimer);
        WaitForTimerCallback(uTimer);
    }
}

void VormelMP4IPCameraControl::RtspFallbackTimerProc(UINT, UINT, DWORD_PTR dwUser, DWORD_PTR, DWORD_PTR)
{
    RunTimerCallback(dwUser, &VormelMP4IPCameraControl::OnRtspCheck);
}

void VormelMP4IPCameraControl::OnRtspCheck()
{
    const uint32_t nConnection = m_nCheckConnection.load();
    CCriticalSectionTryGuard connection(m_csConnection);
    if (!connection.Owns()) {
        // Whoever holds the connection either ends this connection (and kills the retry) or lets
        // it go again shortly.
        if (m_nConnection.load() == nConnection)
            m_uRtspCheckRetry = timeSetEvent(kRtspCheckRetry, kWatchdogPeriod,
                                             &VormelMP4IPCameraControl::RtspFallbackTimerProc,
                                             reinterpret_cast<DWORD_PTR>(this), TIME_ONESHOT);
        return;
    }
    if (m_nConnection.load() != nConnection || m_nStreamState.load() != kStreamRtsp)
        return;
    if (m_rtspConnection.m_bPlaying.load() == 0 || m_rtspConnection.m_bPacketsArrived.load() != 0)
        return;
    Disconnect();
    if (!m_strURL.empty())
        Connect(m_strURL, TRUE);
}

void VormelMP4IPCameraControl::RtspWatchdogTimerProc(UINT, UINT, DWORD_PTR dwUser, DWORD_PTR, DWORD_PTR)
{
    RunTimerCallback(dwUser, &VormelMP4IPCameraControl::OnRtspWatchdogTick);
}

void VormelMP4IPCameraControl::OnRtspWatchdogTick()
{
    if (m_nStreamState.load() != kStreamRtsp)
        return;
    bool bLook = m_rtspConnection.m_bSessionEnded.load() != 0 || m_rtspConnection.m_bConnectionLost.load() != 0;
    if (!bLook) {
        CCriticalSectionGuard watchdog(m_csWatchdog);
        bLook = WatchdogShouldLook(m_rtspWatchdogMarks, timeGetTime());
    }
    if (bLook)
        m_rtspWorker.Wake();
}

void VormelMP4IPCameraControl::RtspWatchdogLook()
{
    // The stop holds the connection while it ends this worker: a busy connection is left to the
    // next tick.
    CCriticalSectionTryGuard connection(m_csConnection);
    if (!connection.Owns() || m_nStreamState.load() != kStreamRtsp || m_strURL.empty())
        return;
    const RtspSessionView session{m_rtspConnection.m_bSessionEnded.load() != 0,
                                  m_rtspConnection.m_bConnectionLost.load() != 0};
    const DWORD dwTimeout = TimeoutMilliseconds(m_connectParams.nTimeout, 1000);
    WatchdogAction action = WatchdogAction::None;
    {
        CCriticalSectionGuard watchdog(m_csWatchdog);
        action = DecideRtspWatchdog(m_rtspWatchdogMarks, timeGetTime(), dwTimeout, session);
    }
    if (action != WatchdogAction::Reconnect)
        return;
    // The last picture stays in the window while the same address is connected again, first over
    // UDP as put_URL does. A start that fails leaves the session ended, and the next back-off step
    // tries again.
    StopRtspSession();
    StartRtspSession(m_strURL, FALSE);
}

UINT VormelMP4IPCameraControl::DecodeThreadProc(void* pControl)
{
    return static_cast<VormelMP4IPCameraControl*>(pControl)->RunDecodeThread();
}

UINT VormelMP4IPCameraControl::RunDecodeThread()
{
    const uint32_t nConnection = m_nDecodeConnection.load();
    {
        CCriticalSectionGuard frame(m_csFrame);
        if (m_nConnection.load() == nConnection)
            m_nSourceWidth = m_nSourceHeight = 0;
    }
    const std::unique_ptr<uint8_t[]> pUnit(new (std::nothrow) uint8_t[kUnitBufferSize]);
    if (!pUnit)
        return 0;
    while (m_bDecodeRunning.load() != 0) {
        bool bTaken = false;
        try {
            bTaken = DecodeOneUnit(pUnit.get(), nConnection);
        } catch (...) {
            // The unit is dropped; the next turn goes on.
        }
        if (!bTaken)
            m_frameFifo.WaitForFrame(kUnitWait);
    }
    return 0;
}

bool VormelMP4IPCameraControl::DecodeOneUnit(uint8_t* pUnit, uint32_t nConnection)
{
    uint32_t nLength = kUnitBufferSize;
    const bool bIsH264 = m_frameFifo.m_bIsH264.load();
    if (!(bIsH264 ? m_frameFifo.GetH264Frame(pUnit, nLength) : m_frameFifo.GetMpeg4Frame(pUnit, nLength)))
        return false;
    {
        CCriticalSectionGuard watchdog(m_csWatchdog);
        MarkActivity(m_rtspWatchdogMarks, timeGetTime());
    }
    if (!m_videoDecoder.m_bInitialized.load()) {
        // The first unit the decoder takes initialises it and shows nothing.
        m_videoDecoder.Init(bIsH264, pUnit, nLength);
        return true;
    }
    if (!IsWindow(m_hWnd) || m_nStreamState.load() == kStreamIdle)
        return true;

    OnBeforeFrameLock(FrameLockSite::RtspUnit);
    CCriticalSectionGuard frame(m_csFrame);
    if (m_bDecodeRunning.load() == 0 || m_nStreamState.load() != kStreamRtsp || m_nConnection.load() != nConnection)
        return true;
    // Each picture is sized from the decoder's output: a camera may change its picture size at any
    // time. A picture the control cannot take (beyond its size cap, or no memory) is skipped.
    const auto prepare = [this](int32_t nWidth, int32_t nHeight) {
        const uint64_t nBytes = PrepareSourceBuffer(nWidth, nHeight);
        return CUmcVideoDecoder::PictureBuffer{nBytes != 0 ? m_pSourceBuffer.get() : nullptr,
                                               static_cast<uint32_t>(std::min<uint64_t>(nBytes, UINT32_MAX))};
    };
    if (m_videoDecoder.DecodeAtPictureSize(pUnit, nLength, prepare) == CUmcVideoDecoder::DECODE_OK)
        RenderDecodedPicture();
    return true;
}
