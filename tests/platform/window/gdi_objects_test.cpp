// DIB sections, selection, deletion and the handle table: formats and sizes, stale and foreign
// handles, and objects made and deleted from several threads.

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <thread>
#include <vector>

#include "tests/platform/window/gdi_test_util.h"

namespace {

using gdi_test::DibInfo;

// One row of the parameter table: the width, signed height and bit depth handed to DibInfo, and
// whether CreateDIBSection is expected to return a bitmap.
struct DibCase {
    const char* name;
    int32_t width;
    int32_t height;
    int bitsPerPixel;
    bool bCreated;
};

void PrintTo(const DibCase& c, std::ostream* os) { *os << c.name; }

class GdiDibSection : public testing::TestWithParam<DibCase> {};

TEST_P(GdiDibSection, CreatedZeroFilledOrRefusedWithNullBits)
{
    const DibCase c = GetParam();
    const BITMAPINFO info = DibInfo(c.width, c.height, c.bitsPerPixel);
    // pBits starts non-null, so the refused cases pass only if CreateDIBSection writes nullptr
    // back into it.
    void* pBits = reinterpret_cast<void*>(uintptr_t{1});
    const HBITMAP hBitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &pBits, nullptr, 0);
    if (!c.bCreated) {
        EXPECT_EQ(hBitmap, nullptr);
        EXPECT_EQ(pBits, nullptr);
        return;
    }
    ASSERT_NE(hBitmap, nullptr);
    ASSERT_NE(pBits, nullptr);
    BITMAP bitmap{};
    // GetObject returns the number of bytes it filled in, so matching sizeof bitmap means the
    // whole BITMAP was written.
    ASSERT_EQ(GetObject(hBitmap, sizeof bitmap, &bitmap), static_cast<INT>(sizeof bitmap));
    EXPECT_EQ(bitmap.bmWidth, c.width);
    // The reported height is always positive, whatever the row order: a height of -3 reads back as
    // 3.
    EXPECT_EQ(bitmap.bmHeight, c.height < 0 ? -c.height : c.height);
    EXPECT_EQ(bitmap.bmBitsPixel, c.bitsPerPixel);
    EXPECT_EQ(bitmap.bmWidthBytes, gdi_test::RowBytes(c.width, c.bitsPerPixel));
    EXPECT_EQ(bitmap.bmBits, pBits);
    const auto* bytes = static_cast<const uint8_t*>(pBits);
    // The product is taken in 64 bits. Every byte of the buffer, row padding included, must start
    // at zero.
    const int64_t size = bitmap.bmWidthBytes * int64_t{bitmap.bmHeight};
    EXPECT_TRUE(std::all_of(bytes, bytes + size, [](uint8_t b) { return b == 0; }));
    EXPECT_TRUE(DeleteObject(hBitmap));
}

// The limits are 16384 pixels each way, accepted in either row order, while 16385 is refused. Only
// 24 and 32 bits are accepted. An INT_MIN height is refused; its negation does not fit in an int.
INSTANTIATE_TEST_SUITE_P(
    Formats, GdiDibSection,
    testing::Values(DibCase{"24 bottom-up", 5, 3, 24, true}, DibCase{"24 top-down", 5, -3, 24, true},
                    DibCase{"32 bottom-up", 7, 2, 32, true}, DibCase{"32 top-down", 1, -1, 32, true},
                    DibCase{"widest", 16384, 1, 24, true}, DibCase{"tallest", 1, -16384, 32, true},
                    DibCase{"zero width", 0, 3, 24, false}, DibCase{"zero height", 3, 0, 24, false},
                    DibCase{"negative width", -3, 3, 24, false}, DibCase{"too wide", 16385, 1, 24, false},
                    DibCase{"too tall", 1, 16385, 24, false}, DibCase{"too tall top-down", 1, -16385, 32, false},
                    DibCase{"INT_MIN height", 4, INT_MIN, 24, false}, DibCase{"huge", INT_MAX, INT_MAX, 32, false},
                    DibCase{"16 bits", 4, 4, 16, false}, DibCase{"8 bits", 4, 4, 8, false}),
    [](const testing::TestParamInfo<DibCase>& info) {
        // gtest allows only letters, digits and underscores in parameter names, so every other
        // character becomes an underscore: "24 bottom-up" becomes "24_bottom_up".
        std::string name = info.param.name;
        std::replace_if(
            name.begin(), name.end(), [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
        return name;
    });

// Each header starts again from a fresh DibInfo, so a single changed field decides each refusal.
// The cases are planes other than one, compression 3, a header size of 12, palette colours, a
// section handle and a null info pointer.
TEST(GdiDibSection, OtherHeadersRefused)
{
    BITMAPINFO info = DibInfo(4, 4, 24);
    void* pBits = nullptr;
    info.bmiHeader.biPlanes = 2;
    EXPECT_EQ(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &pBits, nullptr, 0), nullptr);
    info = DibInfo(4, 4, 24);
    info.bmiHeader.biCompression = 3;
    EXPECT_EQ(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &pBits, nullptr, 0), nullptr);
    info = DibInfo(4, 4, 24);
    info.bmiHeader.biSize = 12;
    EXPECT_EQ(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &pBits, nullptr, 0), nullptr);
    info = DibInfo(4, 4, 24);
    EXPECT_EQ(CreateDIBSection(nullptr, &info, DIB_PAL_COLORS, &pBits, nullptr, 0), nullptr);
    EXPECT_EQ(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &pBits, reinterpret_cast<HANDLE>(uintptr_t{8}), 0),
              nullptr);
    EXPECT_EQ(CreateDIBSection(nullptr, nullptr, DIB_RGB_COLORS, &pBits, nullptr, 0), nullptr);
    // pBits began null and no call gave it a value, so this shows that no refused call left a
    // pointer behind.
    EXPECT_EQ(pBits, nullptr);
}

