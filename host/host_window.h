#pragma once
// The host's top-level window. The control is activated in place in it; every resize moves the
// control over the whole client area again (through its site and SetObjectRects). WM_CLOSE, Escape
// and q end the message loop, leaving the window and the control to the orderly end.

#include "platform/com/ole_object.h"

class CHostWindow {
public:
    CHostWindow() = default;
    ~CHostWindow();
    CHostWindow(const CHostWindow&) = delete;
    CHostWindow& operator=(const CHostWindow&) = delete;

    // A visible top-level window of that client size, owned by the calling thread.
    bool Create(int32_t nWidth, int32_t nHeight);
    void Destroy();
    HWND Handle() const { return m_hWnd; }
    RECT ClientRect() const;

    // The control to keep over the client area; null pointers stop that.
    void SetControl(IOleInPlaceObject* pInPlaceObject, IOleInPlaceSite* pSite);

private:
    static LRESULT Procedure(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
    void FitControl();

    HWND m_hWnd = nullptr;
    ComPtr<IOleInPlaceObject> m_pInPlaceObject;
    ComPtr<IOleInPlaceSite> m_pSite;
};
