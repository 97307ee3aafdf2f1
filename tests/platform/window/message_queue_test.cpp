/*
 * These tests drive the message queue through the Win32-style calls. They cover the order of
 * posted messages against WM_PAINT, which window is painted next, filters, sends between threads,
 * and a pluggable wait source that an idle GetMessageW sleeps in. Every fixture clears
 * WindowRecorder and drains the queue first, so each peek sees only that test's messages. UiThread
 * owns a window on a second thread, and tests talk to it by posting and sending. TestWaitSource
 * counts how often the owner enters Wait, which lets a test know that the owner is idle again
 * before it makes the next change.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "platform/window/paint.h"
#include "tests/platform/window/window_recorder.h"
#include "tests/support/message_pump.h"
#include "tests/support/wait_helpers.h"

namespace {

class MessageQueueTest : public ::testing::Test {
protected:
    // Clearing the recorder and then pumping drops anything that earlier tests left queued or
    // invalid.
    void SetUp() override
    {
        WindowRecorder::Instance().Clear();
        PumpMessages();
    }
};

TEST_F(MessageQueueTest, PaintComesWhenNothingElseIsQueuedAndOnlyForVisibleWindows)
{
    // Both windows are invalid from the start, but only the visible one may produce WM_PAINT.
    const HWND hWnd = WindowRecorder::Create(nullptr, WS_VISIBLE, {0, 0, 20, 20});
    const HWND hHidden = WindowRecorder::Create(nullptr, 0, {0, 0, 20, 20});
    InvalidateRect(hHidden, nullptr, TRUE);
    ASSERT_TRUE(PostMessageW(hWnd, WM_USER + 1, 7, 8));

    MSG msg{};
    // PM_NOREMOVE lets the test look at the head of the queue and still leave the message for
    // PumpMessages.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.message, WM_USER + 1) << "posted messages go before painting";
    // The single WM_PAINT is for hWnd. hHidden's invalid region produces nothing while the window
    // is hidden.
    EXPECT_EQ(PumpMessages(), (std::vector<UINT>{WM_USER + 1, WM_PAINT}));
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) << "the default procedure validated the window";

    // Showing hHidden makes its pending invalid region deliverable, with no new invalidation
    // needed.
    ShowWindow(hHidden, SW_SHOW);
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_PAINT);
    EXPECT_EQ(msg.hwnd, hHidden);
    // Removing WM_PAINT without dispatching it does not validate the window, so the same paint
    // comes back.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) << "WM_PAINT stays until the window is validated";
    ValidateRect(hHidden, nullptr);
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    DestroyWindow(hWnd);
    DestroyWindow(hHidden);
}

// Visible windows, painted once, and the next paint taken from the queue and dispatched to the
// default procedure (BeginPaint and EndPaint).
class PaintOrderTest : public MessageQueueTest {
protected:
    // Pumping here handles the first paint of all five windows, so every update region is empty
    // before a test invalidates any of them.
    void SetUp() override
    {
        MessageQueueTest::SetUp();
        for (int i = 0; i < 5; ++i)
            m_windows.push_back(WindowRecorder::Create(nullptr, WS_VISIBLE, {0, 0, 16, 16}));
        PumpMessages();
    }
    void TearDown() override
    {
        for (HWND hWnd : m_windows)
            DestroyWindow(hWnd);
    }

    // The window painted next; null when none waits.
    HWND PaintNext()
    {
        // Dispatching sends the message to the default procedure, which validates the window.
        // Without dispatch, the same window would be returned every time.
        MSG msg{};
        if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            return nullptr;
        EXPECT_EQ(msg.message, WM_PAINT);
        DispatchMessageW(&msg);
        return msg.hwnd;
    }

    std::vector<HWND> m_windows;
};

TEST_F(PaintOrderTest, WindowsArePaintedInTheOrderTheyWereFirstInvalidated)
{
    const std::vector<HWND>& w = m_windows;
    // w[2] is left valid here, so the expected order starts with 3, 0, 4, 1.
    for (int i : {3, 0, 4, 1})
        ASSERT_TRUE(InvalidateRect(w[i], nullptr, TRUE));
    // Invalidated again while waiting: each keeps its place.
    const RECT rcCorner{0, 0, 4, 4};
    // w[1] and w[3] are already waiting, so this changes neither place. w[2] is invalidated for
    // the first time here and goes to the end.
    ASSERT_TRUE(InvalidateRect(w[1], &rcCorner, FALSE));
    ASSERT_TRUE(InvalidateRect(w[3], nullptr, TRUE));
    ASSERT_TRUE(InvalidateRect(w[2], &rcCorner, FALSE));
    std::vector<HWND> painted;
    // Ten tries for five windows: the extra calls return null and are skipped. This shows that
    // nothing is painted twice.
    for (int i = 0; i < 10; ++i)
        if (HWND hWnd = PaintNext())
            painted.push_back(hWnd);
    EXPECT_EQ(painted, (std::vector<HWND>{w[3], w[0], w[4], w[1], w[2]}));
}

TEST_F(PaintOrderTest, UnderAFloodOfInvalidationsEveryWindowGetsItsTurn)
{
    // Every window has a new picture after every paint, as on a page of busy cameras whose host
    // thread cannot keep up: the windows take turns, none is painted twice before another once.
    const std::vector<HWND>& w = m_windows;
    for (HWND hWnd : w)
        ASSERT_TRUE(InvalidateRect(hWnd, nullptr, TRUE));
    std::vector<HWND> painted;
    // The windows were invalidated in the order 0 to 4, so w[0] is painted first. The windows are
    // invalidated again right away, and w[0] now waits behind the other four, which keep their
    // places. This gives a strict rotation, checked over ten rounds of 50 paints.
    for (size_t i = 0; i < 10 * w.size(); ++i) {
        painted.push_back(PaintNext());
        // The return value is ignored, because a window can be invalidated again whether or not it
        // is already waiting.
        for (HWND hWnd : w)
            InvalidateRect(hWnd, nullptr, TRUE);
    }
    for (size_t i = 0; i < painted.size(); ++i)
        ASSERT_EQ(painted[i], w[i % w.size()]) << "paint " << i;
}

TEST_F(MessageQueueTest, FiltersPickByWindowAndRangeAndDestroyingDropsPostedMessages)
{
    const HWND hA = WindowRecorder::Create(nullptr, 0, {0, 0, 10, 10});
    const HWND hB = WindowRecorder::Create(nullptr, 0, {0, 0, 10, 10});
    // The queue holds, in order, hA's WM_USER + 1, hB's WM_USER + 2 and hA's WM_APP.
    PostMessageW(hA, WM_USER + 1, 0, 0);
    PostMessageW(hB, WM_USER + 2, 0, 0);
    PostMessageW(hA, WM_APP, 0, 0);

    MSG msg{};
    // A window filter skips hA's earlier message and takes hB's.
    ASSERT_TRUE(PeekMessageW(&msg, hB, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, WM_USER + 2);
    // The range WM_APP..WM_APP takes only WM_APP and passes over hA's WM_USER + 1, which stays
    // queued.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, WM_APP, WM_APP, PM_REMOVE));
    EXPECT_EQ(msg.hwnd, hA);
    EXPECT_FALSE(PeekMessageW(&msg, hB, 0, 0, PM_REMOVE));

    // Only hA's WM_USER + 1 remains at this point, so an empty queue afterwards means that
    // destroying the window removed it.
    DestroyWindow(hA);
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) << "WM_USER + 1 went with its window";
    DestroyWindow(hB);

    // GetMessageW returns false on WM_QUIT and still fills msg, with the exit code in wParam.
    PostQuitMessage(3);
    EXPECT_FALSE(GetMessageW(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.message, WM_QUIT);
    EXPECT_EQ(msg.wParam, WPARAM{3});
}

// A UI thread with one window: it records which thread handles its messages, quits on WM_APP,
// and on WM_USER + 5 sends WM_USER + 6 back to the window named in wParam.
class UiThread {
public:
    static constexpr char16_t kClassName[] = u"UiThreadWindow";

    UiThread()
    {
        // A function-local static registers the class once per process, even though several tests
        // construct a UiThread.
        static const ATOM s_atom = [] {
            WNDCLASSW wc{};
            wc.lpfnWndProc = &UiThread::Proc;
            wc.lpszClassName = kClassName;
            return RegisterClassW(&wc);
        }();
        (void)s_atom;
        // The window is created on the new thread, so that thread owns it and handles its
        // messages. this is passed as the creation parameter, and Proc stores it on WM_NCCREATE.
        m_thread = std::thread([this] {
            m_threadId = std::this_thread::get_id();
            m_hWnd = CreateWindowExW(0, kClassName, u"", WS_VISIBLE, 0, 0, 30, 30, nullptr, nullptr, nullptr, this);
            // The window is validated at once, so its first paint is never counted and m_nPaints
            // starts at zero.
            ValidateRect(m_hWnd, nullptr);
            MSG msg{};
            // The loop ends when GetMessageW returns 0 for WM_QUIT, and also on -1.
            while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
                if (msg.message == WM_PAINT)
                    ++m_nPaints;
                DispatchMessageW(&msg);
            }
            DestroyWindow(m_hWnd);
        });
        // Waiting for m_hWnd means that callers can post and send as soon as the constructor
        // returns.
        EXPECT_TRUE(PollUntil([this] { return m_hWnd.load() != nullptr; }));
    }
    ~UiThread()
    {
        // WM_APP makes Proc call PostQuitMessage, which ends the loop. The thread then destroys
        // its own window before join returns.
        PostMessageW(m_hWnd, WM_APP, 0, 0);
        m_thread.join();
    }

    // The UI thread writes these and the test thread reads them, so they are atomic.
    std::atomic<HWND> m_hWnd{nullptr};
    // m_threadId is written before m_hWnd is stored, so a reader that has already seen m_hWnd set
    // also sees this value.
    std::thread::id m_threadId;
    std::atomic<std::thread::id> m_handledOn{};
    std::atomic<int> m_nPaints{0};

private:
    // pThis is null until WM_NCCREATE has stored it. It is used only for WM_USER + 5, which can
    // come only after creation.
    static LRESULT Proc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
    {
        if (uMsg == WM_NCCREATE) {
            const auto* pCreate = reinterpret_cast<const CREATESTRUCTW*>(lParam);
            SetWindowLongPtrW(hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(pCreate->lpCreateParams));
        }
        auto* pThis = reinterpret_cast<UiThread*>(GetWindowLongPtrW(hWnd, GWLP_USERDATA));
        switch (uMsg) {
        case WM_USER + 5:
            pThis->m_handledOn = std::this_thread::get_id();
            // While handling a send, this sends again to a window on the original sender's thread.
            // The 1000 is added so the caller can see that both sends answered: 1000 + 42 = 1042.
            return 1000 + SendMessageW(reinterpret_cast<HWND>(wParam), WM_USER + 6, 0, 0);
        case WM_APP:
            PostQuitMessage(0);
            return 0;
        default:
            return DefWindowProcW(hWnd, uMsg, wParam, lParam);
        }
    }

    std::thread m_thread;
};

TEST_F(MessageQueueTest, ASendToAnotherThreadRunsThereWhileTheSenderStillAnswersItsOwnWindows)
{
    UiThread ui;
    // This thread's window answers WM_USER + 6 while this thread waits for its own send.
    const HWND hMine = WindowRecorder::Create(nullptr, 0, {0, 0, 10, 10});
    // The window procedure must be a captureless lambda that turns into a plain function pointer,
    // so it reports through a static variable.
    static std::atomic<std::thread::id> s_answeredOn;
    // Replacing GWLP_WNDPROC reroutes hMine's messages to the lambda. A non-zero previous
    // procedure shows that the replacement took place.
    const LONG_PTR previous = SetWindowLongPtrW(
        hMine, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(+[](HWND h, UINT uMsg, WPARAM w, LPARAM l) -> LRESULT {
            if (uMsg == WM_USER + 6) {
                s_answeredOn = std::this_thread::get_id();
                return 42;
            }
            return DefWindowProcW(h, uMsg, w, l);
        }));
    EXPECT_NE(previous, 0);

    // This thread stays blocked in SendMessageW while the UI thread sends WM_USER + 6 back to it.
    // The call returns only if the blocked sender still handles sends addressed to its own
    // windows.
    EXPECT_EQ(SendMessageW(ui.m_hWnd, WM_USER + 5, reinterpret_cast<WPARAM>(hMine), 0), 1042);
    EXPECT_EQ(ui.m_handledOn.load(), ui.m_threadId);
    EXPECT_EQ(s_answeredOn.load(), std::this_thread::get_id());
    DestroyWindow(hMine);
}

TEST_F(MessageQueueTest, InvalidatingFromAnotherThreadWakesTheOwner)
{
    UiThread ui;
    // Waits until the UI thread's ValidateRect has run, so the coming paint is the only one.
    ASSERT_TRUE(PollUntil([&] { return !GetUpdateRect(ui.m_hWnd, nullptr, FALSE); }));
    EXPECT_EQ(ui.m_nPaints.load(), 0);
    // The invalidation comes from the test thread, which must wake the UI thread waiting in
    // GetMessageW.
    ASSERT_TRUE(InvalidateRect(ui.m_hWnd, nullptr, TRUE));
    EXPECT_TRUE(PollUntil([&] { return ui.m_nPaints.load() == 1; }));
    EXPECT_TRUE(PollUntil([&] { return !GetUpdateRect(ui.m_hWnd, nullptr, FALSE); }));
}

TEST_F(MessageQueueTest, ASendToAThreadThatHasEndedGivesZero)
{
    HWND hOrphan = nullptr;
    // The window outlives the thread that created it, so no thread remains to handle its messages.
    std::thread([&] { hOrphan = WindowRecorder::Create(nullptr, 0, {0, 0, 10, 10}); }).join();
    ASSERT_TRUE(IsWindow(hOrphan));
    // Returning 0 here, instead of waiting, shows that a send to a window without a thread does
    // not block.
    EXPECT_EQ(SendMessageW(hOrphan, WM_USER, 0, 0), 0);
}

} // namespace

namespace {

// A wait source with events of its own: Wait sleeps on its own condition until Wake or an event,
// and turns each event into a posted thread message.
class TestWaitSource : public CMessageWaitSource {
public:
    // Counts each entry and reports it before sleeping, so WaitForWaits can tell that the owner
    // has gone idle. The predicate returns at once if a Wake or an event came earlier, so neither
    // is lost. Several events raised before one Wait become the same number of posts.
    void Wait() override
    {
        int nEvents = 0;
        {
            std::unique_lock lock(m_mutex);
            ++m_nWaits;
            m_cvChanged.notify_all();
            m_cvChanged.wait(lock, [this] { return m_bWoken || m_nEvents > 0; });
            m_bWoken = false;
            nEvents = std::exchange(m_nEvents, 0);
        }
        // Posting wakes the source again: not under its lock.
        for (; nEvents > 0; --nEvents)
            PostMessageW(nullptr, WM_APP + 1, 0, 0);
    }
    // The flag is what makes a Wake that arrives before Wait still count. Wait resets it once it
    // has been consumed.
    void Wake() override
    {
        std::lock_guard lock(m_mutex);
        m_bWoken = true;
        m_cvChanged.notify_all();
    }
    // Events are counted, not just flagged, so that each one becomes its own WM_APP + 1.
    void RaiseEvent()
    {
        std::lock_guard lock(m_mutex);
        ++m_nEvents;
        m_cvChanged.notify_all();
    }
    // Waits until the owner has entered Wait more than nWaits times.
    bool WaitForWaits(int nWaits)
    {
        // The count is compared with one read earlier. A true result therefore means that the
        // owner has come back to Wait after the last change. It is false after five seconds.
        std::unique_lock lock(m_mutex);
        return m_cvChanged.wait_for(lock, std::chrono::seconds(5), [&] { return m_nWaits > nWaits; });
    }
    int Waits()
    {
        std::lock_guard lock(m_mutex);
        return m_nWaits;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cvChanged;
    // Set by Wake and cleared by Wait.
    bool m_bWoken = false;
    // The events that have not yet been posted.
    int m_nEvents = 0;
    // The number of times Wait has been entered so far.
    int m_nWaits = 0;
};

} // namespace

TEST_F(MessageQueueTest, AnIdleOwnerWaitsInItsWaitSourceAndEveryQueueChangeOrSourceEventEndsTheWait)
{
    const auto pSource = std::make_shared<TestWaitSource>();
    std::atomic<HWND> hWindow{nullptr};
    std::mutex mutex;
    std::vector<UINT> taken;
    // The source is installed before the window exists, so every wait of this thread goes through
    // it.
    std::thread ownerThread([&] {
        SetMessageWaitSource(pSource);
        hWindow = WindowRecorder::Create(nullptr, 0, {0, 0, 10, 10});
        MSG msg{};
        while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
            {
                std::lock_guard lock(mutex);
                taken.push_back(msg.message);
            }
            // WM_APP + 2 is sent only by Owner's destructor, and it ends this loop.
            if (msg.message == WM_APP + 2)
                PostQuitMessage(0);
            DispatchMessageW(&msg);
        }
        DestroyWindow(hWindow);
        // The source is removed before the thread ends.
        SetMessageWaitSource(nullptr);
    });
    // Ends the owner's loop and joins it however the test ends.
    struct Owner {
        std::thread& thread;
        std::atomic<HWND>& hWnd;
        // Owner runs on every way out of the test, including a failed ASSERT, so the thread always
        // gets its quit message and is joined. A joinable std::thread that is destroyed would call
        // std::terminate.
        ~Owner()
        {
            PollUntil([&] { return hWnd.load() != nullptr; });
            PostMessageW(hWnd, WM_APP + 2, 0, 0);
            thread.join();
        }
    } owner{ownerThread, hWindow};
    // Returns a copy taken under the lock, so callers never read the vector while the owner thread
    // appends to it.
    const auto takenNow = [&] {
        std::lock_guard lock(mutex);
        return taken;
    };

    // WaitForWaits(0) becomes true at the first entry into Wait, which happens while the queue is
    // empty.
    ASSERT_TRUE(pSource->WaitForWaits(0)) << "an empty queue waits in the source";
    ASSERT_TRUE(PollUntil([&] { return hWindow.load() != nullptr; }));
    // The count is noted before each change so that the following WaitForWaits shows the owner has
    // handled the change and gone back to waiting.
    int nWaits = pSource->Waits();
    PostMessageW(hWindow, WM_USER + 1, 0, 0);
    ASSERT_TRUE(PollUntil([&] { return takenNow() == std::vector<UINT>{WM_USER + 1}; })) << "a post wakes it";

    ASSERT_TRUE(pSource->WaitForWaits(nWaits));
    nWaits = pSource->Waits();
    // Wait wakes with one event and posts a thread message (hwnd null) with WM_APP + 1, which
    // GetMessageW then returns as the second entry.
    pSource->RaiseEvent();
    ASSERT_TRUE(PollUntil([&] { return takenNow().size() == 2; })) << "the source's own event becomes a message";
    EXPECT_EQ(takenNow().back(), WM_APP + 1);

    ASSERT_TRUE(pSource->WaitForWaits(nWaits));
    // A sent message is handled inside the owner's GetMessageW and is never returned by it, so
    // taken keeps two entries.
    EXPECT_EQ(SendMessageW(hWindow, WM_USER + 2, 0, 0), 0) << "a send from this thread is answered";
    // Showing the window invalidates it, which puts a paint in the owner's queue. WM_PAINT is
    // therefore the third message taken.
    ShowWindow(hWindow, SW_SHOW);
    ASSERT_TRUE(PollUntil([&] { return takenNow().size() == 3; })) << "showing (an invalidation) brings WM_PAINT";
    EXPECT_EQ(takenNow().back(), WM_PAINT);
}
