// Picture presentation through the real paint path: a control activated in place in a window of a
// set size, a decoded picture put in as a decode path does, the window painted by its message pump
// into the offscreen back-end's surface and read back.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "control/module.h"
#include "control/picture_geometry.h"
#include "platform/window/gdi.h"
#include "platform/window/paint.h"
#include "platform/window/surface.h"
#include "tests/control/camera_control_test_support.h"
#include "tests/platform/window/gdi_test_util.h"
#include "tests/support/message_pump.h"

namespace {

constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kCaptionColor = RGB(220, 220, 200);

// A decoded picture (B, G, R rows padded to 4 bytes, top row first) of random colours whose channels
// all lie in 16..239, so that no blend of them is black.
struct TestPicture {
    TestPicture(int32_t nWidthIn, int32_t nHeightIn, uint32_t nSeed)
        : nWidth(nWidthIn), nHeight(nHeightIn), nStep(RowStep(nWidthIn)), bytes(size_t{nStep} * nHeightIn)
    {
        std::mt19937 rng(nSeed);
        for (BYTE& b : bytes)
            b = static_cast<BYTE>(16 + rng() % 224);
    }
    COLORREF At(int32_t x, int32_t y) const
    {
        const BYTE* p = bytes.data() + size_t{nStep} * y + size_t(x) * 3;
        return RGB(p[2], p[1], p[0]);
    }

    int32_t nWidth;
    int32_t nHeight;
    uint32_t nStep;
    std::vector<BYTE> bytes;
};

struct Rect {
    int32_t x, y, nWidth, nHeight;
    bool Contains(int32_t px, int32_t py) const { return px >= x && py >= y && px < x + nWidth && py < y + nHeight; }
};

// Checks every pixel of an image (its At(x, y)) with ok(x, y, colour); reports the first that fails
// and how many do.
template <class Image, class Check>
testing::AssertionResult PixelsSatisfy(const Image& image, int32_t nWidth, int32_t nHeight, Check&& ok)
{
    int64_t nWrong = 0;
    std::string first;
    for (int32_t y = 0; y < nHeight; ++y) {
        for (int32_t x = 0; x < nWidth; ++x) {
            const COLORREF got = image.At(x, y);
            if (!ok(x, y, got) && nWrong++ == 0)
                first = "(" + std::to_string(x) + ", " + std::to_string(y) + ") is " + std::to_string(got);
        }
    }
    if (nWrong == 0)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << nWrong << " pixels wrong, first " << first;
}

template <class Check>
testing::AssertionResult PixelsSatisfy(const Surface& surface, Check&& ok)
{
    return PixelsSatisfy(gdi_test::SurfacePixels{surface}, surface.Width(), surface.Height(), ok);
}

// Every pixel equal to expected(x, y).
template <class Expected>
testing::AssertionResult PixelsMatch(const Surface& surface, Expected&& expected)
{
    return PixelsSatisfy(surface, [&](int32_t x, int32_t y, COLORREF got) { return got == expected(x, y); });
}

template <class Expected>
testing::AssertionResult PixelsMatch(const gdi_test::DibDC& dib, Expected&& expected)
{
    return PixelsSatisfy(dib, dib.Width(), dib.Rows(),
                         [&](int32_t x, int32_t y, COLORREF got) { return got == expected(x, y); });
}

class Presentation : public ::testing::Test {
protected:
    void TearDown() override
    {
        if (m_hWnd != nullptr)
            m_control.As<IOleObject>()->Close(OLECLOSE_NOSAVE);
        m_control.pControl.Reset();
        PumpMessages();
        EXPECT_EQ(g_controlModule.GetLockCount(), 0) << "every object is gone";
    }

    // Activates the control in a window of the given client size and lets it paint once.
    void Show(LONG nWidth, LONG nHeight)
    {
        m_hWnd = m_host.Activate(m_control.As<IOleObject>().Get(), OLEIVERB_INPLACEACTIVATE,
                                 RECT{0, 0, nWidth, nHeight});
        ASSERT_NE(m_hWnd, nullptr);
        Paint();
    }

    // Puts a picture in as the decode paths do while a stream runs.
    void Present(const TestPicture& picture, VARIANT_BOOL bEnableResize)
    {
        m_control.pObject->EnterStreamState(VormelMP4IPCameraControl::kStreamHttp);
        ASSERT_EQ(m_control.pControl->put_EnableResize(bEnableResize), S_OK);
        ASSERT_EQ(m_control.pObject->PresentDecodedPicture(picture.bytes.data(), picture.nWidth, picture.nHeight),
                  S_OK);
    }

