// The frame of every connection change: put_URL stops what runs and connects the new address;
// Disconnect is the one stop of both stream roads. Also what both roads share: the source buffer,
// the render after a decode, and the count of calls in flight.
#include <condition_variable>
#include <mutex>
#include <new>
#include <optional>

#include "control/camera_control.h"
#include "control/picture_geometry.h"
#include "platform/win32/text_conversion.h"

namespace {

// Shared by every control: the last call of a control may still be leaving the counter while the
// destructor it wakes frees the control. Nothing waits on them once the library may unload.
std::mutex g_callsMutex;
std::condition_variable g_callsEnded;

} // namespace

VormelMP4IPCameraControl::CCallInFlight::CCallInFlight(std::atomic<int32_t>& nCalls) : m_nCalls(nCalls)
{
    m_nCalls.fetch_add(1);
}

VormelMP4IPCameraControl::CCallInFlight::~CCallInFlight()
{
    std::lock_guard lock(g_callsMutex);
    if (m_nCalls.fetch_sub(1) == 1)
        g_callsEnded.notify_all();
}

void VormelMP4IPCameraControl::RunTimerCallback(DWORD_PTR dwUser, void (VormelMP4IPCameraControl::*pCallback)())
{
    if (dwUser == 0)
        return;
    auto* const pThis = reinterpret_cast<VormelMP4IPCameraControl*>(dwUser);
    CCallInFlight call(pThis->m_nCallsInFlight);
    try {
        (pThis->*pCallback)();
    } catch (...) {
    }
}

void VormelMP4IPCameraControl::WaitForCallsInFlight()
{
    std::unique_lock lock(g_callsMutex);
    g_callsEnded.wait(lock, [this] { return m_nCallsInFlight.load() == 0; });
}

HRESULT VormelMP4IPCameraControl::put_URL(BSTR newVal)
{
    // Whatever runs ends at once, also a connect of another thread that holds the connection lock.
    MarkStop();
    CCriticalSectionGuard connection(m_csConnection);
    HRESULT hr = Disconnect();
    const std::u16string_view url = UpToZero(BstrView(newVal));
    if (!url.empty()) {
        hr = Connect(std::u16string(url), FALSE);
        if (SUCCEEDED(hr))
            m_strURL = url;
    }
    return hr;
}

HRESULT VormelMP4IPCameraControl::Connect(std::u16string strURL, BOOL bTCP)
{
    CCriticalSectionGuard connection(m_csConnection);
    // Stopped again already: as if connected and stopped at once.
    if (StopPending())
        return S_OK;
    if (strURL.starts_with(u"rtsp://") || strURL.starts_with(u"RTSP://"))
        return ConnectRtsp(strURL, bTCP);
    return ConnectHttp(strURL);
}

void VormelMP4IPCameraControl::MarkStop()
{
    m_bDecodeRunning = 0;
    m_nStreamState = kStreamIdle;
    m_nConnection.fetch_add(1);
    if (m_hStopEvent != nullptr)
        SetEvent(m_hStopEvent);
}

HRESULT VormelMP4IPCameraControl::Disconnect()
{
    // From here on no picture or unit of this connection is decoded, and nothing waits for a camera.
    MarkStop();
    CCriticalSectionGuard connection(m_csConnection);
    m_nStoppedConnection = m_nConnection.load();
    StopRtsp();
    StopHttp();
    {
        CCriticalSectionGuard frame(m_csFrame);
        ClearDisplay();
        m_pSourceBuffer.reset();
    }
    // Armed again for the next connection, unless a stop was marked meanwhile.
    if (m_hStopEvent != nullptr) {
        ResetEvent(m_hStopEvent);
        if (StopPending())
            SetEvent(m_hStopEvent);
    }
    const HWND hWnd = m_hWnd;
    if (IsWindow(hWnd))
        InvalidateRect(hWnd, nullptr, TRUE);
    return S_OK;
}

uint64_t VormelMP4IPCameraControl::PrepareSourceBuffer(int32_t nWidth, int32_t nHeight)
{
    const std::optional<size_t> nBytes = PictureBytes(nWidth, nHeight);
    if (nWidth <= 0 || nHeight <= 0 || !nBytes || uint64_t(nWidth) * uint64_t(nHeight) > kMaxSourcePixels)
        return 0;
    if (m_pSourceBuffer && (m_nSourceWidth != nWidth || m_nSourceHeight != nHeight))
        m_pSourceBuffer.reset();
    m_nSourceWidth = nWidth;
    m_nSourceHeight = nHeight;
    // Not zero-filled: a decode writes every pixel before a picture is rendered, and filling a
    // large buffer here would hold a stop behind it for as long as its pages take to touch.
    if (!m_pSourceBuffer)
        m_pSourceBuffer.reset(new (std::nothrow) BYTE[*nBytes]);
    return m_pSourceBuffer ? *nBytes : 0;
}

void VormelMP4IPCameraControl::RenderDecodedPicture()
{
    VARIANT_BOOL bEnableResize = VARIANT_TRUE;
    get_EnableResize(&bEnableResize);
    if (bEnableResize != VARIANT_FALSE)
        RenderScaled();
    else
        RenderCropped();
    OnPictureRendered();
    const HWND hWnd = m_hWnd;
    if (IsWindow(hWnd))
        InvalidateRect(hWnd, nullptr, TRUE);
}
