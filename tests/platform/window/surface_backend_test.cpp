// The offscreen back-end: a surface per window of its client size, made again on a resize, and the
// DCs of GetDC and BeginPaint drawing into it.

#include <gtest/gtest.h>

#include "platform/window/gdi.h"
#include "platform/window/offscreen_backend.h"
#include "platform/window/paint.h"
#include "platform/window/surface.h"
#include "platform/window/window.h"

namespace {

class SurfaceBackend : public ::testing::Test {
protected:
    // The backend is installed only around the two CreateWindowExW calls. The tests below still
    // find surfaces on these windows, so a window keeps the backend it was created with.
    void SetUp() override
    {
        static const ATOM s_atom = [] {
            WNDCLASSW wc{};
            wc.lpfnWndProc = &DefWindowProcW;
            wc.lpszClassName = u"SurfaceTestWindow";
            return RegisterClassW(&wc);
        }();
        (void)s_atom;
        // The backend must be in place before the windows are created.
        SetWindowBackend(std::make_shared<COffscreenWindowBackend>());
        m_hParent = CreateWindowExW(0, u"SurfaceTestWindow", u"", WS_VISIBLE, 0, 0, 200, 100, nullptr, nullptr, nullptr,
                                    nullptr);
        m_hChild = CreateWindowExW(0, u"SurfaceTestWindow", u"", WS_CHILD | WS_VISIBLE, 10, 20, 30, 40, m_hParent,
                                   nullptr, nullptr, nullptr);
        // Both windows are created in SetUp. If either is null, the ASSERT_NE checks after this
        // call end SetUp.
        SetWindowBackend(nullptr);
        ASSERT_NE(m_hParent, nullptr);
        ASSERT_NE(m_hChild, nullptr);
    }
    // Destroying the parent also destroys the child, as Win32 does with child windows.
    void TearDown() override { DestroyWindow(m_hParent); }

    // Fills the window's client area with c through a DC from GetDC.
    static void Fill(HWND hWnd, COLORREF c)
    {
        const HDC hdc = GetDC(hWnd);
        ASSERT_NE(hdc, nullptr);
        const HBRUSH hBrush = CreateSolidBrush(c);
        // The rectangle reaches far past every client area, so the fill covers the whole surface
        // and shows that drawing is cut at its edges.
        const RECT rc{-1000, -1000, 1000, 1000};
        EXPECT_TRUE(FillRect(hdc, &rc, hBrush));
        DeleteObject(hBrush);
        EXPECT_EQ(ReleaseDC(hWnd, hdc), 1);
        // A second DeleteDC that fails shows that the handle was no longer valid after ReleaseDC.
        EXPECT_FALSE(DeleteDC(hdc)) << "ReleaseDC deleted the DC";
    }