    // Lets the window paint what is pending; its pixels.
    std::shared_ptr<Surface> Paint()
    {
        PumpMessages();
        EXPECT_FALSE(GetUpdateRect(m_hWnd, nullptr, FALSE)) << "painted";
        return GetWindowSurface(m_hWnd);
    }

    void ExpectVideoSize(LONG nWidth, LONG nHeight)
    {
        LONG nVideoWidth = -1;
        LONG nVideoHeight = -1;
        EXPECT_EQ(m_control.pControl->GetVideoWidth(&nVideoWidth), S_OK);
        EXPECT_EQ(m_control.pControl->GetVideoHeight(&nVideoHeight), S_OK);
        EXPECT_EQ(nVideoWidth, nWidth);
        EXPECT_EQ(nVideoHeight, nHeight);
    }

    void SetCaption(std::u16string_view caption)
    {
        CBstr text(caption);
        ASSERT_EQ(m_control.pControl->put_Caption(text.Get()), S_OK);
    }

    ControlHost m_host;
    TestControlOf<SeamedControl> m_control;
    HWND m_hWnd = nullptr;
};

struct CropCase {
    int32_t nPictureWidth, nPictureHeight, nClientWidth, nClientHeight;
    int32_t nColumn, nRow;
    Rect shown;
};

void PrintTo(const CropCase& c, std::ostream* os)
{
    *os << c.nPictureWidth << "x" << c.nPictureHeight << " in " << c.nClientWidth << "x" << c.nClientHeight;
}

class PresentationCrop : public Presentation, public ::testing::WithParamInterface<CropCase> {};

TEST_P(PresentationCrop, ShowsTheCentreOfThePictureExactlyOnBlack)
{
    const CropCase& c = GetParam();
    Show(c.nClientWidth, c.nClientHeight);
    const TestPicture picture(c.nPictureWidth, c.nPictureHeight, 7);
    Present(picture, VARIANT_FALSE);
    const std::shared_ptr<Surface> pSurface = Paint();
    ASSERT_NE(pSurface, nullptr);
    EXPECT_TRUE(PixelsMatch(*pSurface, [&](int32_t x, int32_t y) {
        return c.shown.Contains(x, y) ? picture.At(x - c.shown.x + c.nColumn, y - c.shown.y + c.nRow) : kBlack;
    }));
    ExpectVideoSize(c.shown.nWidth, c.shown.nHeight);
}

INSTANTIATE_TEST_SUITE_P(Table, PresentationCrop,
                         ::testing::Values(CropCase{640, 480, 301, 201, 169, 139, {0, 0, 301, 201}},
                                           CropCase{640, 480, 800, 600, 0, 0, {80, 60, 640, 480}},
                                           CropCase{640, 480, 700, 400, 0, 40, {30, 0, 640, 400}},
                                           // Odd excess: the extra column is left out at the right.
                                           CropCase{33, 17, 20, 30, 6, 0, {0, 6, 20, 17}},
                                           CropCase{1, 1, 3, 3, 0, 0, {1, 1, 1, 1}}));

struct ScaleCase {
    int32_t nPictureWidth, nPictureHeight, nClientWidth, nClientHeight;
    Rect shown;
};

void PrintTo(const ScaleCase& c, std::ostream* os)
{
    *os << c.nPictureWidth << "x" << c.nPictureHeight << " in " << c.nClientWidth << "x" << c.nClientHeight;
}

class PresentationScale : public Presentation, public ::testing::WithParamInterface<ScaleCase> {};

TEST_P(PresentationScale, FillsTheFitCentredOnBlackWithThePicturesCorners)
{
    const ScaleCase& c = GetParam();
    Show(c.nClientWidth, c.nClientHeight);
    const TestPicture picture(c.nPictureWidth, c.nPictureHeight, 11);
    Present(picture, VARIANT_TRUE);
    const std::shared_ptr<Surface> pSurface = Paint();
    ASSERT_NE(pSurface, nullptr);
    const Rect& r = c.shown;
    // Every pixel of the fit is a blend of picture colours, never black; everything else is.
    EXPECT_TRUE(PixelsSatisfy(*pSurface, [&](int32_t x, int32_t y, COLORREF got) {
        return r.Contains(x, y) ? got != kBlack : got == kBlack;
    }));
    const int32_t nRight = r.x + r.nWidth - 1;
    const int32_t nBottom = r.y + r.nHeight - 1;
    EXPECT_EQ(pSurface->GetPixel(r.x, r.y), picture.At(0, 0));
    EXPECT_EQ(pSurface->GetPixel(nRight, r.y), picture.At(c.nPictureWidth - 1, 0));
    EXPECT_EQ(pSurface->GetPixel(r.x, nBottom), picture.At(0, c.nPictureHeight - 1));
    EXPECT_EQ(pSurface->GetPixel(nRight, nBottom), picture.At(c.nPictureWidth - 1, c.nPictureHeight - 1));
    ExpectVideoSize(r.nWidth, r.nHeight);
}

INSTANTIATE_TEST_SUITE_P(Table, PresentationScale,
                         ::testing::Values(ScaleCase{640, 480, 400, 400, {0, 50, 400, 300}},
                                           // One pixel short, so resized although the sizes match.
                                           ScaleCase{780, 582, 780, 582, {0, 0, 779, 582}},
                                           ScaleCase{176, 144, 300, 200, {28, 0, 244, 200}},
                                           ScaleCase{64, 48, 1000, 600, {100, 0, 800, 600}},
                                           ScaleCase{1, 1, 50, 20, {15, 0, 20, 20}}));

TEST_F(Presentation, AFitOfThePicturesOwnSizeIsAnExactCopy)
{
    Show(320, 240);
    const TestPicture picture(320, 240, 3);
    Present(picture, VARIANT_TRUE);
    const std::shared_ptr<Surface> pSurface = Paint();
    EXPECT_TRUE(PixelsMatch(*pSurface, [&](int32_t x, int32_t y) { return picture.At(x, y); }));
    ExpectVideoSize(320, 240);
}

TEST_F(Presentation, TogglingEnableResizeReplacesTheDisplayedSizeWithTheNextPicture)
{
    Show(301, 201);
    const TestPicture picture(640, 480, 5);
    Present(picture, VARIANT_FALSE);
    ExpectVideoSize(301, 201);
    Present(picture, VARIANT_TRUE);
    ExpectVideoSize(268, 201);
    const std::shared_ptr<Surface> pSurface = Paint();
    EXPECT_EQ(pSurface->GetPixel(16, 0), picture.At(0, 0));
    EXPECT_EQ(pSurface->GetPixel(15, 0), kBlack);
}

TEST_F(Presentation, AfterAStopTheIdlePictureShowsAndANewConnectShowsBlackAtTheKeptSize)
{
    Show(400, 400);
    ASSERT_EQ(m_control.pControl->put_BackColor(kRed), S_OK);
    SetCaption(u"");
    Present(TestPicture(640, 480, 9), VARIANT_TRUE);
    Paint();

    ASSERT_EQ(m_control.pControl->put_URL(nullptr), S_OK);
    ExpectVideoSize(400, 300);
    EXPECT_TRUE(PixelsMatch(*Paint(), [](int32_t, int32_t) { return kRed; })) << "idle picture";

    // A new connection: running, no picture yet.
    m_control.pObject->EnterStreamState(VormelMP4IPCameraControl::kStreamHttp);
    InvalidateRect(m_hWnd, nullptr, TRUE);
    EXPECT_TRUE(PixelsMatch(*Paint(), [](int32_t, int32_t) { return kBlack; })) << "the cleared picture";
    ExpectVideoSize(400, 300);
}

// The control whose renderer can be parked with a rendered picture in its back buffer, just before
// the swap that shows it.
class ParkingControl : public SeamedControl {
public:
    void ParkNextSwap()
    {
        std::lock_guard lock(m_mutex);
        m_bArmed = true;
    }
    bool WaitUntilParked()
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::seconds(60), [this] { return m_bParked; });
    }
    // Whether the renderer still waits (not let go by its time limit).
    bool StillParked()
    {
        std::lock_guard lock(m_mutex);
        return m_bParked && !m_bReleased;
    }
    void Unpark()
    {
        std::lock_guard lock(m_mutex);
        m_bReleased = true;
        m_changed.notify_all();
    }

