// The control's message map.
#include "control/camera_control.h"

BOOL VormelMP4IPCameraControl::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam,
                                                    LRESULT& lResult, DWORD dwMsgMapID)
{
    if (dwMsgMapID != 0)
        return FALSE;
    switch (uMsg) {
    case WM_SHOWWINDOW:
        // Hiding stops the stream and keeps the address; showing again does not reconnect.
        if (wParam == 0)
            static_cast<IVormelMP4IPCameraControl*>(this)->put_URL(nullptr);
        break;
    case WM_ERASEBKGND:
    case WM_CREATE:
    case WM_MOVE:
    case WM_SIZE:
        break;
    case WM_DESTROY:
    case WM_TIMER:
        Disconnect();
        break;
    default:
        return CComControlBase::ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, dwMsgMapID);
    }
    lResult = 0;
    return TRUE;
}
