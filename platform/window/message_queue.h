#pragma once
// Message queues: one per thread that owns windows or reads messages. Posted messages wait in the
// owner thread's queue; a message sent from another thread is handled by the owner thread inside
// its next GetMessageW / PeekMessageW (or while it waits in a send of its own), and the sender waits
// for the result. WM_PAINT is not queued: it is made for a visible window with an update region
// when the queue holds nothing else. Any thread may post or invalidate; the owner thread wakes.

#include <memory>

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

// Something else a thread waits on while its queue is empty, such as a display's events. With a
// source installed, GetMessageW calls Wait where it would sleep, and every change of the queue (a
// post, a send from another thread, an invalidation) calls Wake.
class CMessageWaitSource {
public:
    virtual ~CMessageWaitSource() = default;
    // On the queue's thread, with no lock held: returns once Wake has been called since the last
    // return, or once the source had events of its own (which it may turn into messages).
    virtual void Wait() = 0;
    // From any thread; must not block.
    virtual void Wake() = 0;
};

// Installs the source for the calling thread's queue; null removes it.
void SetMessageWaitSource(std::shared_ptr<CMessageWaitSource> pSource);
// Calls the procedure of lpMsg->hwnd on the calling thread; 0 for a missing window.
LRESULT DispatchMessageW(const MSG* lpMsg);