protected:
    void OnBeforeDisplaySwap() override
    {
        std::unique_lock lock(m_mutex);
        if (!m_bArmed)
            return;
        m_bArmed = false;
        m_bParked = true;
        m_changed.notify_all();
        // Bounded, so that a paint that waits for the renderer fails the test instead of hanging it.
        if (!m_changed.wait_for(lock, std::chrono::seconds(10), [this] { return m_bReleased; }))
            m_bReleased = true;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_bArmed = false;
    bool m_bParked = false;
    bool m_bReleased = false;
};

class PresentationDuringRender : public Presentation {
protected:
    PresentationDuringRender()
    {
        EXPECT_EQ(
            CreateComInstance<ParkingControl>(nullptr, IID_IVormelMP4IPCameraControl,
                                              reinterpret_cast<void**>(m_control.pControl.ReleaseAndGetAddressOf())),
            S_OK);
        m_control.pObject = m_pParking = static_cast<ParkingControl*>(m_control.pControl.Get());
    }

    ParkingControl* m_pParking = nullptr;
};

TEST_F(PresentationDuringRender, APaintDoesNotWaitForTheRendererAndShowsThePreviousWholePicture)
{
    Show(64, 48);
    const TestPicture first(64, 48, 21);
    const TestPicture next(40, 30, 22);
    Present(first, VARIANT_FALSE);
    ASSERT_TRUE(PixelsMatch(*Paint(), [&](int32_t x, int32_t y) { return first.At(x, y); }));

    // The next picture is rendered on a stream thread, which is held with it in the back buffer.
    m_pParking->ParkNextSwap();
    std::thread renderer(
        [&] { EXPECT_EQ(m_pParking->PresentDecodedPicture(next.bytes.data(), next.nWidth, next.nHeight), S_OK); });
    ASSERT_TRUE(m_pParking->WaitUntilParked());
    InvalidateRect(m_hWnd, nullptr, TRUE);
    const std::shared_ptr<Surface> pDuring = Paint();
    EXPECT_TRUE(m_pParking->StillParked()) << "the paint did not wait for the renderer";
    EXPECT_TRUE(PixelsMatch(*pDuring, [&](int32_t x, int32_t y) { return first.At(x, y); }))
        << "the previous picture, whole";
    ExpectVideoSize(64, 48);

    m_pParking->Unpark();
    renderer.join();
    const Rect shown{12, 9, 40, 30};
    EXPECT_TRUE(PixelsMatch(*Paint(), [&](int32_t x, int32_t y) {
        return shown.Contains(x, y) ? next.At(x - shown.x, y - shown.y) : kBlack;
    })) << "the next picture, once swapped in";
    ExpectVideoSize(40, 30);
}

