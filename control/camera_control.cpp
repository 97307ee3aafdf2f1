/*
 * Builds and tears down the camera control and holds its plain property accessors. The constructor
 * prepares the five locks, the connection record, the stop event and Winsock before anything can
 * connect. The destructor stops both stream roads, waits for callbacks still inside the object and
 * for an RTSP session thread still ending, and only then frees the picture buffers, wipes the
 * credentials and deletes the locks. Each accessor takes the lock of its field: the connection
 * lock for the URL, the property lock for EnableResize and the displayed size.
 */
#include "control/camera_control.h"

#include "control/module.h"
#include "platform/win32/winsock.h"

VormelMP4IPCameraControl::VormelMP4IPCameraControl() : CComControlBase(ClassInfo())
{
    InitializeCriticalSection(&m_csFrame);
    InitializeCriticalSection(&m_csDisplay);
    InitializeCriticalSection(&m_csProperties);
    InitializeCriticalSection(&m_csWatchdog);
    InitializeCriticalSection(&m_csConnection);
    InitializeConnectParams(m_connectParams);
    // Manual reset and not set: MarkStop sets it and Disconnect resets it once everything has
    // stopped, so one stop wakes every waiting attempt.
    m_hStopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    WSADATA wsaData;
    WSAStartup(MAKEWORD(2, 2), &wsaData);
    m_bstrCaption = CBstr(kDefaultCaption);
}

VormelMP4IPCameraControl::~VormelMP4IPCameraControl()
{
    // Disconnect stops both roads; it always returns S_OK, so the result is ignored.
    DestroyObjectWindow();
    Disconnect();
    // Timer callbacks and hand-overs counted by CCallInFlight may still be running here; freeing
    // before they leave would let them touch a destroyed object.
    WaitForCallsInFlight();
    // The FIFO goes before the RTSP driver: a session thread that outlived its stop must be over.
    if (m_hRtspThreadEnding != nullptr)
        WaitForSingleObject(m_hRtspThreadEnding, INFINITE);
    // Paired with the WSAStartup of the constructor, after every stream thread has ended.
    WSACleanup();
    {
        // The buffers are dropped under the frame lock, like every other use, with the state idle
        // first.
        CCriticalSectionGuard guard(m_csFrame);
        m_nStreamState = kStreamIdle;
        m_pSourceBuffer.reset();
        m_pBackBuffer.reset();
        m_pDisplayBuffer.reset();
    }
    m_bstrCaption = CBstr();
    // Only after every stop, since the sessions read the connection record while they run.
    WipeCredentials(m_connectParams);
    if (m_hStopEvent != nullptr)
        CloseHandle(m_hStopEvent);
    // The locks go last because every step above may still take them.
    DeleteCriticalSection(&m_csWatchdog);
    DeleteCriticalSection(&m_csProperties);
    DeleteCriticalSection(&m_csDisplay);
    DeleteCriticalSection(&m_csFrame);
    DeleteCriticalSection(&m_csConnection);
}

CComModuleLock* VormelMP4IPCameraControl::ModuleLock() { return g_controlModule.ModuleLock(); }

HRESULT VormelMP4IPCameraControl::CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject)
{
    return CreateComInstance<VormelMP4IPCameraControl>(pUnkOuter, riid, ppvObject);
}

HRESULT VormelMP4IPCameraControl::get_URL(BSTR* pVal)
{
    if (pVal == nullptr)
        return E_INVALIDARG;
    CCriticalSectionGuard connection(m_csConnection);
    *pVal = SysAllocStringLen(m_strURL.data(), static_cast<UINT>(m_strURL.size()));
    return *pVal != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT VormelMP4IPCameraControl::put_EnableResize(VARIANT_BOOL newVal)
{
    CCriticalSectionGuard guard(m_csProperties);
    // RenderDecodedPicture reads this for each picture, so a change applies from the next decoded
    // picture on.
    m_bEnableResize = newVal;
    return S_OK;
}

HRESULT VormelMP4IPCameraControl::get_EnableResize(VARIANT_BOOL* pVal)
{
    if (pVal == nullptr)
        return E_INVALIDARG;
    CCriticalSectionGuard guard(m_csProperties);
    *pVal = m_bEnableResize;
    return S_OK;
}

HRESULT VormelMP4IPCameraControl::GetVideoWidth(LONG* pVal)
{
    if (pVal == nullptr)
        return E_INVALIDARG;
    LONG nHeight = 0;
    // Width and height are read together under the property lock; the height is discarded here.
    GetDisplaySize(*pVal, nHeight);
    return S_OK;
}

HRESULT VormelMP4IPCameraControl::GetVideoHeight(LONG* pVal)
{
    if (pVal == nullptr)
        return E_INVALIDARG;
    LONG nWidth = 0;
    GetDisplaySize(nWidth, *pVal);
    return S_OK;
}

void VormelMP4IPCameraControl::SetDisplaySize(LONG nWidth, LONG nHeight)
{
    CCriticalSectionGuard guard(m_csProperties);
    m_nDisplayWidth = nWidth;
    m_nDisplayHeight = nHeight;
}

void VormelMP4IPCameraControl::GetDisplaySize(LONG& nWidth, LONG& nHeight)
{
    CCriticalSectionGuard guard(m_csProperties);
    nWidth = m_nDisplayWidth;
    nHeight = m_nDisplayHeight;
}

HRESULT VormelMP4IPCameraControl::GetSupportedFormats(BSTR* pVal)
{
    if (pVal == nullptr)
        return E_INVALIDARG;
    *pVal = SysAllocString(kSupportedFormats);
    return *pVal != nullptr ? S_OK : E_OUTOFMEMORY;
}

HRESULT VormelMP4IPCameraControl::Close(DWORD dwSaveOption)
{
    // The base close runs first; its result is returned because Disconnect always gives S_OK.
    const HRESULT hr = CComControlBase::Close(dwSaveOption);
    Disconnect();
    return hr;
}

void VormelMP4IPCameraControl::OnQuickActivate(const QACONTAINER& container) { m_clrBackColor = container.colorBack; }

void VormelMP4IPCameraControl::OnError(DWORD) {}
