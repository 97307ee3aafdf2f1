/*
 * Drives the window layer through its Win32-style calls and checks, through the recording window
 * class, which messages arrive and in what order. It also checks geometry, visibility, handle
 * lifetime, the update region, and what a pluggable back-end is told and hands back for painting.
 * The fixture clears the recorder before each test, remembers every window it creates and destroys
 * the ones still alive afterwards. Tests clear the recorder again right before the step under
 * check, so that creation messages do not count.
 */
#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "platform/window/paint.h"
#include "platform/window/surface.h"
#include "platform/window/window_backend.h"
#include "tests/platform/window/window_recorder.h"
#include "tests/support/rect_printer.h"

namespace {

class WindowTest : public ::testing::Test {
protected:
    // Calling Instance here also registers the recording class before the first Create of the run.
    void SetUp() override { WindowRecorder::Instance().Clear(); }
    void TearDown() override
    {
        // Tests destroy windows themselves, and destroying a parent takes its children along.
        // Stale handles are skipped, and because handles are never reused, IsWindow cannot match a
        // newer window.
        for (HWND hWnd : m_windows)
            if (IsWindow(hWnd))
                DestroyWindow(hWnd);
    }
    // A refused creation returns nullptr, which is still stored. IsWindow rejects it at teardown.
    HWND Create(HWND hParent, DWORD dwStyle, const RECT& rc)
    {
        const HWND hWnd = WindowRecorder::Create(hParent, dwStyle, rc);
        m_windows.push_back(hWnd);
        return hWnd;
    }
    static std::vector<std::pair<HWND, UINT>> Sequence(std::initializer_list<UINT> uMsgs)
    {
        return WindowRecorder::Instance().Sequence(uMsgs);
    }