    HWND m_hParent = nullptr;
    HWND m_hChild = nullptr;
};

TEST_F(SurfaceBackend, EveryWindowPaintsIntoASurfaceOfItsOwnClientSize)
{
    Fill(m_hParent, RGB(1, 2, 3));
    Fill(m_hChild, RGB(200, 100, 50));
    const std::shared_ptr<Surface> pParent = GetWindowSurface(m_hParent);
    const std::shared_ptr<Surface> pChild = GetWindowSurface(m_hChild);
    ASSERT_NE(pParent, nullptr);
    ASSERT_NE(pChild, nullptr);
    EXPECT_EQ(pParent->Width(), 200);
    EXPECT_EQ(pParent->Height(), 100);
    EXPECT_EQ(pChild->Width(), 30);
    EXPECT_EQ(pChild->Height(), 40);
    // The point (15, 25) lies under the child, which starts at (10, 20), and it still has the
    // parent's colour.
    for (auto [x, y] : {std::pair{0, 0}, {199, 99}, {15, 25}})
        EXPECT_EQ(pParent->GetPixel(x, y), RGB(1, 2, 3)) << "the child's pixels stay in its own surface";
    for (auto [x, y] : {std::pair{0, 0}, {29, 39}})
        EXPECT_EQ(pChild->GetPixel(x, y), RGB(200, 100, 50));
}

TEST_F(SurfaceBackend, BeginPaintDrawsIntoTheSurfaceAndEndPaintGivesTheDCBack)
{
    // Invalidating gives BeginPaint an update region. FALSE asks for no erase, so the surface
    // stays as it was.
    InvalidateRect(m_hChild, nullptr, FALSE);
    PAINTSTRUCT ps{};
    const HDC hdc = BeginPaint(m_hChild, &ps);
    ASSERT_NE(hdc, nullptr);
    const HBRUSH hBrush = CreateSolidBrush(RGB(9, 8, 7));
    // The right and bottom edges are exclusive, so the rectangle colours only x 5 to 6 and y 6 to
    // 7.
    const RECT rc{5, 6, 7, 8};
    FillRect(hdc, &rc, hBrush);
    DeleteObject(hBrush);
    EndPaint(m_hChild, &ps);
    EXPECT_FALSE(DeleteDC(hdc)) << "EndPaint deleted the DC";
    const std::shared_ptr<Surface> pSurface = GetWindowSurface(m_hChild);
    EXPECT_EQ(pSurface->GetPixel(6, 7), RGB(9, 8, 7));
    // (7, 7) lies just past the right edge and keeps the black of a surface that has not been
    // drawn on.
    EXPECT_EQ(pSurface->GetPixel(7, 7), RGB(0, 0, 0));
}

TEST_F(SurfaceBackend, AResizeMakesANewBlackSurfaceAndAMoveKeepsTheOldOne)
{
    Fill(m_hChild, RGB(50, 60, 70));
    const std::shared_ptr<Surface> pBefore = GetWindowSurface(m_hChild);
    // SWP_NOSIZE changes only the position, and the client size decides the surface, so the same
    // object must come back.
    ASSERT_TRUE(SetWindowPos(m_hChild, nullptr, 1, 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER));
    EXPECT_EQ(GetWindowSurface(m_hChild), pBefore) << "moving keeps the pixels";

    // This DC is obtained before the resize, so it is tied to the 30×40 surface.
    const HDC hdcOld = GetDC(m_hChild);
    ASSERT_TRUE(MoveWindow(m_hChild, 1, 2, 64, 16, TRUE));
    const std::shared_ptr<Surface> pAfter = GetWindowSurface(m_hChild);
    ASSERT_NE(pAfter, nullptr);
    EXPECT_NE(pAfter, pBefore);
    EXPECT_EQ(pAfter->Width(), 64);
    EXPECT_EQ(pAfter->Height(), 16);
    EXPECT_EQ(pAfter->GetPixel(0, 0), RGB(0, 0, 0));

    // A DC handed out before the resize still draws into the old surface, never past it.
    const HBRUSH hBrush = CreateSolidBrush(RGB(1, 1, 1));
    const RECT rc{0, 0, 64, 64};
    // The fill covers 64×64, but it is cut at the old surface's edges, so it can write neither
    // past the 30×40 pixels nor into the new surface.
    FillRect(hdcOld, &rc, hBrush);
    DeleteObject(hBrush);
    ReleaseDC(m_hChild, hdcOld);
    // (29, 39) is the old surface's last pixel, which shows that the fill reached the old
    // surface's edge.
    EXPECT_EQ(pBefore->GetPixel(29, 39), RGB(1, 1, 1));
    EXPECT_EQ(pAfter->GetPixel(0, 0), RGB(0, 0, 0));
}

TEST_F(SurfaceBackend, OnlyItsOwnDCsAreReleasedAndDestroyingEndsTheOnesStillOut)
{
    const HDC hdcMemory = CreateCompatibleDC(nullptr);
    ReleaseDC(m_hChild, hdcMemory);
    // A memory DC that the window never gave out stays usable after ReleaseDC, so DeleteDC still
    // succeeds.
    EXPECT_TRUE(DeleteDC(hdcMemory)) << "a DC the window did not give out is left alone";

    const HDC hdcOut = GetDC(m_hChild);
    ASSERT_NE(hdcOut, nullptr);
    // The window is destroyed while hdcOut has not been released, and its surface and DCs go with
    // it.
    DestroyWindow(m_hChild);
    EXPECT_EQ(GetWindowSurface(m_hChild), nullptr);
    EXPECT_EQ(GetDC(m_hChild), nullptr);
    EXPECT_FALSE(DeleteDC(hdcOut)) << "the DC ended with its window";
}

TEST_F(SurfaceBackend, AWindowBeyondTheSizeCapHasNoSurfaceAndNoDC)
{
    // One pixel over the cap is enough to leave the window with no surface.
    ASSERT_TRUE(MoveWindow(m_hChild, 0, 0, kMaxBitmapSide + 1, 10, FALSE));
    EXPECT_EQ(GetWindowSurface(m_hChild), nullptr);
    EXPECT_EQ(GetDC(m_hChild), nullptr);
    // A zero width is within the cap, so the window gets a surface with no pixels and a DC that
    // can be used.
    ASSERT_TRUE(MoveWindow(m_hChild, 0, 0, 0, 10, FALSE));
    ASSERT_NE(GetWindowSurface(m_hChild), nullptr) << "an empty window has a surface without pixels";
    const HDC hdc = GetDC(m_hChild);
    EXPECT_NE(hdc, nullptr);
    ReleaseDC(m_hChild, hdc);
}

} // namespace
