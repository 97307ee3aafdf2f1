#pragma once
// Windows: creation and destruction, visibility, position and size, update regions. A window is a
// record in one process-wide table (in the shared platform library, so a host program and the
// control library see the same windows), named by a 32-bit id that is never reused.
//
// Threads: the thread that creates a window owns it; its messages are handled on that thread
// (see message_queue.h). DestroyWindow works only on the owner thread. IsWindow, GetParent,
// GetClientRect, GetWindowRect, IsWindowVisible, InvalidateRect, ValidateRect, GetUpdateRect and
// PostMessageW are safe from any thread. Windows have no frame: the client area is the whole
// window. The update region is kept as its bounding rectangle.

#include "platform/window/window_messages.h"

inline constexpr DWORD WS_OVERLAPPED = 0x00000000u;
inline constexpr DWORD WS_POPUP = 0x80000000u;
inline constexpr DWORD WS_CHILD = 0x40000000u;
inline constexpr DWORD WS_VISIBLE = 0x10000000u;
inline constexpr DWORD WS_DISABLED = 0x08000000u;
inline constexpr DWORD WS_CLIPSIBLINGS = 0x04000000u;
inline constexpr DWORD WS_CLIPCHILDREN = 0x02000000u;

inline constexpr INT SW_HIDE = 0;
inline constexpr INT SW_SHOWNORMAL = 1;
inline constexpr INT SW_SHOW = 5;
inline constexpr INT SW_SHOWNA = 8;

inline constexpr UINT SWP_NOSIZE = 0x0001;
inline constexpr UINT SWP_NOMOVE = 0x0002;
inline constexpr UINT SWP_NOZORDER = 0x0004;
inline constexpr UINT SWP_NOREDRAW = 0x0008;
inline constexpr UINT SWP_NOACTIVATE = 0x0010;
inline constexpr UINT SWP_SHOWWINDOW = 0x0040;
inline constexpr UINT SWP_HIDEWINDOW = 0x0080;

inline constexpr INT GWL_STYLE = -16;
inline constexpr INT GWLP_WNDPROC = -4;
inline constexpr INT GWLP_USERDATA = -21;

using ATOM = WORD;

// Only the window procedure and the class name are used.
struct WNDCLASSW {
    UINT style;
    WNDPROC lpfnWndProc;
    INT cbClsExtra;
    INT cbWndExtra;
    void* hInstance;
    void* hIcon;
    void* hCursor;
    HBRUSH hbrBackground;
    LPCWSTR lpszMenuName;
    LPCWSTR lpszClassName;
};

// lParam of WM_NCCREATE and WM_CREATE.
struct CREATESTRUCTW {
    LPVOID lpCreateParams;
    void* hInstance;
    void* hMenu;
    HWND hwndParent;
    INT cy;
    INT cx;
    INT y;
    INT x;
    LONG style;
    LPCWSTR lpszName;
    LPCWSTR lpszClass;
    DWORD dwExStyle;
};

// Classes are process-wide and named without regard to ASCII case. 0 when the name is taken or
// the class has no procedure or name.
ATOM RegisterClassW(const WNDCLASSW* lpWndClass);
BOOL UnregisterClassW(LPCWSTR lpClassName, void* hInstance);

// Creates a window of a registered class, owned by the calling thread: a child (WS_CHILD) of an
// existing window, or a top-level window. Sends WM_NCCREATE (FALSE fails the creation), WM_CREATE
// (-1 destroys the window again), then WM_SIZE and WM_MOVE; with WS_VISIBLE it is then shown
// (WM_SHOWWINDOW) and its whole area is invalid. Position and size are relative to the parent's
// client area; negative sizes count as 0. hMenu and hInstance are ignored. Null on failure.
HWND CreateWindowExW(DWORD dwExStyle, LPCWSTR lpClassName, LPCWSTR lpWindowName, DWORD dwStyle, INT X, INT Y,
                     INT nWidth, INT nHeight, HWND hWndParent, void* hMenu, void* hInstance, LPVOID lpParam);
// Owner thread only. Sends WM_DESTROY to the window and then to its descendants (parents before
// children), then WM_NCDESTROY (children before parents); then the ids are gone for good and their
// posted messages are dropped. FALSE for a window that is not there, is being destroyed, or
// belongs to another thread.
BOOL DestroyWindow(HWND hWnd);
// SW_HIDE hides, the other commands show; WM_SHOWWINDOW goes to the window when its visibility
// changes, and a window that becomes visible is invalid. Returns whether it was visible before.
BOOL ShowWindow(HWND hWnd, INT nCmdShow);
BOOL MoveWindow(HWND hWnd, INT X, INT Y, INT nWidth, INT nHeight, BOOL bRepaint);
// Moves and sizes (z-order is not kept); WM_MOVE / WM_SIZE when they change; a new size
// invalidates the window unless SWP_NOREDRAW; SWP_SHOWWINDOW / SWP_HIDEWINDOW change visibility
// without WM_SHOWWINDOW.
BOOL SetWindowPos(HWND hWnd, HWND hWndInsertAfter, INT X, INT Y, INT cx, INT cy, UINT uFlags);

BOOL IsWindow(HWND hWnd);
// Visible: the window and all its ancestors have WS_VISIBLE.
BOOL IsWindowVisible(HWND hWnd);
HWND GetParent(HWND hWnd);
BOOL GetClientRect(HWND hWnd, RECT* lpRect);
// A child: in the client coordinates of its top-level window; a top-level window: its own
// position and size.
BOOL GetWindowRect(HWND hWnd, RECT* lpRect);

// Adds the rectangle (clipped to the client area; null: all of it) to the update region and wakes
// the owner thread's queue. A null hWnd is refused.
BOOL InvalidateRect(HWND hWnd, const RECT* lpRect, BOOL bErase);
// Null lpRect validates everything; a rectangle validates the region only when it covers it.
BOOL ValidateRect(HWND hWnd, const RECT* lpRect);
// TRUE when the update region is not empty; lpRect (may be null) receives its bounds.
BOOL GetUpdateRect(HWND hWnd, RECT* lpRect, BOOL bErase);
// Sends WM_PAINT at once when the window has an update region (owner thread).
BOOL UpdateWindow(HWND hWnd);

LONG_PTR GetWindowLongPtrW(HWND hWnd, INT nIndex);
// GWLP_USERDATA and GWLP_WNDPROC; returns the previous value (0 for a missing window or index).
LONG_PTR SetWindowLongPtrW(HWND hWnd, INT nIndex, LONG_PTR dwNewLong);

// Default handling: WM_NCCREATE gives TRUE, WM_PAINT validates through BeginPaint / EndPaint,
// WM_CLOSE destroys the window, WM_MOUSEACTIVATE gives MA_ACTIVATE; everything else 0.
LRESULT DefWindowProcW(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);