    std::vector<HWND> m_windows;
};

TEST_F(WindowTest, CreationSendsItsMessagesInOrderWithTheGeometry)
{
    // The rectangle is written as origin plus size. WM_SIZE must then carry 320 and 240 and
    // WM_MOVE must carry 30 and 40, and exactly five messages means nothing else is sent during
    // creation.
    const HWND hWnd = Create(nullptr, WS_VISIBLE, {30, 40, 30 + 320, 40 + 240});
    ASSERT_NE(hWnd, nullptr);
    const auto messages = WindowRecorder::Instance().Messages();
    ASSERT_EQ(messages.size(), 5u);
    EXPECT_EQ(messages[0].uMsg, WM_NCCREATE);
    EXPECT_EQ(messages[1].uMsg, WM_CREATE);
    EXPECT_EQ(messages[2].uMsg, WM_SIZE);
    EXPECT_EQ(messages[2].lParam, MAKELPARAM(320, 240));
    EXPECT_EQ(messages[3].uMsg, WM_MOVE);
    EXPECT_EQ(messages[3].lParam, MAKELPARAM(30, 40));
    EXPECT_EQ(messages[4].uMsg, WM_SHOWWINDOW);
    EXPECT_EQ(messages[4].wParam, WPARAM{TRUE});

    RECT rc{};
    ASSERT_TRUE(GetClientRect(hWnd, &rc));
    EXPECT_EQ(rc, (RECT{0, 0, 320, 240}));
    EXPECT_TRUE(IsWindowVisible(hWnd));
    // A window that becomes visible waits to be painted whole.
    ASSERT_TRUE(GetUpdateRect(hWnd, &rc, FALSE));
    EXPECT_EQ(rc, (RECT{0, 0, 320, 240}));
}

TEST_F(WindowTest, ChildrenNeedALiveParentAndVisibleAncestors)
{
    // A child style with no parent is refused.
    EXPECT_EQ(Create(nullptr, WS_CHILD | WS_VISIBLE, {0, 0, 10, 10}), nullptr);
    const HWND hParent = Create(nullptr, 0, {0, 0, 100, 100});
    const HWND hChild = Create(hParent, WS_CHILD | WS_VISIBLE, {5, 5, 50, 50});
    ASSERT_NE(hChild, nullptr);
    EXPECT_EQ(GetParent(hChild), hParent);
    EXPECT_EQ(GetParent(hParent), nullptr);
    // The child has WS_VISIBLE but counts as hidden until every ancestor is shown.
    EXPECT_FALSE(IsWindowVisible(hChild)) << "the parent is hidden";
    ShowWindow(hParent, SW_SHOW);
    EXPECT_TRUE(IsWindowVisible(hChild));

    ASSERT_TRUE(DestroyWindow(hParent));
    EXPECT_EQ(Create(hParent, WS_CHILD, {0, 0, 10, 10}), nullptr) << "a destroyed parent";
}

TEST_F(WindowTest, HandlesAreThirtyTwoBitIdsThatAreNeverReused)
{
    const HWND hFirst = Create(nullptr, 0, {0, 0, 10, 10});
    ASSERT_TRUE(DestroyWindow(hFirst));
    EXPECT_FALSE(IsWindow(hFirst));
    // Every call on a dead handle fails. SendMessageW can only report this as a result of 0.
    EXPECT_FALSE(InvalidateRect(hFirst, nullptr, TRUE));
    RECT rc{};
    EXPECT_FALSE(GetClientRect(hFirst, &rc));
    EXPECT_EQ(SendMessageW(hFirst, WM_USER, 0, 0), 0);
    EXPECT_FALSE(PostMessageW(hFirst, WM_USER, 0, 0));

    const HWND hSecond = Create(nullptr, 0, {0, 0, 10, 10});
    EXPECT_NE(hSecond, hFirst);
    // The handle fits in 32 bits, so a round trip through HandleToLong loses nothing.
    EXPECT_LE(reinterpret_cast<uintptr_t>(hSecond), UINT32_MAX);
    EXPECT_EQ(LongToHandle(HandleToLong(hSecond)), hSecond);
    EXPECT_TRUE(IsWindow(LongToHandle(HandleToLong(hSecond))));
}

TEST_F(WindowTest, DestroyGoesToParentsFirstThenTearsDownChildrenFirst)
{
    const HWND hParent = Create(nullptr, WS_VISIBLE, {0, 0, 100, 100});
    const HWND hChild = Create(hParent, WS_CHILD | WS_VISIBLE, {0, 0, 50, 50});
    const HWND hGrandchild = Create(hChild, WS_CHILD | WS_VISIBLE, {0, 0, 20, 20});
    const HWND hSibling = Create(hParent, WS_CHILD, {60, 0, 90, 30});
    WindowRecorder::Instance().Clear();

    ASSERT_TRUE(DestroyWindow(hParent));
    // WM_DESTROY goes down the tree, parent before children and child before its own child before
    // the next sibling. WM_NCDESTROY comes in the exact reverse order. The hidden sibling gets
    // both messages too.
    const std::vector<std::pair<HWND, UINT>> expected = {
        {hParent, WM_DESTROY},    {hChild, WM_DESTROY},        {hGrandchild, WM_DESTROY}, {hSibling, WM_DESTROY},
        {hSibling, WM_NCDESTROY}, {hGrandchild, WM_NCDESTROY}, {hChild, WM_NCDESTROY},    {hParent, WM_NCDESTROY}};
    EXPECT_EQ(Sequence({WM_DESTROY, WM_NCDESTROY}), expected);
    EXPECT_TRUE(Sequence({WM_SHOWWINDOW}).empty()) << "destroying is not hiding";
    for (HWND hWnd : {hParent, hChild, hGrandchild, hSibling})
        EXPECT_FALSE(IsWindow(hWnd));
    // A second destroy of the same handle fails.
    EXPECT_FALSE(DestroyWindow(hParent));
}

TEST_F(WindowTest, OnlyTheOwnerThreadDestroysAWindow)
{
    const HWND hWnd = Create(nullptr, 0, {0, 0, 10, 10});
    // Starts at TRUE so that if the thread never stored a result, the check below fails.
    BOOL bDestroyed = TRUE;
    std::thread([&] { bDestroyed = DestroyWindow(hWnd); }).join();
    EXPECT_FALSE(bDestroyed);
    EXPECT_TRUE(IsWindow(hWnd));
}

TEST_F(WindowTest, ShowWindowTellsTheWindowOnlyWhenItsVisibilityChanges)
{
    const HWND hWnd = Create(nullptr, 0, {0, 0, 10, 10});
    WindowRecorder::Instance().Clear();
    // ShowWindow returns the previous visibility. The first call returns FALSE and sends
    // WM_SHOWWINDOW(TRUE). SW_SHOWNA on a visible window returns TRUE and sends nothing. The first
    // SW_HIDE sends WM_SHOWWINDOW(FALSE), and the second sends nothing, which leaves two messages.
    EXPECT_FALSE(ShowWindow(hWnd, SW_SHOW));
    EXPECT_TRUE(ShowWindow(hWnd, SW_SHOWNA));
    EXPECT_TRUE(ShowWindow(hWnd, SW_HIDE));
    EXPECT_FALSE(ShowWindow(hWnd, SW_HIDE));
    const auto messages = WindowRecorder::Instance().Messages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].uMsg, WM_SHOWWINDOW);
    EXPECT_EQ(messages[0].wParam, WPARAM{TRUE});
    EXPECT_EQ(messages[1].uMsg, WM_SHOWWINDOW);
    EXPECT_EQ(messages[1].wParam, WPARAM{FALSE});
    EXPECT_FALSE(IsWindowVisible(hWnd));
}

