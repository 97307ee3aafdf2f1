// The frame of every connection change: put_URL stops what runs and connects the new address;
// Disconnect is the one stop of both stream roads.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "control/camera_control.h"
#include "platform/win32/text_conversion.h"

HRESULT VormelMP4IPCameraControl::put_URL(BSTR newVal)
{
    CCriticalSectionGuard guard(m_csFrame);
    HRESULT hr = Disconnect();
    const std::u16string_view url = UpToZero(BstrView(newVal));
    if (!url.empty()) {
        hr = Connect(std::u16string(url), FALSE);
        if (SUCCEEDED(hr))
            m_strURL = url;
    }
    return hr;
}

HRESULT VormelMP4IPCameraControl::Connect(std::u16string, BOOL) { return E_NOTIMPL; }

HRESULT VormelMP4IPCameraControl::Disconnect()
{
    m_bDecodeRunning = 0;
    m_nStreamState = 0;
    ClearDisplay();
    const HWND hWnd = m_hWnd;
    if (IsWindow(hWnd))
        InvalidateRect(hWnd, nullptr, TRUE);
    m_pSourceBuffer.reset();
    return S_OK;
}