// The bounding box of the pixels of one colour.
struct InkBox {
    int32_t left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
    int64_t nPixels = 0;
};

InkBox FindInk(const Surface& surface, COLORREF c)
{
    InkBox box;
    for (int32_t y = 0; y < surface.Height(); ++y)
        for (int32_t x = 0; x < surface.Width(); ++x)
            if (surface.GetPixel(x, y) == c) {
                box.left = std::min(box.left, x);
                box.right = std::max(box.right, x);
                box.top = std::min(box.top, y);
                box.bottom = std::max(box.bottom, y);
                ++box.nPixels;
            }
    return box;
}

TEST_F(Presentation, TheIdlePictureFillsTheBackColorAndCentresTheCaptionInItsColour)
{
    for (const auto& [nWidth, nHeight] : {std::pair{320, 240}, std::pair{301, 201}}) {
        SCOPED_TRACE(nWidth);
        Show(nWidth, nHeight);
        ASSERT_EQ(m_control.pControl->put_BackColor(kRed), S_OK);
        const std::shared_ptr<Surface> pSurface = Paint();
        EXPECT_TRUE(PixelsSatisfy(*pSurface, [](int32_t, int32_t, COLORREF got) {
            return got == kCaptionColor || got == kRed;
        })) << "only the fill and the caption";
        const InkBox ink = FindInk(*pSurface, kCaptionColor);
        ASSERT_GT(ink.nPixels, 100) << "the caption is drawn";
        // Centred horizontally; the baseline on the centre row, nothing of this caption below it.
        EXPECT_NEAR((ink.left + ink.right + 1) / 2.0, nWidth / 2, 1.0);
        EXPECT_EQ(ink.bottom, nHeight / 2 - 1);
        EXPECT_GE(ink.top, nHeight / 2 - 16);
        m_control.As<IOleObject>()->Close(OLECLOSE_NOSAVE);
        m_hWnd = nullptr;
    }
}

