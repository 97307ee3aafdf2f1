#pragma once
// A back-end that gives every window a surface of its client size (made again, black, when the size
// changes) and hands out DCs that draw into it. The offscreen back-end is this alone; a display
// back-end derives from it, calls these operations from its own overrides and shows the surfaces
// (GetSurface) when a DC comes back (a paint has ended) or a window moves, shows or hides.

#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/window/surface.h"
#include "platform/window/window_backend.h"

class CSurfaceWindowBackend : public CWindowBackend {
public:
    void OnCreate(HWND hWnd, HWND hWndParent, const RECT& rcWindow) override;
    void OnDestroy(HWND hWnd) override;
    void OnMove(HWND hWnd, const RECT& rcWindow) override;
    void OnShow(HWND, BOOL) override {}
    void OnInvalidate(HWND, const RECT&) override {}
    // A DC over the window's surface, clipped to its client area; null for a window without one
    // (unknown, or a size beyond kMaxBitmapSide).
    HDC GetDC(HWND hWnd) override;
    // Deletes a DC that GetDC handed out for the window; other DCs are left alone.
    void ReleaseDC(HWND hWnd, HDC hDC) override;
    std::shared_ptr<Surface> GetSurface(HWND hWnd) override;

private:
    struct WindowSurface {
        std::shared_ptr<Surface> pSurface;
        std::vector<HDC> dcs;
    };

    std::mutex m_mutex;
    std::map<HWND, WindowSurface> m_windows;
};
