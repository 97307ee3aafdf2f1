/*
 * Gives each thread a message queue, created on first use and ended when the thread exits. Posted
 * messages go to the queue of the thread that owns the window. Messages sent across threads go to
 * that queue's sent list, and the sender blocks until the receiver calls Complete. Every change
 * bumps m_nChanges and calls Wake, which notifies the condition variable and any external wait
 * source. TakeMessage serves sent messages first, then a matching posted message, then the quit
 * flag, then a generated WM_PAINT.
 */
#include "platform/window/message_queue.h"

#include <algorithm>

#include "platform/window/window_table.h"

using namespace window_internal;

namespace window_internal {

void MessageQueue::Wake()
{
    // The source is copied under the lock and woken outside it, so its Wake never runs while this
    // queue's mutex is held.
    std::shared_ptr<CMessageWaitSource> pSource;
    {
        std::lock_guard lock(m_mutex);
        // The counter lets a waiter tell whether anything changed since its last look, including
        // changes made before it starts waiting.
        ++m_nChanges;
        pSource = m_pWaitSource;
    }
    m_cvChanged.notify_all();
    if (pSource)
        pSource->Wake();
}

// Only posted messages are dropped; messages already sent to the window stay queued.
void MessageQueue::DropPostedFor(HWND hWnd)
{
    std::lock_guard lock(m_mutex);
    m_posted.erase(std::remove_if(m_posted.begin(), m_posted.end(), [&](const MSG& msg) { return msg.hwnd == hWnd; }),
                   m_posted.end());
}

void SentMessage::Complete(LRESULT lValue)
{
    {
        // This takes the sender's mutex, the same one the sender's wait in SendMessageW uses.
        // Setting bDone there means the completion cannot slip between its predicate check and its
        // sleep.
        std::lock_guard lock(pSenderQueue->m_mutex);
        lResult = lValue;
        bDone = true;
    }
    pSenderQueue->m_cvChanged.notify_all();
}

namespace {

// Ends the queue with its thread: senders still waiting get 0.
struct QueueHolder {
    std::shared_ptr<MessageQueue> pQueue;

    // m_bEnded is set under the lock, so any later SendMessageW to this queue returns 0 instead of
    // waiting for ever. Pending senders are completed after the lock is released, since Complete
    // locks each sender's queue.
    ~QueueHolder()
    {
        if (!pQueue)
            return;
        std::deque<std::shared_ptr<SentMessage>> pending;
        {
            std::lock_guard lock(pQueue->m_mutex);
            pQueue->m_bEnded = true;
            pending.swap(pQueue->m_sent);
        }
        for (const auto& pSent : pending)
            pSent->Complete(0);
    }
};

thread_local QueueHolder t_queue;

} // namespace

// Created the first time the calling thread asks for it.
std::shared_ptr<MessageQueue> CurrentQueue()
{
    if (!t_queue.pQueue)
        t_queue.pQueue = std::make_shared<MessageQueue>();
    return t_queue.pQueue;
}

// Each message is popped under the lock, and the window procedure runs without it. The procedure
// can therefore send or post to this queue, and anything sent meanwhile is handled by the same
// loop.
void HandleSentMessages(MessageQueue& queue)
{
    for (;;) {
        std::shared_ptr<SentMessage> pSent;
        {
            std::lock_guard lock(queue.m_mutex);
            if (queue.m_sent.empty())
                return;
            pSent = queue.m_sent.front();
            queue.m_sent.pop_front();
        }
        pSent->Complete(CallWindowProcedure(pSent->msg.hwnd, pSent->msg.message, pSent->msg.wParam, pSent->msg.lParam));
    }
}

LRESULT CallWindowProcedure(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    // The procedure pointer is copied under the table lock and called after it is released, so the
    // procedure may use the window table. An unknown window yields 0.
    WNDPROC pfnWndProc = nullptr;
    {
        WindowTable& table = Table();
        std::lock_guard lock(table.mutex);
        if (WindowRecord* pRecord = FindLocked(table, hWnd))
            pfnWndProc = pRecord->pfnWndProc;
    }
    return pfnWndProc != nullptr ? pfnWndProc(hWnd, uMsg, wParam, lParam) : 0;
}

} // namespace window_internal