TEST_F(Presentation, AnEmptyCaptionLeavesAUniformFill)
{
    Show(120, 80);
    ASSERT_EQ(m_control.pControl->put_BackColor(kRed), S_OK);
    SetCaption(u"");
    EXPECT_TRUE(PixelsMatch(*Paint(), [](int32_t, int32_t) { return kRed; }));
    SetCaption(std::u16string_view(u"\0hidden", 7));
    EXPECT_TRUE(PixelsMatch(*Paint(), [](int32_t, int32_t) { return kRed; })) << "the caption ends at its NUL";
}

TEST_F(Presentation, ASystemColourIsPaintedAsTheColourItStandsFor)
{
    Show(64, 32);
    SetCaption(u"");
    ASSERT_EQ(m_control.pControl->put_BackColor(0x80000000 | COLOR_BTNFACE), S_OK);
    EXPECT_TRUE(PixelsMatch(*Paint(), [](int32_t, int32_t) { return GetSysColor(COLOR_BTNFACE); }));
    ASSERT_EQ(m_control.pControl->put_BackColor(0x80000000 | COLOR_HIGHLIGHT), S_OK);
    EXPECT_TRUE(PixelsMatch(*Paint(), [](int32_t, int32_t) { return GetSysColor(COLOR_HIGHLIGHT); }));
}

HRESULT DrawView(const TestControlOf<SeamedControl>& control, HDC hdc, const RECTL& bounds)
{
    return control.As<IViewObject>()->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, hdc, &bounds, nullptr,
                                           nullptr, 0);
}

TEST_F(Presentation, DrawingIntoBoundsAwayFromTheOriginPaintsThePictureThereAndNothingElse)
{
    constexpr COLORREF kGreen = RGB(0, 255, 0);
    Show(100, 60);
    const TestPicture picture(640, 480, 13);
    Present(picture, VARIANT_FALSE);
    const std::shared_ptr<Surface> pWindow = Paint();

    const Rect bounds{30, 20, 100, 60};
    gdi_test::DibDC target(200, -120, 32);
    target.Fill(kGreen);
    ASSERT_EQ(DrawView(m_control, target.Dc(), RECTL{30, 20, 130, 80}), S_OK);
    EXPECT_TRUE(PixelsMatch(target, [&](int32_t x, int32_t y) {
        return bounds.Contains(x, y) ? pWindow->GetPixel(x - bounds.x, y - bounds.y) : kGreen;
    })) << "the window's picture, moved to the bounds";

    // The idle picture moves with its bounds too, caption included.
    ASSERT_EQ(m_control.pControl->put_BackColor(kRed), S_OK);
    m_control.pObject->Disconnect();
    const std::shared_ptr<Surface> pIdle = Paint();
    gdi_test::DibDC idle(200, 120, 24);
    idle.Fill(kGreen);
    ASSERT_EQ(DrawView(m_control, idle.Dc(), RECTL{-30, 50, 70, 110}), S_OK);
    const Rect moved{-30, 50, 100, 60};
    EXPECT_TRUE(PixelsMatch(idle, [&](int32_t x, int32_t y) {
        return moved.Contains(x, y) ? pIdle->GetPixel(x - moved.x, y - moved.y) : kGreen;
    }));
}

TEST_F(Presentation, EmptyOrHugeBoundsDrawNothingAndSucceed)
{
    constexpr COLORREF kGreen = RGB(0, 255, 0);
    Show(100, 60);
    ASSERT_EQ(m_control.pControl->put_BackColor(kRed), S_OK);
    gdi_test::DibDC target(64, 64, 32);
    target.Fill(kGreen);
    for (const RECTL& bounds : {RECTL{10, 10, 10, 50}, RECTL{10, 10, 50, 10}, RECTL{50, 50, 10, 10},
                                RECTL{0, 0, kMaxPictureSide + 1, 10}, RECTL{0, 0, 10, kMaxPictureSide + 1},
                                RECTL{INT_MIN, INT_MIN, INT_MAX, INT_MAX}, RECTL{INT_MAX, 0, INT_MIN, 10}}) {
        EXPECT_EQ(DrawView(m_control, target.Dc(), bounds), S_OK);
    }
    EXPECT_TRUE(PixelsMatch(target, [](int32_t, int32_t) { return kGreen; }));
}