TEST(GdiSelection, MemoryDCStartsWithTheStockBitmapAndGetsItBack)
{
    const HDC hdc = CreateCompatibleDC(nullptr);
    ASSERT_NE(hdc, nullptr);
    const BITMAPINFO info = DibInfo(4, 4, 24);
    const HBITMAP hBitmap = CreateDIBSection(hdc, &info, DIB_RGB_COLORS, nullptr, nullptr, 0);
    // SelectObject returns the object it replaced. On a fresh memory DC that is the 1x1, 1-bit
    // stock bitmap checked below.
    const HGDIOBJ hStock = SelectObject(hdc, hBitmap);
    ASSERT_NE(hStock, nullptr);
    BITMAP stock{};
    ASSERT_EQ(GetObject(hStock, sizeof stock, &stock), static_cast<INT>(sizeof stock));
    EXPECT_EQ(stock.bmWidth, 1);
    EXPECT_EQ(stock.bmHeight, 1);
    EXPECT_EQ(stock.bmBitsPixel, 1);

    // A bitmap lives in one DC at a time and is not deleted while selected.
    const HDC hOther = CreateCompatibleDC(hdc);
    // hBitmap is still selected into hdc, so the second DC is refused and the delete below fails.
    EXPECT_EQ(SelectObject(hOther, hBitmap), nullptr);
    EXPECT_FALSE(DeleteObject(hBitmap));
    // Putting the stock bitmap back into hdc releases hBitmap. hOther can then take it, and it
    // hands back its own stock bitmap, which has the same handle as hdc's.
    EXPECT_EQ(SelectObject(hdc, hStock), hBitmap);
    EXPECT_EQ(SelectObject(hOther, hBitmap), hStock);
    // Deleting the DC lets the bitmap go; the stock bitmap is never deleted.
    EXPECT_TRUE(DeleteDC(hOther));
    // Once hOther is gone the bitmap is no longer selected anywhere, so deletion now succeeds.
    EXPECT_TRUE(DeleteObject(hBitmap));
    // Deleting the stock bitmap reports success, yet GetObject still answers it afterwards. With a
    // null buffer GetObject returns the size a BITMAP would need.
    EXPECT_TRUE(DeleteObject(hStock));
    EXPECT_EQ(GetObject(hStock, 0, nullptr), static_cast<INT>(sizeof(BITMAP)));
    EXPECT_TRUE(DeleteDC(hdc));
}

