/*
 * Tests the control's window lifecycle and message handling through ProbeControl, a subclass that
 * records each OnDraw call and counts Disconnect calls. TestProbe creates the subclass through the
 * COM factory and keeps its C++ object, so tests can set the stream fields directly.
 * FakeRunningStream puts the object into a running HTTP stream with 4 x 2 buffers, and
 * ExpectStopped checks what a stop leaves behind. Most tests activate the control in a
 * ControlHost, pump messages and close it. The fixture's TearDown pumps once more and requires the
 * module's lock count to be zero. The last test drives timers with a manual clock.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "control/module.h"
#include "platform/win32/multimedia_timer.h"
#include "platform/window/offscreen_backend.h"
#include "tests/control/camera_control_test_support.h"
#include "tests/support/message_pump.h"
#include "tests/support/rect_printer.h"
#include "tests/support/wait_helpers.h"

namespace {

// The control with its drawing and its stops counted.
class ProbeControl : public VormelMP4IPCameraControl {
public:
    // Records the draw information instead of painting, so tests can inspect the device context
    // and bounds that each path passes.
    HRESULT OnDraw(const CONTROL_DRAWINFO& di) override
    {
        m_draws.push_back(di);
        return S_OK;
    }
    // Counts each stop and then runs the real disconnect, so the stream state still changes.
    HRESULT Disconnect() override
    {
        ++m_nDisconnects;
        return VormelMP4IPCameraControl::Disconnect();
    }

    using VormelMP4IPCameraControl::EnterStreamState;

    std::vector<CONTROL_DRAWINFO> m_draws;
    int m_nDisconnects = 0;
};

// A probe control (created like the real one) and its C++ object.
struct TestProbe {
    ComPtr<IVormelMP4IPCameraControl> pControl;
    ProbeControl* pObject = nullptr;

    // Created with no outer object. The static_cast back to ProbeControl works because the
    // requested control interface is a base of the object that CreateComInstance made.
    TestProbe()
    {
        EXPECT_EQ(CreateComInstance<ProbeControl>(nullptr, IID_IVormelMP4IPCameraControl,
                                                  reinterpret_cast<void**>(pControl.ReleaseAndGetAddressOf())),
                  S_OK);
        pObject = static_cast<ProbeControl*>(pControl.Get());
    }
    ComPtr<IOleObject> OleObject() const
    {
        ComPtr<IOleObject> p;
        EXPECT_EQ(pControl.As(p), S_OK);
        return p;
    }
};

// Puts the control in the state of a running stream with a rendered 4 x 2 picture.
void FakeRunningStream(ProbeControl& control)
{
    // The stream state is entered first, then the fields a running stream would have are set. The
    // display is 4 x 2 pixels at 4 bytes each, 32 bytes, filled with 0x7F so a later clear to
    // black can be seen.
    control.EnterStreamState(VormelMP4IPCameraControl::kStreamHttp);
    control.m_strURL = u"http://127.0.0.1/video.cgi";
    control.m_nSourceWidth = 4;
    control.m_nSourceHeight = 2;
    control.m_pSourceBuffer = std::make_unique<BYTE[]>(4 * 2 * 4);
    control.SetDisplaySize(4, 2);
    control.m_pDisplayBuffer = std::make_unique<BYTE[]>(4 * 2 * 4);
    std::memset(control.m_pDisplayBuffer.get(), 0x7F, 4 * 2 * 4);
}

bool DisplayIsBlack(const VormelMP4IPCameraControl& control)
{
    // Checks all 32 bytes of the 4 x 2 display, so the display buffer must exist and hold at least
    // that many bytes.
    for (int i = 0; i < 4 * 2 * 4; ++i)
        if (control.m_pDisplayBuffer[i] != 0)
            return false;
    return true;
}

// The stopped state: idle, source freed, display kept at its size but black, address kept.
void ExpectStopped(VormelMP4IPCameraControl& control)
{
    // The width still reads 4 because the display keeps its size after the stop.
    EXPECT_EQ(control.m_nStreamState.load(), 0);
    EXPECT_EQ(control.m_pSourceBuffer, nullptr);
    ASSERT_NE(control.m_pDisplayBuffer, nullptr);
    EXPECT_TRUE(DisplayIsBlack(control));
    LONG nWidth = 0;
    EXPECT_EQ(control.GetVideoWidth(&nWidth), S_OK);
    EXPECT_EQ(nWidth, 4);
    CBstr url;
    ASSERT_EQ(control.get_URL(url.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(url.View(), u"http://127.0.0.1/video.cgi");
}

class CameraControlWindow : public ::testing::Test {
protected:
    void TearDown() override
    {
        // Messages are pumped first so that windows a test destroyed finish their teardown before
        // the lock count is checked.
        PumpMessages();
        EXPECT_EQ(g_controlModule.GetLockCount(), 0) << "every object is gone";
    }
};

TEST_F(CameraControlWindow, InPlaceActivationMakesTheChildWindowThatHwndReportsAndCloseDestroysIt)
{
    ControlHost host;
    TestProbe probe;
    const ComPtr<IOleObject> pObject = probe.OleObject();
    const HWND hWnd = host.Activate(pObject.Get());
    ASSERT_NE(hWnd, nullptr);
    LONG nHwnd = 0;
    ASSERT_EQ(probe.pControl->get_HWND(&nHwnd), S_OK);
    // get_HWND returns the handle as a long, and LongToHandle turns it back into a handle for the
    // comparison.
    EXPECT_EQ(LongToHandle(nHwnd), hWnd);
    EXPECT_TRUE(IsWindow(hWnd));
    EXPECT_TRUE(IsWindowVisible(hWnd));
    EXPECT_EQ(GetParent(hWnd), host.m_hWnd);
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongPtrW(hWnd, GWL_STYLE)),
              WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN);
    RECT rc{};
    ASSERT_TRUE(GetWindowRect(hWnd, &rc));
    EXPECT_EQ(rc, ControlHost::kPosition);
    EXPECT_TRUE(host.Site()->m_bInPlaceActive);

    const RECT moved{0, 0, 100, 50};
    ComPtr<IOleInPlaceObject> pInPlace;
    ASSERT_EQ(pObject.As(pInPlace), S_OK);
    // SetObjectRects resizes the window, so its client area becomes 100 x 50.
    ASSERT_EQ(pInPlace->SetObjectRects(&moved, &moved), S_OK);
    ASSERT_TRUE(GetClientRect(hWnd, &rc));
    EXPECT_EQ(rc, (RECT{0, 0, 100, 50}));

    // After the resize, the only pending message is one WM_PAINT, and handling it validates the
    // window.
    EXPECT_EQ(PumpMessages(), std::vector<UINT>{WM_PAINT});
    EXPECT_FALSE(GetUpdateRect(hWnd, nullptr, FALSE)) << "painted";

    // Close destroys the window; afterwards get_HWND reads 0 and the site is no longer in-place
    // active.
    ASSERT_EQ(pObject->Close(OLECLOSE_NOSAVE), S_OK);
    EXPECT_FALSE(IsWindow(hWnd));
    ASSERT_EQ(probe.pControl->get_HWND(&nHwnd), S_OK);
    EXPECT_EQ(nHwnd, 0);
    EXPECT_FALSE(host.Site()->m_bInPlaceActive);
    EXPECT_GE(probe.pObject->m_nDisconnects, 1) << "WM_DESTROY and Close stop the stream";

    const HWND hAgain = host.Activate(pObject.Get());
    EXPECT_NE(hAgain, hWnd) << "a new window, never the old id";
    pObject->Close(OLECLOSE_NOSAVE);
}

TEST_F(CameraControlWindow, CreateSizeMoveAndEraseMessagesDoNothing)
{
    ControlHost host;
    TestProbe probe;
    const HWND hWnd = host.Activate(probe.OleObject().Get());
    FakeRunningStream(*probe.pObject);
    PumpMessages();
    // Each message must return 0 and leave the running stream, its source buffer and the display
    // untouched. lParam packs 50 and 60, read as a size or a position.
    for (UINT uMsg : {WM_CREATE, WM_SIZE, WM_MOVE, WM_ERASEBKGND}) {
        SCOPED_TRACE(uMsg);
        EXPECT_EQ(SendMessageW(hWnd, uMsg, 0, MAKELPARAM(50, 60)), 0);
        EXPECT_EQ(probe.pObject->m_nStreamState.load(), 1);
        EXPECT_NE(probe.pObject->m_pSourceBuffer, nullptr);
        EXPECT_FALSE(DisplayIsBlack(*probe.pObject));
    }
    EXPECT_EQ(probe.pObject->m_nDisconnects, 0);
    EXPECT_FALSE(GetUpdateRect(hWnd, nullptr, FALSE)) << "nothing asked for a repaint";
    probe.OleObject()->Close(OLECLOSE_NOSAVE);
}

TEST_F(CameraControlWindow, HidingStopsTheStreamKeepsTheAddressAndShowingDoesNotReconnect)
{
    ControlHost host;
    TestProbe probe;
    const ComPtr<IOleObject> pObject = probe.OleObject();
    const HWND hWnd = host.Activate(pObject.Get());
    FakeRunningStream(*probe.pObject);
    PumpMessages();

    // Hiding stops the stream once. Showing again calls Disconnect no further time and does not
    // restart the stream.
    ASSERT_EQ(pObject->DoVerb(OLEIVERB_HIDE, nullptr, host.m_pSite.Get(), 0, host.m_hWnd, nullptr), S_OK);
    EXPECT_FALSE(IsWindowVisible(hWnd));
    ExpectStopped(*probe.pObject);
    EXPECT_EQ(probe.pObject->m_nDisconnects, 1);

    ASSERT_EQ(pObject->DoVerb(OLEIVERB_SHOW, nullptr, host.m_pSite.Get(), 0, host.m_hWnd, nullptr), S_OK);
    EXPECT_TRUE(IsWindowVisible(hWnd));
    EXPECT_EQ(probe.pObject->m_nStreamState.load(), 0) << "idle until URL is set";
    EXPECT_EQ(probe.pObject->m_nDisconnects, 1);
    pObject->Close(OLECLOSE_NOSAVE);
}

TEST_F(CameraControlWindow, ATimerMessageStopsTheStreamAndRepaints)
{
    ControlHost host;
    TestProbe probe;
    const HWND hWnd = host.Activate(probe.OleObject().Get());
    FakeRunningStream(*probe.pObject);
    PumpMessages();
    // WM_TIMER with id 1 stops the stream and leaves the window invalid, so the black picture gets
    // painted.
    EXPECT_EQ(SendMessageW(hWnd, WM_TIMER, 1, 0), 0);
    ExpectStopped(*probe.pObject);
    EXPECT_TRUE(GetUpdateRect(hWnd, nullptr, FALSE)) << "the stopped picture is painted";
    probe.OleObject()->Close(OLECLOSE_NOSAVE);
}

TEST_F(CameraControlWindow, PaintingAndViewDrawingGoThroughOnDraw)
{
    // GetDC returns a fixed handle, so the test can see the WM_PAINT path hand that handle to
    // OnDraw.
    class DcBackend : public COffscreenWindowBackend {
    public:
        HDC GetDC(HWND) override { return reinterpret_cast<HDC>(uintptr_t{0xDC}); }
    };
    SetWindowBackend(std::make_shared<DcBackend>());
    ControlHost host;
    TestProbe probe;
    const HWND hWnd = host.Activate(probe.OleObject().Get());
    // The custom backend is installed only while the host activates the control.
    SetWindowBackend(nullptr);
    PumpMessages();
    ASSERT_EQ(probe.pObject->m_draws.size(), 1u);
    EXPECT_EQ(probe.pObject->m_draws[0].hdcDraw, reinterpret_cast<HDC>(uintptr_t{0xDC}));
    // The painted bounds are the control's client rectangle, 320 x 240 here.
    EXPECT_EQ(probe.pObject->m_draws[0].rcBounds, (RECT{0, 0, 320, 240}));
    EXPECT_FALSE(GetUpdateRect(hWnd, nullptr, FALSE));

    ComPtr<IViewObject> pView;
    ASSERT_EQ(probe.pControl.As(pView), S_OK);
    const RECTL bounds{5, 6, 105, 56};
    const HDC hdc = reinterpret_cast<HDC>(uintptr_t{0x77});
    // IViewObject::Draw passes the caller's device context and bounds to OnDraw unchanged; a null
    // device context is refused with E_INVALIDARG.
    ASSERT_EQ(pView->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, hdc, &bounds, nullptr, nullptr, 0), S_OK);
    ASSERT_EQ(probe.pObject->m_draws.size(), 2u);
    EXPECT_EQ(probe.pObject->m_draws[1].hdcDraw, hdc);
    EXPECT_EQ(probe.pObject->m_draws[1].rcBounds, bounds);
    EXPECT_EQ(pView->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, nullptr, &bounds, nullptr, nullptr, 0),
              E_INVALIDARG);
    probe.OleObject()->Close(OLECLOSE_NOSAVE);
}

TEST_F(CameraControlWindow, ClosingStopsAStreamThatHasNoWindow)
{
    TestProbe probe;
    // Without activation there is no window, so Close alone must stop the stream.
    FakeRunningStream(*probe.pObject);
    ASSERT_EQ(probe.OleObject()->Close(OLECLOSE_SAVEIFDIRTY), S_OK);
    ExpectStopped(*probe.pObject);
}

TEST_F(CameraControlWindow, ReleasingTheObjectWithItsWindowOpenDestroysTheWindowFirst)
{
    ControlHost host;
    HWND hWnd = nullptr;
    {
        TestProbe probe;
        hWnd = host.Activate(probe.OleObject().Get());
        FakeRunningStream(*probe.pObject);
        // The control is detached from the host's site before the probe's last reference goes at
        // the end of the scope.
        probe.OleObject()->SetClientSite(nullptr);
    }
    // Releasing the object destroyed its child window. A message to the stale handle returns 0,
    // and the host window stays alive.
    EXPECT_FALSE(IsWindow(hWnd));
    EXPECT_EQ(SendMessageW(hWnd, WM_TIMER, 0, 0), 0);
    EXPECT_TRUE(IsWindow(host.m_hWnd));
}

// The timers a stream leaves behind must not fire into a freed object.
class TimerProbe {
public:
    // Marks entry and then blocks until m_bGo is set, so the test can release the control while a
    // callback is running. Afterwards it reads the control's stream state and counts the call.
    static void Callback(UINT, UINT, DWORD_PTR dwUser, DWORD_PTR, DWORD_PTR)
    {
        auto* pThis = reinterpret_cast<TimerProbe*>(dwUser);
        pThis->m_bEntered = true;
        PollUntil([pThis] { return pThis->m_bGo.load(); });
        // Reads the control: freed memory here is caught by the address sanitizer.
        pThis->m_nState = pThis->m_pControl->m_nStreamState.load();
        ++pThis->m_nCalls;
    }

    VormelMP4IPCameraControl* m_pControl = nullptr;
    std::atomic<bool> m_bEntered{false};
    std::atomic<bool> m_bGo{false};
    std::atomic<int> m_nCalls{0};
    // Stays -1 until a callback reads a state.
    std::atomic<LONG> m_nState{-1};
};

TEST_F(CameraControlWindow, ReleasingTheObjectKillsItsTimersAndWaitsForACallbackInFlight)
{
    // The timers run on a manual clock, so they fire only when AdvanceManualClock moves it
    // forward.
    InstallManualClock(1000);
    TimerProbe pending;
    TimerProbe inFlight;
    {
        TestControl control;
        pending.m_pControl = inFlight.m_pControl = control.pObject;
        pending.m_bGo = true;
        // The one-shot timer at 5000 is not reached before the release. The periodic timer at 100
        // fires on the first advance, and its callback stays in flight until m_bGo is set.
        control.pObject->m_uRtspCheckTimer = timeSetEvent(5000, 100, &TimerProbe::Callback,
                                                          reinterpret_cast<DWORD_PTR>(&pending), TIME_ONESHOT);
        control.pObject->m_uHttpWatchdogTimer = timeSetEvent(100, 100, &TimerProbe::Callback,
                                                             reinterpret_cast<DWORD_PTR>(&inFlight), TIME_PERIODIC);
        AdvanceManualClock(100);
        ASSERT_TRUE(PollUntil([&] { return inFlight.m_bEntered.load(); }));

        std::atomic<bool> bReleased{false};
        // The release runs on another thread because it must block: for 200 ms it must not finish
        // while the callback waits.
        std::thread releaser([&] {
            control.pControl.Reset();
            bReleased = true;
        });
        EXPECT_FALSE(PollUntil([&] { return bReleased.load(); }, std::chrono::milliseconds(200)))
            << "the release waits for the callback";
        inFlight.m_bGo = true;
        releaser.join();
    }
    EXPECT_EQ(inFlight.m_nCalls.load(), 1);
    // The in-flight callback ran once and read state 0, so the object had been stopped, but not
    // freed, when it read.
    EXPECT_EQ(inFlight.m_nState.load(), 0);
    // Advancing by 10000 passes the one-shot timer's 5000. Once the dispatcher is idle, neither
    // probe has been called again, so both timers are gone.
    AdvanceManualClock(10000);
    EXPECT_TRUE(WaitForTimerDispatcherIdle(5000));
    EXPECT_EQ(pending.m_nCalls.load(), 0) << "the pending check was killed";
    EXPECT_EQ(inFlight.m_nCalls.load(), 1);
    RestoreSystemClock();
}

} // namespace
