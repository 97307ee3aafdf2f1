#pragma once
// Inside the window layer: the process-wide table of windows and the per-thread message queues.
// Not for use outside platform/window.

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/window/message_queue.h"
#include "platform/window/window.h"
#include "platform/window/window_backend.h"

namespace window_internal {

// A message sent from another thread, waiting for the owner thread to handle it.
struct SentMessage;

class MessageQueue {
public:
    std::mutex m_mutex;
    std::condition_variable m_cvChanged;
    std::deque<MSG> m_posted;
    std::deque<std::shared_ptr<SentMessage>> m_sent;
    bool m_bQuit = false;
    INT m_nQuitCode = 0;
    // Counts every event a waiting owner must look at again (posts, invalidations, showing).
    uint64_t m_nChanges = 0;
    // Set when the owner thread has ended: sends to it are answered with 0.
    bool m_bEnded = false;
    // What the owner waits on besides the queue (message_queue.h); may be null.
    std::shared_ptr<CMessageWaitSource> m_pWaitSource;

    // Records a change and wakes the owner thread.
    void Wake();
    // Forgets the messages posted to a window that is being destroyed.
    void DropPostedFor(HWND hWnd);
};

struct SentMessage {
    MSG msg{};
    LRESULT lResult = 0;
    bool bDone = false;
    // Queue of the waiting sender; bDone and lResult are guarded by its mutex.
    std::shared_ptr<MessageQueue> pSenderQueue;

    void Complete(LRESULT lValue);
};

// The calling thread's queue, made on first use.
std::shared_ptr<MessageQueue> CurrentQueue();
// Handles every message other threads have sent to the calling thread.
void HandleSentMessages(MessageQueue& queue);

struct WindowRecord {
    uint32_t nParent = 0;
    std::vector<uint32_t> children;
    std::thread::id owner;
    std::shared_ptr<MessageQueue> pQueue;
    std::shared_ptr<CWindowBackend> pBackend;
    WNDPROC pfnWndProc = nullptr;
    LONG_PTR nUserData = 0;
    DWORD dwStyle = 0;
    DWORD dwExStyle = 0;
    // Position and size in the parent's client area.
    RECT rcWindow{};
    bool bUpdate = false;
    bool bErase = false;
    RECT rcUpdate{};
    // When the update region was first invalidated since the last paint (WindowTable's count).
    uint64_t nUpdateOrder = 0;
    bool bDestroying = false;
};

struct WindowTable {
    std::mutex mutex;
    std::map<uint32_t, WindowRecord> windows;
    uint32_t nLastId = 0;
    // Counts the invalidations that made an update region out of nothing: windows are painted in
    // this order.
    uint64_t nLastUpdateOrder = 0;
    // Class names folded to lower case, with their procedures.
    std::map<std::u16string, WNDPROC> classes;
};

WindowTable& Table();

inline uint32_t IdOf(HWND hWnd)
{
    const auto nValue = reinterpret_cast<uintptr_t>(hWnd);
    return nValue <= UINT32_MAX ? static_cast<uint32_t>(nValue) : 0;
}
inline HWND HandleOf(uint32_t nId) { return reinterpret_cast<HWND>(static_cast<uintptr_t>(nId)); }

// With the table's mutex held.
WindowRecord* FindLocked(WindowTable& table, HWND hWnd);
bool IsVisibleLocked(WindowTable& table, const WindowRecord& record);

// The window's procedure called on this thread; 0 for a missing window.
LRESULT CallWindowProcedure(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

} // namespace window_internal