TEST(GdiHandles, StaleAndForeignHandlesAreRefused)
{
    const HDC hdc = CreateCompatibleDC(nullptr);
    const HBRUSH hBrush = CreateSolidBrush(RGB(1, 2, 3));
    const HRGN hRegion = CreateRectRgn(0, 0, 2, 2);
    const BITMAPINFO info = DibInfo(2, 2, 32);
    const HBITMAP hBitmap = CreateDIBSection(hdc, &info, DIB_RGB_COLORS, nullptr, nullptr, 0);
    const RECT r{0, 0, 1, 1};

    // The wrong kind of handle.
    EXPECT_EQ(SelectObject(hdc, hBrush), nullptr);
    // Handles are checked for their kind, not only for being live: a DC handle passed as an
    // object, or a bitmap handle passed as a DC, is refused.
    EXPECT_EQ(SelectObject(hdc, reinterpret_cast<HGDIOBJ>(hdc)), nullptr);
    EXPECT_EQ(SelectObject(reinterpret_cast<HDC>(hBitmap), hBitmap), nullptr);
    EXPECT_EQ(FillRect(hdc, &r, hRegion), 0);
    EXPECT_EQ(SelectClipRgn(hdc, hBrush), RGN_ERROR);
    EXPECT_FALSE(DeleteObject(reinterpret_cast<HGDIOBJ>(hdc)));
    EXPECT_FALSE(DeleteDC(reinterpret_cast<HDC>(hBrush)));
    EXPECT_EQ(GetObject(hBrush, sizeof(BITMAP), nullptr), 0);
    EXPECT_EQ(CreateCompatibleDC(reinterpret_cast<HDC>(hRegion)), nullptr);

    // Values that were never handles: small integers, addresses of real objects.
    BITMAP notAHandle{};
    // None of these values was ever issued as a handle. Each call must report its documented
    // failure value and not touch memory through them.
    for (const uintptr_t value :
         {uintptr_t{1}, uintptr_t{6}, uintptr_t{0x10002}, reinterpret_cast<uintptr_t>(&notAHandle)}) {
        const auto h = reinterpret_cast<HGDIOBJ>(value);
        EXPECT_FALSE(DeleteObject(h));
        EXPECT_FALSE(DeleteDC(reinterpret_cast<HDC>(h)));
        EXPECT_EQ(FillRect(reinterpret_cast<HDC>(h), &r, hBrush), 0);
        EXPECT_EQ(SetTextColor(reinterpret_cast<HDC>(h), 0), CLR_INVALID);
        EXPECT_EQ(SetTextAlign(reinterpret_cast<HDC>(h), TA_CENTER), GDI_ERROR);
        EXPECT_EQ(SetBkMode(reinterpret_cast<HDC>(h), TRANSPARENT), 0);
        EXPECT_FALSE(TextOutW(reinterpret_cast<HDC>(h), 0, 0, u"x", 1));
    }

    // Deleted handles stay refused.
    EXPECT_TRUE(DeleteObject(hBitmap));
    EXPECT_TRUE(DeleteObject(hBrush));
    EXPECT_TRUE(DeleteObject(hRegion));
    EXPECT_TRUE(DeleteDC(hdc));
    EXPECT_FALSE(DeleteObject(hBitmap));
    EXPECT_FALSE(DeleteObject(hBrush));
    EXPECT_FALSE(DeleteObject(hRegion));
    EXPECT_FALSE(DeleteDC(hdc));
    // After deletion these handles are refused as arguments to other calls too, not only by the
    // delete functions. A null surface gives no surface DC.
    EXPECT_EQ(SelectObject(hdc, hBitmap), nullptr);
    EXPECT_EQ(FillRect(hdc, &r, hBrush), 0);
    EXPECT_EQ(SetBkColor(hdc, 0), CLR_INVALID);
    EXPECT_EQ(CreateSurfaceDC(nullptr, {0, 0}, r), nullptr);
}

