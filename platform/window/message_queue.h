#pragma once
// Message queues: one per thread that owns windows or reads messages. Posted messages wait in the
// owner thread's queue; a message sent from another thread is handled by the owner thread inside
// its next GetMessageW / PeekMessageW (or while it waits in a send of its own), and the sender waits
// for the result. WM_PAINT is not queued: it is made for a visible window with an update region
// when the queue holds nothing else. Any thread may post or invalidate; the owner thread wakes.

#include "platform/window/window_messages.h"

inline constexpr UINT PM_NOREMOVE = 0x0000;
inline constexpr UINT PM_REMOVE = 0x0001;

// Calls the window procedure: directly on the owner thread, else through the owner's queue
// (waiting for the owner; a sender whose owner thread has ended gets 0). 0 for a missing window.
LRESULT SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
// To the owner thread's queue; a null hWnd posts to the calling thread's own queue.
BOOL PostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(INT nExitCode);

// Filters: a window (null: any of the thread's windows and thread messages) and an inclusive
// message range (0, 0: all). GetMessageW waits and returns FALSE for WM_QUIT, TRUE otherwise;
// PeekMessageW never waits and returns FALSE when nothing matches. WM_PAINT is never removed: it
// comes again until the window is validated.
BOOL GetMessageW(MSG* lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax);
BOOL PeekMessageW(MSG* lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg);
BOOL TranslateMessage(const MSG* lpMsg);
// Calls the procedure of lpMsg->hwnd on the calling thread; 0 for a missing window.
LRESULT DispatchMessageW(const MSG* lpMsg);