TEST_F(WindowTest, MovingAndSizingSendOnlyWhatChanged)
{
    const HWND hTop = Create(nullptr, WS_VISIBLE, {100, 100, 500, 400});
    const HWND hChild = Create(hTop, WS_CHILD | WS_VISIBLE, {10, 20, 110, 120});
    const HWND hGrandchild = Create(hChild, WS_CHILD | WS_VISIBLE, {5, 6, 15, 16});
    // Clearing the update region here lets the later GetUpdateRect checks see only what the move
    // and the resize add.
    ValidateRect(hChild, nullptr);
    WindowRecorder::Instance().Clear();

    // The child was already 100 by 100 (110 - 10, 120 - 20), so only its position changes and only
    // WM_MOVE is sent.
    ASSERT_TRUE(MoveWindow(hChild, 30, 40, 100, 100, TRUE));
    EXPECT_EQ(Sequence({WM_MOVE, WM_SIZE}), (std::vector<std::pair<HWND, UINT>>{{hChild, WM_MOVE}}));
    RECT rc{};
    EXPECT_FALSE(GetUpdateRect(hChild, &rc, FALSE)) << "a move alone does not invalidate";

    WindowRecorder::Instance().Clear();
    // Going from 100 by 100 to 200 by 150 sends only WM_SIZE and invalidates the whole new client
    // area.
    ASSERT_TRUE(SetWindowPos(hChild, nullptr, 0, 0, 200, 150, SWP_NOMOVE | SWP_NOZORDER));
    const auto messages = WindowRecorder::Instance().Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].uMsg, WM_SIZE);
    EXPECT_EQ(messages[0].lParam, MAKELPARAM(200, 150));
    ASSERT_TRUE(GetClientRect(hChild, &rc));
    EXPECT_EQ(rc, (RECT{0, 0, 200, 150}));
    ASSERT_TRUE(GetUpdateRect(hChild, &rc, FALSE));
    EXPECT_EQ(rc, (RECT{0, 0, 200, 150}));

    ASSERT_TRUE(GetWindowRect(hGrandchild, &rc));
    // The child now sits at 30,40 and the grandchild is offset 5,6 inside it, giving 35,46. Its 10
    // by 10 size then gives 45,56.
    EXPECT_EQ(rc, (RECT{35, 46, 45, 56})) << "offsets of the child, in the top-level window's client area";

    // Hiding through SetWindowPos hides the descendants too, yet sends no WM_SHOWWINDOW.
    ASSERT_TRUE(SetWindowPos(hChild, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_HIDEWINDOW));
    EXPECT_FALSE(IsWindowVisible(hGrandchild));
    EXPECT_TRUE(Sequence({WM_SHOWWINDOW}).empty());
}