TEST_F(Presentation, ARendererWithoutAWindowSkipsThePicture)
{
    const TestPicture picture(64, 48, 17);
    Present(picture, VARIANT_TRUE);
    ExpectVideoSize(0, 0);
    EXPECT_EQ(m_control.pObject->m_pDisplayBuffer, nullptr);

    Show(64, 48);
    Present(picture, VARIANT_FALSE);
    ExpectVideoSize(64, 48);
    m_control.As<IOleObject>()->Close(OLECLOSE_NOSAVE);
    m_hWnd = nullptr;
    Present(TestPicture(32, 24, 1), VARIANT_TRUE);
    ExpectVideoSize(64, 48);
}

TEST_F(Presentation, PicturesOfBadSizesAreRefused)
{
    const std::vector<BYTE> bytes(64);
    VormelMP4IPCameraControl& control = *m_control.pObject;
    EXPECT_EQ(control.PresentDecodedPicture(nullptr, 4, 4), E_INVALIDARG);
    for (const auto& [nWidth, nHeight] : {std::pair{0, 4},
                                          {4, 0},
                                          {-4, 4},
                                          {4, -4},
                                          {kMaxPictureSide + 1, 1},
                                          {1, kMaxPictureSide + 1},
                                          {INT_MIN, INT_MIN}})
        EXPECT_EQ(control.PresentDecodedPicture(bytes.data(), nWidth, nHeight), E_INVALIDARG)
            << nWidth << "x" << nHeight;
    EXPECT_EQ(control.m_pSourceBuffer, nullptr);
}

TEST_F(Presentation, ADisplayedSizeBeyondTheCapIsTreatedLikeAFailedAllocation)
{
    Show(kMaxPictureSide + 1, kMaxPictureSide + 1);
    const TestPicture picture(2, 2, 19);
    Present(picture, VARIANT_TRUE);
    EXPECT_EQ(m_control.pObject->m_pDisplayBuffer, nullptr);
    ExpectVideoSize(kMaxPictureSide + 1, kMaxPictureSide + 1);

    ASSERT_TRUE(MoveWindow(m_hWnd, 0, 0, 40, 40, TRUE));
    Present(picture, VARIANT_TRUE);
    ASSERT_NE(m_control.pObject->m_pDisplayBuffer, nullptr) << "the next render allocates again";
    ExpectVideoSize(40, 40);
    const std::shared_ptr<Surface> pSurface = Paint();
    EXPECT_EQ(pSurface->GetPixel(39, 39), picture.At(1, 1));
}

// Pictures of changing sizes rendered on another thread while the host thread paints, resizes the
// window and clears the display as a stop does: the address sanitizer sees any use of a replaced
// buffer.
TEST_F(Presentation, PaintingWhileAnotherThreadRendersAtChangingSizesIsSafe)
{
    Show(320, 240);
    m_control.pObject->EnterStreamState(VormelMP4IPCameraControl::kStreamHttp);
    const std::vector<TestPicture> pictures = {TestPicture(64, 48, 1), TestPicture(320, 240, 2), TestPicture(33, 17, 3),
                                               TestPicture(200, 300, 4)};
    std::atomic<bool> bDone{false};
    std::thread renderer([&] {
        for (int i = 0; i < 300; ++i) {
            const TestPicture& picture = pictures[i % pictures.size()];
            EXPECT_EQ(m_control.pObject->PresentDecodedPicture(picture.bytes.data(), picture.nWidth, picture.nHeight),
                      S_OK);
        }
        bDone = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int nTurn = 0; !bDone && std::chrono::steady_clock::now() < deadline; ++nTurn) {
        PumpMessages();
        UpdateWindow(m_hWnd);
        if (nTurn % 7 == 0)
            MoveWindow(m_hWnd, 0, 0, 100 + nTurn % 300, 80 + nTurn % 170, TRUE);
        if (nTurn % 5 == 0)
            m_control.pControl->put_EnableResize(nTurn % 10 == 0 ? VARIANT_TRUE : VARIANT_FALSE);
        if (nTurn % 11 == 0)
            m_control.pObject->ClearDisplay();
    }
    renderer.join();
    ASSERT_TRUE(bDone) << "the renderer ended in time";

    // The control still shows the next picture whole.
    ASSERT_TRUE(MoveWindow(m_hWnd, 0, 0, 64, 48, TRUE));
    Present(pictures[0], VARIANT_TRUE);
    const std::shared_ptr<Surface> pSurface = Paint();
    EXPECT_TRUE(PixelsMatch(*pSurface, [&](int32_t x, int32_t y) { return pictures[0].At(x, y); }));
}

} // namespace
