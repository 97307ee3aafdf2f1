#pragma once
// An object with a window: its window procedure hands every message to ProcessWindowMessage, and
// what that does not handle goes to DefWindowProcW. m_hWnd is set from WM_NCCREATE until
// WM_NCDESTROY and may be read from any thread.

#include <atomic>

#include "platform/window/window.h"

class CWindowImplBase {
public:
    CWindowImplBase(const CWindowImplBase&) = delete;
    CWindowImplBase& operator=(const CWindowImplBase&) = delete;

    // Creates the object's window (of one class registered for all such objects); null on failure.
    HWND Create(HWND hWndParent, const RECT& rcPos, LPCWSTR szWindowName, DWORD dwStyle, DWORD dwExStyle);

    // TRUE when the message was handled; lResult is then the procedure's result.
    virtual BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                                      DWORD dwMsgMapID) = 0;

    std::atomic<HWND> m_hWnd{nullptr};

protected:
    CWindowImplBase() = default;
    // A window that outlives its object is cut loose (its messages get default handling) and
    // destroyed when this is its thread. Objects whose WM_DESTROY matters destroy their window in
    // their own destructor first (DestroyObjectWindow).
    virtual ~CWindowImplBase();
    // After WM_NCDESTROY, once m_hWnd is null.
    virtual void OnFinalMessage(HWND hWnd);
    // Destroys the window (its WM_DESTROY still reaches the object); a window of another thread,
    // which cannot be destroyed from here, is cut loose instead.
    void DestroyObjectWindow();

private:
    static LRESULT WindowProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
};