namespace {

// The filter 0, 0 means no filter. Example: 0, 0 matches every message; WM_PAINT, WM_PAINT matches
// only paints.
bool InRange(UINT uMsg, UINT wMin, UINT wMax) { return (wMin == 0 && wMax == 0) || (uMsg >= wMin && uMsg <= wMax); }

bool Matches(const MSG& msg, HWND hWnd, UINT wMin, UINT wMax)
{
    return (hWnd == nullptr || msg.hwnd == hWnd) && InRange(msg.message, wMin, wMax);
}

// A visible window of this thread that waits to be painted: the one whose update region was
// first invalidated the earliest, so that under a flood of invalidations every window gets its
// turn.
HWND FindWindowToPaint(HWND hWnd, UINT wMin, UINT wMax)
{
    if (!InRange(WM_PAINT, wMin, wMax))
        return nullptr;
    const std::thread::id self = std::this_thread::get_id();
    WindowTable& table = Table();
    std::lock_guard lock(table.mutex);
    HWND hFirst = nullptr;
    uint64_t nFirstOrder = UINT64_MAX;
    for (auto& [nId, record] : table.windows) {
        // Records that are no earlier than the best so far are skipped before the visibility
        // check. Example: update orders 7, 3, 5 pick the window with 3.
        if (record.owner != self || !record.bUpdate || record.bDestroying || record.nUpdateOrder >= nFirstOrder)
            continue;
        if (hWnd != nullptr && HandleOf(nId) != hWnd)
            continue;
        if (IsVisibleLocked(table, record)) {
            hFirst = HandleOf(nId);
            nFirstOrder = record.nUpdateOrder;
        }
    }
    return hFirst;
}

MSG MakeMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    MSG msg{};
    msg.hwnd = hWnd;
    msg.message = uMsg;
    msg.wParam = wParam;
    msg.lParam = lParam;
    return msg;
}

// One pass of GetMessageW / PeekMessageW; bWait: block until something arrives.
BOOL TakeMessage(MSG* lpMsg, HWND hWnd, UINT wMin, UINT wMax, UINT wRemoveMsg, bool bWait)
{
    const std::shared_ptr<MessageQueue> pQueue = CurrentQueue();
    for (;;) {
        HandleSentMessages(*pQueue);
        uint64_t nChanges = 0;
        {
            std::lock_guard lock(pQueue->m_mutex);
            // A message was sent between HandleSentMessages and taking the lock. Looping again
            // keeps sent messages ahead of posted ones.
            if (!pQueue->m_sent.empty())
                continue;
            auto it = std::find_if(pQueue->m_posted.begin(), pQueue->m_posted.end(),
                                   [&](const MSG& msg) { return Matches(msg, hWnd, wMin, wMax); });
            if (it != pQueue->m_posted.end()) {
                *lpMsg = *it;
                // Without PM_REMOVE the message stays queued and comes back on the next call.
                if (wRemoveMsg & PM_REMOVE)
                    pQueue->m_posted.erase(it);
                return TRUE;
            }
            // The quit flag ignores the window and range filters, but it waits until no posted
            // message matches. Without PM_REMOVE it stays set.
            if (pQueue->m_bQuit) {
                *lpMsg = MakeMessage(nullptr, WM_QUIT, static_cast<WPARAM>(pQueue->m_nQuitCode), 0);
                if (wRemoveMsg & PM_REMOVE)
                    pQueue->m_bQuit = false;
                return TRUE;
            }
            // The snapshot is taken while still locked, so a post after this point changes the
            // count and ends the wait below.
            nChanges = pQueue->m_nChanges;
        }
        // WM_PAINT is made on demand rather than queued. The same window comes back on every pass
        // while its record stays marked for update.
        if (HWND hPaint = FindWindowToPaint(hWnd, wMin, wMax)) {
            *lpMsg = MakeMessage(hPaint, WM_PAINT, 0, 0);
            return TRUE;
        }
        if (!bWait)
            return FALSE;
        std::shared_ptr<CMessageWaitSource> pSource;
        {
            std::unique_lock lock(pQueue->m_mutex);
            const auto changed = [&] { return !pQueue->m_sent.empty() || pQueue->m_nChanges != nChanges; };
            pSource = pQueue->m_pWaitSource;
            if (!pSource) {
                pQueue->m_cvChanged.wait(lock, changed);
                continue;
            }
            // The predicate is checked again under the lock, right before the wait on the source
            // outside it.
            if (changed())
                continue;
        }
        // A change from here on calls Wake, which ends this wait or the next one.
        pSource->Wait();
    }
}

} // namespace

