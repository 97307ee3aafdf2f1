#pragma once
// The real display: one window on the screen (SDL2) that shows the first top-level window made
// after the back-end was installed, with its child windows composited into it from their
// surfaces (placed by GetWindowRect, shown by IsWindowVisible, later windows over earlier ones).
//
// The thread that opens the display makes the windows and runs their message loop: the back-end
// is its message wait source (message_queue.h), so GetMessageW sleeps until a message or a
// display event comes, and every display call happens on that thread. What the screen shows is
// composited there, whenever the queue has run empty after a window was painted, moved, shown or
// hidden. Display events become window messages for the shown top-level window: a resize of the
// screen window moves it (MoveWindow, its owner then resizes its children), a close request
// posts WM_CLOSE, a key posts WM_KEYDOWN and the text it types WM_CHAR.

#include <memory>
#include <string>

#include "platform/window/message_queue.h"
#include "platform/window/surface_backend.h"

class CDisplayWindowBackend : public CSurfaceWindowBackend, public CMessageWaitSource {
public:
    // Connects to the display for the calling thread; null, with the reason in error, when there
    // is none. title: the screen window's title (UTF-8).
    static std::shared_ptr<CDisplayWindowBackend> Open(const std::string& title, std::string& error);
    ~CDisplayWindowBackend() override;

    void OnCreate(HWND hWnd, HWND hWndParent, const RECT& rcWindow) override;
    void OnDestroy(HWND hWnd) override;
    void OnMove(HWND hWnd, const RECT& rcWindow) override;
    void OnShow(HWND hWnd, BOOL bVisible) override;
    void ReleaseDC(HWND hWnd, HDC hDC) override;

    void Wait() override;
    void Wake() override;
    // Composites the shown window now, as a wait would: for a display thread that is about to be
    // busy for a while and wants what its windows hold on the screen first.
    void Present();

    struct Impl;

private:
    explicit CDisplayWindowBackend(std::unique_ptr<Impl> pImpl);
    // Something shown changed: composite again before the next wait.
    void Changed();

    std::unique_ptr<Impl> m_pImpl;
};
