#pragma once
// Where windows meet a display. The window table tells its back-end about every window's life,
// and the back-end hands out the device contexts that painting uses. The offscreen back-end is
// the default; a real-display back-end is installed by the program that has a display.
//
// The notifications run after the table has changed, without any window-layer lock held; they
// may call back into the window functions. OnInvalidate, GetDC and ReleaseDC may come from any
// thread.

#include <memory>

#include "platform/window/window_types.h"

class Surface;

class CWindowBackend {
public:
    virtual ~CWindowBackend() = default;

    // rcWindow: position and size in the parent's client area.
    virtual void OnCreate(HWND hWnd, HWND hWndParent, const RECT& rcWindow) = 0;
    virtual void OnDestroy(HWND hWnd) = 0;
    virtual void OnMove(HWND hWnd, const RECT& rcWindow) = 0;
    virtual void OnShow(HWND hWnd, BOOL bVisible) = 0;
    // rcUpdate: the part that became invalid, in client coordinates.
    virtual void OnInvalidate(HWND hWnd, const RECT& rcUpdate) = 0;
    // A DC drawing into the window (may be null), given back through ReleaseDC.
    virtual HDC GetDC(HWND hWnd) = 0;
    virtual void ReleaseDC(HWND hWnd, HDC hDC) = 0;
    // The pixels the window was painted into; null when the back-end keeps none.
    virtual std::shared_ptr<Surface> GetSurface(HWND) { return nullptr; }
};

std::shared_ptr<CWindowBackend> GetWindowBackend();
// Installs a back-end for windows created from now on; null restores the offscreen one.
void SetWindowBackend(std::shared_ptr<CWindowBackend> pBackend);