TEST_F(WindowTest, TheUpdateRegionCollectsClippedRectanglesUntilValidated)
{
    const HWND hWnd = Create(nullptr, 0, {0, 0, 100, 80});
    RECT rc{};
    EXPECT_FALSE(GetUpdateRect(hWnd, &rc, FALSE));
    const RECT rcA{10, 10, 20, 20};
    const RECT rcB{50, 60, 200, 200};
    EXPECT_TRUE(InvalidateRect(hWnd, &rcA, FALSE));
    EXPECT_TRUE(InvalidateRect(hWnd, &rcB, FALSE));
    ASSERT_TRUE(GetUpdateRect(hWnd, &rc, FALSE));
    // rcB is clipped to the 100 by 80 client area, giving {50, 60, 100, 80}. Its bounding box with
    // rcA is {10, 10, 100, 80}.
    EXPECT_EQ(rc, (RECT{10, 10, 100, 80}));

    const RECT rcPart{0, 0, 50, 50};
    // rcPart covers rcA, but the clipped part of rcB lies outside it, so the region stays
    // non-empty.
    ValidateRect(hWnd, &rcPart);
    EXPECT_TRUE(GetUpdateRect(hWnd, nullptr, FALSE)) << "a part does not validate the bounding rectangle";
    const RECT rcAll{0, 0, 100, 80};
    ValidateRect(hWnd, &rcAll);
    EXPECT_FALSE(GetUpdateRect(hWnd, nullptr, FALSE));

    const RECT rcOutside{200, 200, 300, 300};
    // The call succeeds, but a rectangle wholly outside the client area clips to nothing and adds
    // nothing.
    EXPECT_TRUE(InvalidateRect(hWnd, &rcOutside, TRUE));
    EXPECT_FALSE(GetUpdateRect(hWnd, nullptr, FALSE));
    EXPECT_FALSE(InvalidateRect(nullptr, nullptr, TRUE));
}

// Records what the window layer tells its back-end and hands out one fake DC.
class RecordingBackend : public CWindowBackend {
public:
    // ReleaseDC records 1 only when it gets this same handle back.
    static inline const HDC kDC = reinterpret_cast<HDC>(uintptr_t{0xD0});

    // nValue is 1 when a parent was given, which lets events of every kind share one record shape.
    void OnCreate(HWND hWnd, HWND hParent, const RECT& rc) override { Add("create", hWnd, rc, hParent != nullptr); }
    void OnDestroy(HWND hWnd) override { Add("destroy", hWnd, {}, 0); }
    void OnMove(HWND hWnd, const RECT& rc) override { Add("move", hWnd, rc, 0); }
    void OnShow(HWND hWnd, BOOL bVisible) override { Add("show", hWnd, {}, bVisible); }
    void OnInvalidate(HWND hWnd, const RECT& rc) override { Add("invalidate", hWnd, rc, 0); }
    HDC GetDC(HWND hWnd) override
    {
        Add("getdc", hWnd, {}, 0);
        return kDC;
    }
    void ReleaseDC(HWND hWnd, HDC hDC) override { Add("releasedc", hWnd, {}, hDC == kDC); }

    // nValue holds the one flag each kind reports: parent given, visibility, or DC match. Kinds
    // with no flag store 0.
    struct Event {
        std::string strWhat;
        HWND hWnd;
        RECT rc;
        int nValue;
    };
    // Returns a copy taken under the lock, so the caller can iterate while windows on other
    // threads keep adding events.
    std::vector<Event> Events()
    {
        std::lock_guard lock(m_mutex);
        return m_events;
    }

private:
    void Add(const char* pszWhat, HWND hWnd, const RECT& rc, int nValue)
    {
        std::lock_guard lock(m_mutex);
        m_events.push_back({pszWhat, hWnd, rc, nValue});
    }

    std::mutex m_mutex;
    std::vector<Event> m_events;
};