LRESULT SendMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    std::shared_ptr<MessageQueue> pTarget;
    {
        WindowTable& table = Table();
        std::lock_guard lock(table.mutex);
        WindowRecord* pRecord = FindLocked(table, hWnd);
        if (pRecord == nullptr)
            return 0;
        // Only a window owned by another thread goes through its queue. Calls on the owning thread
        // call the procedure directly.
        if (pRecord->owner != std::this_thread::get_id())
            pTarget = pRecord->pQueue;
    }
    if (!pTarget)
        return CallWindowProcedure(hWnd, Msg, wParam, lParam);

    const std::shared_ptr<MessageQueue> pSelf = CurrentQueue();
    auto pSent = std::make_shared<SentMessage>();
    pSent->msg = MakeMessage(hWnd, Msg, wParam, lParam);
    pSent->pSenderQueue = pSelf;
    {
        std::lock_guard lock(pTarget->m_mutex);
        // The target thread has exited, so no one would ever answer.
        if (pTarget->m_bEnded)
            return 0;
        pTarget->m_sent.push_back(pSent);
    }
    pTarget->Wake();
    // While waiting, this thread still answers what is sent to it, so two threads that send to
    // each other do not block for ever.
    for (;;) {
        HandleSentMessages(*pSelf);
        std::unique_lock lock(pSelf->m_mutex);
        // Wakes on completion of this message or on a new message sent to this thread. The loop
        // then handles the new message before waiting again.
        pSelf->m_cvChanged.wait(lock, [&] { return pSent->bDone || !pSelf->m_sent.empty(); });
        if (pSent->bDone)
            return pSent->lResult;
    }
}

BOOL PostMessageW(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    std::shared_ptr<MessageQueue> pTarget;
    // A null window posts to the calling thread's own queue.
    if (hWnd == nullptr) {
        pTarget = CurrentQueue();
    } else {
        WindowTable& table = Table();
        std::lock_guard lock(table.mutex);
        WindowRecord* pRecord = FindLocked(table, hWnd);
        // Windows being destroyed take no new posted messages.
        if (pRecord == nullptr || pRecord->bDestroying)
            return FALSE;
        pTarget = pRecord->pQueue;
    }
    {
        std::lock_guard lock(pTarget->m_mutex);
        pTarget->m_posted.push_back(MakeMessage(hWnd, Msg, wParam, lParam));
    }
    pTarget->Wake();
    return TRUE;
}

void PostQuitMessage(INT nExitCode)
{
    const std::shared_ptr<MessageQueue> pQueue = CurrentQueue();
    {
        std::lock_guard lock(pQueue->m_mutex);
        // A flag rather than a queued message, so a second call before it is taken only replaces
        // the exit code.
        pQueue->m_bQuit = true;
        pQueue->m_nQuitCode = nExitCode;
    }
    pQueue->Wake();
}

void SetMessageWaitSource(std::shared_ptr<CMessageWaitSource> pSource)
{
    const std::shared_ptr<MessageQueue> pQueue = CurrentQueue();
    std::lock_guard lock(pQueue->m_mutex);
    // Only the calling thread's queue is affected. A null source makes waits use the condition
    // variable again.
    pQueue->m_pWaitSource = std::move(pSource);
}

BOOL GetMessageW(MSG* lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax)
{
    if (lpMsg == nullptr)
        return -1;
    // Blocks until something is returned. The result is 0 only for WM_QUIT, and -1 for a null
    // lpMsg.
    TakeMessage(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, PM_REMOVE, true);
    return lpMsg->message != WM_QUIT;
}

BOOL PeekMessageW(MSG* lpMsg, HWND hWnd, UINT wMsgFilterMin, UINT wMsgFilterMax, UINT wRemoveMsg)
{
    if (lpMsg == nullptr)
        return FALSE;
    return TakeMessage(lpMsg, hWnd, wMsgFilterMin, wMsgFilterMax, wRemoveMsg, false);
}

// Does nothing and always reports FALSE.
BOOL TranslateMessage(const MSG*) { return FALSE; }

LRESULT DispatchMessageW(const MSG* lpMsg)
{
    // Messages with no window, such as thread posts and WM_QUIT, are not dispatched and return 0.
    if (lpMsg == nullptr || lpMsg->hwnd == nullptr)
        return 0;
    return CallWindowProcedure(lpMsg->hwnd, lpMsg->message, lpMsg->wParam, lpMsg->lParam);
}