TEST(GdiHandles, AttributesReturnTheirPreviousValues)
{
    const HDC hdc = CreateCompatibleDC(nullptr);
    // A new DC starts with left and top alignment. Each call returns the alignment it replaced.
    EXPECT_EQ(SetTextAlign(hdc, TA_CENTER | TA_BASELINE), TA_LEFT | TA_TOP);
    EXPECT_EQ(SetTextAlign(hdc, TA_RIGHT | TA_BOTTOM), TA_CENTER | TA_BASELINE);
    // Updating the current position and undefined bits are not taken.
    EXPECT_EQ(SetTextAlign(hdc, 1), GDI_ERROR);
    EXPECT_EQ(SetTextAlign(hdc, 4), GDI_ERROR);
    EXPECT_EQ(SetTextAlign(hdc, 16), GDI_ERROR);
    EXPECT_EQ(SetTextColor(hdc, RGB(220, 220, 200)), RGB(0, 0, 0));
    // COLORREF keeps red in the low byte, so RGB(220, 220, 200) reads 0x00C8DCDC: blue 200 is 0xC8
    // and red and green 220 are 0xDC.
    EXPECT_EQ(SetTextColor(hdc, 0), 0x00C8DCDCu);
    EXPECT_EQ(SetBkColor(hdc, 0), RGB(255, 255, 255));
    EXPECT_EQ(SetBkMode(hdc, TRANSPARENT), OPAQUE);
    // Mode 3 is refused with 0 and leaves the mode alone, so the next call still returns
    // TRANSPARENT.
    EXPECT_EQ(SetBkMode(hdc, 3), 0);
    EXPECT_EQ(SetBkMode(hdc, OPAQUE), TRANSPARENT);
    EXPECT_TRUE(DeleteDC(hdc));
}

// Several threads make and delete DCs, bitmaps, brushes and regions at once: every handle is new,
// every object works, and every deletion succeeds once.
TEST(GdiHandles, CreationAndDeletionFromSeveralThreads)
{
    // 4 threads times 300 rounds times 4 handles gives 4800 values, and all of them must differ.
    constexpr int kThreads = 4;
    constexpr int kRounds = 300;
    std::atomic<int> failures{0};
    // Each thread pushes only into its own vector, so the vectors need no lock. They are read only
    // after every join.
    std::vector<std::vector<uintptr_t>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &failures, &seen] {
            for (int i = 0; i < kRounds; ++i) {
                const HDC hdc = CreateCompatibleDC(nullptr);
                const BITMAPINFO info = DibInfo(3, 3, 24);
                const HBITMAP hBitmap = CreateDIBSection(hdc, &info, DIB_RGB_COLORS, nullptr, nullptr, 0);
                const HBRUSH hBrush = CreateSolidBrush(RGB(t, i, 0));
                const HRGN hRegion = CreateRectRgn(0, 0, 2, 2);
                const HGDIOBJ hOld = SelectObject(hdc, hBitmap);
                const RECT r{0, 0, 3, 3};
                // The chain stops at the first failing step and counts one failure for the round.
                // The last DeleteDC must fail, because a second deletion of the same DC is
                // refused.
                if (hOld == nullptr || SelectClipRgn(hdc, hRegion) != SIMPLEREGION || FillRect(hdc, &r, hBrush) == 0 ||
                    SelectObject(hdc, hOld) != hBitmap || !DeleteObject(hBitmap) || !DeleteObject(hBrush) ||
                    !DeleteObject(hRegion) || !DeleteDC(hdc) || DeleteDC(hdc)) {
                    ++failures;
                }
                // Values are recorded after their objects are deleted. Uniqueness across all
                // rounds therefore shows that freed handle values are not issued again during the
                // run.
                for (const void* h : {static_cast<const void*>(hdc), static_cast<const void*>(hBitmap),
                                      static_cast<const void*>(hBrush), static_cast<const void*>(hRegion)}) {
                    seen[t].push_back(reinterpret_cast<uintptr_t>(h));
                }
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures.load(), 0);
    std::set<uintptr_t> unique;
    for (const auto& handles : seen) {
        unique.insert(handles.begin(), handles.end());
    }
    EXPECT_EQ(unique.size(), size_t{kThreads} * kRounds * 4);
}

// Known indices map to fixed colours, and indices outside the table, such as -1 or 31, give 0.
TEST(GdiSystemColors, StandardTable)
{
    EXPECT_EQ(GetSysColor(COLOR_WINDOW), RGB(255, 255, 255));
    EXPECT_EQ(GetSysColor(COLOR_WINDOWTEXT), RGB(0, 0, 0));
    EXPECT_EQ(GetSysColor(COLOR_BTNFACE), RGB(240, 240, 240));
    EXPECT_EQ(GetSysColor(COLOR_HIGHLIGHT), RGB(0, 120, 215));
    EXPECT_EQ(GetSysColor(COLOR_INFOBK), RGB(255, 255, 225));
    EXPECT_EQ(GetSysColor(COLOR_MENUBAR), RGB(240, 240, 240));
    EXPECT_EQ(GetSysColor(-1), 0u);
    EXPECT_EQ(GetSysColor(31), 0u);
}

} // namespace