TEST_F(WindowTest, TheBackEndHearsEveryChangeAndGivesThePaintingDC)
{
    auto pBackend = std::make_shared<RecordingBackend>();
    SetWindowBackend(pBackend);
    const HWND hWnd = Create(nullptr, WS_VISIBLE, {1, 2, 41, 32});
    // The back-end is chosen when a window is created. Removing it affects only later windows, and
    // hWnd keeps reporting to pBackend.
    SetWindowBackend(nullptr);
    ASSERT_NE(hWnd, nullptr);
    // The width goes from 40 to 50, so this reports a move to {5, 6, 55, 36} and a second
    // invalidation.
    MoveWindow(hWnd, 5, 6, 50, 30, TRUE);

    WindowRecorder::Instance().Clear();
    PAINTSTRUCT ps{};
    EXPECT_EQ(BeginPaint(hWnd, &ps), RecordingBackend::kDC);
    EXPECT_EQ(ps.hdc, RecordingBackend::kDC);
    // The resize invalidated the whole client area, so all 50 by 30 of it is to be painted.
    EXPECT_EQ(ps.rcPaint, (RECT{0, 0, 50, 30}));
    EXPECT_TRUE(ps.fErase) << "the default procedure does not erase";
    const auto messages = WindowRecorder::Instance().Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].uMsg, WM_ERASEBKGND);
    EXPECT_EQ(messages[0].wParam, reinterpret_cast<WPARAM>(RecordingBackend::kDC));
    EXPECT_FALSE(GetUpdateRect(hWnd, nullptr, FALSE));
    EndPaint(hWnd, &ps);
    DestroyWindow(hWnd);

    std::vector<std::string> what;
    for (const auto& event : pBackend->Events()) {
        EXPECT_EQ(event.hWnd, hWnd);
        what.push_back(event.strWhat);
    }
    // The first invalidate comes from becoming visible and the second from the resize. BeginPaint
    // asks for the DC and EndPaint gives it back. Every event is for hWnd, the only window created
    // while pBackend was set.
    EXPECT_EQ(what, (std::vector<std::string>{"create", "show", "invalidate", "move", "invalidate", "getdc",
                                              "releasedc", "destroy"}));
    const auto events = pBackend->Events();
    EXPECT_EQ(events[0].rc, (RECT{1, 2, 41, 32}));
    EXPECT_EQ(events[3].rc, (RECT{5, 6, 55, 36}));
    // events[6] is the release; 1 means EndPaint gave back the very DC that GetDC returned.
    EXPECT_EQ(events[6].nValue, 1);

    // Windows created after the back-end was taken out use the offscreen one, which paints into
    // a surface of the window's own.
    const HWND hOffscreen = Create(nullptr, WS_VISIBLE, {0, 0, 10, 10});
    EXPECT_NE(BeginPaint(hOffscreen, &ps), nullptr);
    EXPECT_FALSE(GetUpdateRect(hOffscreen, nullptr, FALSE)) << "painting validates";
    EndPaint(hOffscreen, &ps);
    ASSERT_NE(GetWindowSurface(hOffscreen), nullptr);
    EXPECT_EQ(GetWindowSurface(hOffscreen)->Width(), 10);
    EXPECT_EQ(GetWindowSurface(hWnd), nullptr) << "a destroyed window has none";
}

TEST_F(WindowTest, PaintingValidatesEvenWhenTheBackEndGivesNoDC)
{
    class NoDCBackend : public RecordingBackend {
    public:
        HDC GetDC(HWND) override { return nullptr; }
    };
    SetWindowBackend(std::make_shared<NoDCBackend>());
    const HWND hWnd = Create(nullptr, WS_VISIBLE, {0, 0, 10, 10});
    SetWindowBackend(nullptr);
    PAINTSTRUCT ps{};
    // No DC is handed out, yet BeginPaint still empties the update region.
    EXPECT_EQ(BeginPaint(hWnd, &ps), nullptr);
    EXPECT_FALSE(GetUpdateRect(hWnd, nullptr, FALSE));
    EXPECT_EQ(GetWindowSurface(hWnd), nullptr) << "the back-end keeps no pixels";
    DestroyWindow(hWnd);
}

} // namespace
