// Fills, clip regions, DIB rows into DCs and copies between DCs, on every row order and pixel size,
// against the placement rules worked out pixel by pixel.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "tests/platform/window/gdi_test_util.h"

namespace {

using gdi_test::DibDC;
using gdi_test::DibInfo;

constexpr COLORREF kBlack = RGB(0, 0, 0);

// The colour a test picture has at (x, y): distinct for every pixel of a small picture.
COLORREF Pattern(int32_t x, int32_t y) { return RGB(16 * x + 1, 16 * y + 2, 0x80 | (x + 3 * y)); }

// A DIB in memory as a caller hands it to SetDIBitsToDevice, filled with Pattern.
struct SourceDib {
    SourceDib(int32_t width, int32_t height, int bitsPerPixel)
        : info(DibInfo(width, height, bitsPerPixel)), rows(height < 0 ? -height : height),
          bits(static_cast<size_t>(gdi_test::RowBytes(width, bitsPerPixel) * rows), 0xEE)
    {
        const int64_t step = gdi_test::RowBytes(width, bitsPerPixel);
        for (int32_t y = 0; y < rows; ++y) {
            uint8_t* row = bits.data() + (height < 0 ? y : rows - 1 - y) * step;
            for (int32_t x = 0; x < width; ++x) {
                const COLORREF c = Pattern(x, y);
                uint8_t* p = row + x * (bitsPerPixel / 8);
                p[0] = GetBValue(c);
                p[1] = GetGValue(c);
                p[2] = GetRValue(c);
            }
        }
    }

    BITMAPINFO info;
    int32_t rows;
    std::vector<uint8_t> bits;
};

struct FormatCase {
    int32_t heightSign;
    int bitsPerPixel;
};

void PrintTo(const FormatCase& c, std::ostream* os)
{
    *os << c.bitsPerPixel << (c.heightSign < 0 ? " top-down" : " bottom-up");
}

class GdiFormats : public testing::TestWithParam<FormatCase> {};

TEST_P(GdiFormats, FillRectPaintsTheRectangleInsideTheBitmap)
{
    const FormatCase c = GetParam();
    DibDC dib(5, 4 * c.heightSign, c.bitsPerPixel);
    const HBRUSH hBrush = CreateSolidBrush(RGB(10, 20, 30));
    const RECT rects[] = {{1, 1, 4, 3}, {-3, -2, 1, 1}, {4, 3, 99, 99}, {3, 0, 2, 4}, {0, 2, 5, 2}};
    for (const RECT& r : rects) {
        EXPECT_NE(FillRect(dib.Dc(), &r, hBrush), 0);
    }
    for (int32_t y = 0; y < 4; ++y) {
        for (int32_t x = 0; x < 5; ++x) {
            const bool bInside = (x >= 1 && x < 4 && y >= 1 && y < 3) || (x == 0 && y == 0) || (x == 4 && y == 3);
            EXPECT_EQ(dib.At(x, y), bInside ? RGB(10, 20, 30) : kBlack) << x << "," << y;
        }
    }
    // Pixel bytes are B, G, R (and 0), and the row padding of 24-bit rows is left alone.
    const uint8_t* p = dib.Row(0);
    EXPECT_EQ(p[0], 30);
    EXPECT_EQ(p[1], 20);
    EXPECT_EQ(p[2], 10);
    if (c.bitsPerPixel == 32) {
        EXPECT_EQ(p[3], 0);
    } else {
        EXPECT_EQ(dib.Row(3)[15], 0);
    }
    DeleteObject(hBrush);
}

// Picture row 0 of a bottom-up DIB is the last row in memory; of a top-down one, the first.
TEST_P(GdiFormats, RowOrderInMemory)
{
    const FormatCase c = GetParam();
    const HDC hdc = CreateCompatibleDC(nullptr);
    const BITMAPINFO info = DibInfo(2, 3 * c.heightSign, c.bitsPerPixel);
    void* pBits = nullptr;
    const HBITMAP hBitmap = CreateDIBSection(hdc, &info, DIB_RGB_COLORS, &pBits, nullptr, 0);
    const HGDIOBJ hOld = SelectObject(hdc, hBitmap);
    const HBRUSH hBrush = CreateSolidBrush(RGB(0, 0, 255));
    const RECT top{0, 0, 2, 1};
    FillRect(hdc, &top, hBrush);
    const int64_t step = gdi_test::RowBytes(2, c.bitsPerPixel);
    const auto* bytes = static_cast<const uint8_t*>(pBits);
    const int64_t topRow = c.heightSign < 0 ? 0 : 2;
    for (int64_t row = 0; row < 3; ++row) {
        EXPECT_EQ(bytes[row * step], row == topRow ? 255 : 0) << "memory row " << row;
    }
    SelectObject(hdc, hOld);
    DeleteObject(hBitmap);
    DeleteObject(hBrush);
    DeleteDC(hdc);
}

INSTANTIATE_TEST_SUITE_P(RowOrders, GdiFormats,
                         testing::Values(FormatCase{1, 24}, FormatCase{-1, 24}, FormatCase{1, 32}, FormatCase{-1, 32}));

TEST(GdiClip, RegionLimitsDrawingUntilRemoved)
{
    DibDC dib(8, 6, 24);
    const HRGN hRegion = CreateRectRgn(5, 4, 2, 1); // corners in either order
    EXPECT_EQ(SelectClipRgn(dib.Dc(), hRegion), SIMPLEREGION);
    // The DC holds a copy: deleting the region does not change the clip.
    EXPECT_TRUE(DeleteObject(hRegion));
    dib.Fill(RGB(255, 0, 0));
    for (int32_t y = 0; y < 6; ++y) {
        for (int32_t x = 0; x < 8; ++x) {
            EXPECT_EQ(dib.At(x, y), x >= 2 && x < 5 && y >= 1 && y < 4 ? RGB(255, 0, 0) : kBlack) << x << "," << y;
        }
    }
    const HRGN hEmpty = CreateRectRgn(3, 3, 3, 5);
    EXPECT_EQ(SelectClipRgn(dib.Dc(), hEmpty), NULLREGION);
    dib.Fill(RGB(0, 255, 0));
    EXPECT_EQ(gdi_test::PixelsOfColor(dib, 8, 6, RGB(0, 255, 0)).size(), 0u);
    EXPECT_EQ(SelectClipRgn(dib.Dc(), nullptr), SIMPLEREGION);
    dib.Fill(RGB(0, 255, 0));
    EXPECT_EQ(gdi_test::PixelsOfColor(dib, 8, 6, RGB(0, 255, 0)).size(), 48u);
    DeleteObject(hEmpty);
}

// What SetDIBitsToDevice puts at destination (x, y), worked out from the documented rule: row j of
// the w x h destination rectangle shows DIB row ySrc + j of a top-down DIB and ySrc + h - 1 - j of a
// bottom-up one (rows counted from the DIB's origin corner), and only rows of the band are given.
struct DibsCase {
    const char* name;
    int32_t srcHeight; // signed: < 0 top-down
    int bitsPerPixel;
    INT xDest, yDest;
    DWORD w, h;
    INT xSrc, ySrc;
    UINT startScan, lines;
    RECT clip; // the DC's clip region; right = 0 for none
    INT expected;
};

void PrintTo(const DibsCase& c, std::ostream* os) { *os << c.name; }

class GdiSetDIBits : public testing::TestWithParam<DibsCase> {};

TEST_P(GdiSetDIBits, PlacesAndClipsEveryRow)
{
    const DibsCase c = GetParam();
    constexpr int32_t kWidth = 6;
    const SourceDib src(kWidth, c.srcHeight, c.bitsPerPixel);
    const bool bTopDown = c.srcHeight < 0;
    // The band's rows start in memory at the first row of the band.
    const int64_t step = gdi_test::RowBytes(kWidth, c.bitsPerPixel);
    const uint8_t* pBand = src.bits.data() + int64_t{c.startScan} * step;
    for (const int targetBits : {24, 32}) {
        DibDC dib(10, 8, targetBits);
        if (c.clip.right != 0) {
            const HRGN hRegion = CreateRectRgn(c.clip.left, c.clip.top, c.clip.right, c.clip.bottom);
            SelectClipRgn(dib.Dc(), hRegion);
            DeleteObject(hRegion);
        }
        EXPECT_EQ(SetDIBitsToDevice(dib.Dc(), c.xDest, c.yDest, c.w, c.h, c.xSrc, c.ySrc, c.startScan, c.lines, pBand,
                                    &src.info, DIB_RGB_COLORS),
                  c.expected);
        for (int32_t y = 0; y < 8; ++y) {
            for (int32_t x = 0; x < 10; ++x) {
                COLORREF expected = kBlack;
                const int64_t i = x - c.xDest;
                const int64_t j = y - c.yDest;
                const int64_t dibRow = bTopDown ? c.ySrc + j : c.ySrc + (int64_t{c.h} - 1 - j);
                const int64_t column = c.xSrc + i;
                const bool bClipped = c.clip.right != 0 &&
                                      (x < c.clip.left || x >= c.clip.right || y < c.clip.top || y >= c.clip.bottom);
                if (c.expected != 0 && i >= 0 && i < c.w && j >= 0 && j < c.h && column >= 0 && column < kWidth &&
                    dibRow >= c.startScan && dibRow < int64_t{c.startScan} + c.lines && !bClipped) {
                    // Picture row of that DIB row.
                    const int64_t pictureRow = bTopDown ? dibRow : src.rows - 1 - dibRow;
                    expected = Pattern(static_cast<int32_t>(column), static_cast<int32_t>(pictureRow));
                }
                ASSERT_EQ(dib.At(x, y), expected) << targetBits << "-bit target at " << x << "," << y;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Placements, GdiSetDIBits,
    testing::Values(DibsCase{"whole bottom-up picture", 4, 24, 2, 3, 6, 4, 0, 0, 0, 4, {}, 4},
                    DibsCase{"whole top-down picture", -4, 24, 2, 3, 6, 4, 0, 0, 0, 4, {}, 4},
                    DibsCase{"32-bit source", 4, 32, 1, 1, 6, 4, 0, 0, 0, 4, {}, 4},
                    DibsCase{"negative offsets cut", 4, 24, -2, -1, 6, 4, 0, 0, 0, 4, {}, 4},
                    DibsCase{"beyond the right and bottom", 5, 24, 7, 6, 6, 5, 0, 0, 0, 5, {}, 5},
                    DibsCase{"clip region", 4, 24, 0, 0, 6, 4, 0, 0, 0, 4, {1, 1, 4, 3}, 4},
                    DibsCase{"source corner bottom-up", 5, 24, 1, 1, 3, 2, 1, 1, 0, 5, {}, 5},
                    DibsCase{"source corner top-down", -5, 24, 1, 1, 3, 2, 1, 1, 0, 5, {}, 5},
                    DibsCase{"rectangle wider than the DIB", 3, 24, 0, 0, 9, 3, -1, 0, 0, 3, {}, 3},
                    DibsCase{"band of a bottom-up DIB", 5, 24, 0, 0, 6, 5, 0, 0, 1, 2, {}, 2},
                    DibsCase{"band of a top-down DIB", -5, 32, 0, 0, 6, 5, 0, 0, 2, 3, {}, 3},
                    DibsCase{"band cut at the DIB's end", 4, 24, 0, 0, 6, 4, 0, 0, 2, 9, {}, 2},
                    DibsCase{"band past the DIB", 4, 24, 0, 0, 6, 4, 0, 0, 4, 1, {}, 0},
                    DibsCase{"huge rectangle at a huge offset",
                             4,
                             24,
                             2147483000,
                             2147483000,
                             4294967295u,
                             4294967295u,
                             0,
                             0,
                             0,
                             4,
                             {},
                             4}),
    [](const testing::TestParamInfo<DibsCase>& info) {
        std::string name = info.param.name;
        std::replace_if(
            name.begin(), name.end(), [](char ch) { return !std::isalnum(static_cast<unsigned char>(ch)); }, '_');
        return name;
    });

TEST(GdiSetDIBits, BadArgumentsDrawNothing)
{
    DibDC dib(4, 4, 24);
    SourceDib src(4, 4, 24);
    EXPECT_EQ(SetDIBitsToDevice(dib.Dc(), 0, 0, 4, 4, 0, 0, 0, 4, nullptr, &src.info, DIB_RGB_COLORS), 0);
    EXPECT_EQ(SetDIBitsToDevice(dib.Dc(), 0, 0, 4, 4, 0, 0, 0, 4, src.bits.data(), nullptr, DIB_RGB_COLORS), 0);
    EXPECT_EQ(SetDIBitsToDevice(dib.Dc(), 0, 0, 4, 4, 0, 0, 0, 4, src.bits.data(), &src.info, DIB_PAL_COLORS), 0);
    EXPECT_EQ(SetDIBitsToDevice(nullptr, 0, 0, 4, 4, 0, 0, 0, 4, src.bits.data(), &src.info, DIB_RGB_COLORS), 0);
    // A stated image size smaller than the rows need: those bytes are not read.
    BITMAPINFO shortInfo = src.info;
    shortInfo.bmiHeader.biSizeImage = 12 * 4 - 1;
    EXPECT_EQ(SetDIBitsToDevice(dib.Dc(), 0, 0, 4, 4, 0, 0, 0, 4, src.bits.data(), &shortInfo, DIB_RGB_COLORS), 0);
    for (const auto& [width, height, bits] :
         {std::tuple{16385, 1, 24}, {1, 16385, 24}, {0, 4, 24}, {4, 0, 24}, {4, INT_MIN, 24}, {4, 4, 16}}) {
        const BITMAPINFO info = DibInfo(width, height, bits);
        EXPECT_EQ(SetDIBitsToDevice(dib.Dc(), 0, 0, 4, 4, 0, 0, 0, 1, src.bits.data(), &info, DIB_RGB_COLORS), 0);
    }
    EXPECT_EQ(gdi_test::PixelsOfColor(dib, 4, 4, kBlack).size(), 16u);
}

struct BlitCase {
    int srcBits;
    int32_t srcSign;
    int dstBits;
    int32_t dstSign;
};

void PrintTo(const BlitCase& c, std::ostream* os)
{
    *os << c.srcBits << (c.srcSign < 0 ? " top-down" : " bottom-up") << " to " << c.dstBits
        << (c.dstSign < 0 ? " top-down" : " bottom-up");
}

class GdiBitBlt : public testing::TestWithParam<BlitCase> {};

// Copies between 24- and 32-bit DIBs: the rectangle lands shifted, cut to both bitmaps and the clip.
TEST_P(GdiBitBlt, CopiesBetweenPixelSizes)
{
    const BlitCase c = GetParam();
    DibDC src(6, 5 * c.srcSign, c.srcBits);
    const SourceDib picture(6, 5, 24);
    SetDIBitsToDevice(src.Dc(), 0, 0, 6, 5, 0, 0, 0, 5, picture.bits.data(), &picture.info, DIB_RGB_COLORS);
    DibDC dst(7, 6 * c.dstSign, c.dstBits);
    const HRGN hRegion = CreateRectRgn(0, 0, 6, 6);
    SelectClipRgn(dst.Dc(), hRegion);
    DeleteObject(hRegion);
    // Source (1, -1) .. (6, 4) onto (2, 1): source row -1 and column 6 do not exist.
    EXPECT_TRUE(BitBlt(dst.Dc(), 2, 1, 6, 5, src.Dc(), 1, -1, SRCCOPY));
    for (int32_t y = 0; y < 6; ++y) {
        for (int32_t x = 0; x < 7; ++x) {
            const int32_t sx = x - 1;
            const int32_t sy = y - 2;
            const bool bCopied = x >= 2 && x < 6 && y >= 1 && y < 6 && sx < 6 && sy >= 0;
            ASSERT_EQ(dst.At(x, y), bCopied ? Pattern(sx, sy) : kBlack) << x << "," << y;
        }
    }
    if (c.dstBits == 32) {
        EXPECT_EQ(dst.Row(2)[4 * 3 + 3], 0);
    }
}

INSTANTIATE_TEST_SUITE_P(PixelSizes, GdiBitBlt,
                         testing::Values(BlitCase{24, 1, 32, 1}, BlitCase{32, -1, 24, 1}, BlitCase{24, 1, 24, -1},
                                         BlitCase{32, 1, 32, -1}));

// Long rows (the vector path and its tail) from 24 to 32 bits and back, at every start column.
TEST(GdiBitBlt, LongRowsConvertExactly)
{
    constexpr int32_t kWidth = 67;
    DibDC src(kWidth, 3, 24);
    std::mt19937 rng(5);
    for (int32_t y = 0; y < 3; ++y) {
        std::generate(src.Row(y), src.Row(y) + 3 * kWidth, [&] { return static_cast<uint8_t>(rng()); });
    }
    for (int32_t start = 0; start < 17; ++start) {
        DibDC wide(kWidth, 3, 32);
        DibDC back(kWidth, 3, 24);
        EXPECT_TRUE(BitBlt(wide.Dc(), start, 0, kWidth, 3, src.Dc(), start, 0, SRCCOPY));
        EXPECT_TRUE(BitBlt(back.Dc(), 0, 0, kWidth, 3, wide.Dc(), 0, 0, SRCCOPY));
        for (int32_t y = 0; y < 3; ++y) {
            for (int32_t x = 0; x < kWidth; ++x) {
                ASSERT_EQ(wide.At(x, y), x < start ? kBlack : src.At(x, y)) << start << ": " << x << "," << y;
                ASSERT_EQ(wide.Row(y)[4 * x + 3], 0);
                ASSERT_EQ(back.At(x, y), wide.At(x, y));
            }
        }
    }
}

// Within one bitmap the source is read before it is overwritten, in every direction.
TEST(GdiBitBlt, OverlappingCopyWithinOneBitmap)
{
    const SourceDib picture(6, 5, 24);
    for (const int32_t sign : {1, -1}) {
        for (const auto& [dx, dy] : {std::pair{1, 1}, {-1, -1}, {2, 0}, {0, -2}, {-1, 1}}) {
            DibDC dib(6, 5 * sign, 24);
            SetDIBitsToDevice(dib.Dc(), 0, 0, 6, 5, 0, 0, 0, 5, picture.bits.data(), &picture.info, DIB_RGB_COLORS);
            EXPECT_TRUE(BitBlt(dib.Dc(), dx, dy, 6, 5, dib.Dc(), 0, 0, SRCCOPY));
            for (int32_t y = 0; y < 5; ++y) {
                for (int32_t x = 0; x < 6; ++x) {
                    const int32_t sx = x - dx;
                    const int32_t sy = y - dy;
                    const bool bCopied = sx >= 0 && sx < 6 && sy >= 0 && sy < 5;
                    ASSERT_EQ(dib.At(x, y), bCopied ? Pattern(sx, sy) : Pattern(x, y))
                        << "shift " << dx << "," << dy << " at " << x << "," << y;
                }
            }
        }
    }
}

TEST(GdiBitBlt, OnlySourceCopyAndLiveDCs)
{
    DibDC a(3, 3, 24);
    DibDC b(3, 3, 24);
    EXPECT_FALSE(BitBlt(a.Dc(), 0, 0, 3, 3, b.Dc(), 0, 0, 0x00EE0086));
    EXPECT_FALSE(BitBlt(a.Dc(), 0, 0, 3, 3, nullptr, 0, 0, SRCCOPY));
    // A memory DC without a bitmap of its own has nothing to give or take.
    const HDC hEmpty = CreateCompatibleDC(nullptr);
    b.Fill(RGB(9, 9, 9));
    EXPECT_TRUE(BitBlt(a.Dc(), 0, 0, 3, 3, hEmpty, 0, 0, SRCCOPY));
    EXPECT_TRUE(BitBlt(hEmpty, 0, 0, 3, 3, b.Dc(), 0, 0, SRCCOPY));
    const RECT all{0, 0, 3, 3};
    const HBRUSH hBrush = CreateSolidBrush(RGB(1, 1, 1));
    EXPECT_NE(FillRect(hEmpty, &all, hBrush), 0);
    EXPECT_EQ(gdi_test::PixelsOfColor(a, 3, 3, kBlack).size(), 9u);
    DeleteObject(hBrush);
    DeleteDC(hEmpty);
}

// A surface DC: client (0, 0) at the origin, cut to its clip rectangle, its clip region and the
// surface; BitBlt between a DIB and the surface both ways.
TEST(GdiSurface, DCDrawsAtItsOriginInsideItsClip)
{
    auto pSurface = Surface::Create(20, 10);
    ASSERT_NE(pSurface, nullptr);
    const Surface& surface = *pSurface;
    const HDC hdc = CreateSurfaceDC(pSurface, {5, 2}, RECT{0, 0, 8, 4});
    ASSERT_NE(hdc, nullptr);
    // The DC keeps the surface alive.
    pSurface.reset();
    const HBRUSH hRed = CreateSolidBrush(RGB(255, 0, 0));
    const RECT huge{-100, -100, 100, 100};
    EXPECT_NE(FillRect(hdc, &huge, hRed), 0);
    for (int32_t y = 0; y < 10; ++y) {
        for (int32_t x = 0; x < 20; ++x) {
            const bool bInside = x >= 5 && x < 13 && y >= 2 && y < 6;
            ASSERT_EQ(surface.GetPixel(x, y), bInside ? RGB(255, 0, 0) : kBlack) << x << "," << y;
        }
    }
    EXPECT_EQ(surface.Row(2)[5 * 4 + 3], 0);

    // From a 24-bit DIB into the surface through the DC, then back into a 32-bit DIB.
    const SourceDib picture(6, 5, 24);
    DibDC dib(6, 5, 24);
    SetDIBitsToDevice(dib.Dc(), 0, 0, 6, 5, 0, 0, 0, 5, picture.bits.data(), &picture.info, DIB_RGB_COLORS);
    const HRGN hRegion = CreateRectRgn(1, 0, 100, 100);
    SelectClipRgn(hdc, hRegion);
    DeleteObject(hRegion);
    EXPECT_TRUE(BitBlt(hdc, 0, 0, 6, 5, dib.Dc(), 0, 0, SRCCOPY));
    for (int32_t y = 0; y < 4; ++y) {
        EXPECT_EQ(surface.GetPixel(5, 2 + y), RGB(255, 0, 0));
        for (int32_t x = 1; x < 6; ++x) {
            ASSERT_EQ(surface.GetPixel(5 + x, 2 + y), Pattern(x, y)) << x << "," << y;
        }
    }
    DibDC back(8, -4, 32);
    EXPECT_TRUE(BitBlt(back.Dc(), 0, 0, 8, 4, hdc, 0, 0, SRCCOPY));
    for (int32_t y = 0; y < 4; ++y) {
        for (int32_t x = 0; x < 8; ++x) {
            ASSERT_EQ(back.At(x, y), surface.GetPixel(5 + x, 2 + y)) << x << "," << y;
        }
    }
    // Bitmaps are not selected into surface DCs.
    const BITMAPINFO info = DibInfo(2, 2, 24);
    const HBITMAP hBitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, nullptr, nullptr, 0);
    EXPECT_EQ(SelectObject(hdc, hBitmap), nullptr);
    DeleteObject(hBitmap);
    DeleteObject(hRed);
    EXPECT_TRUE(DeleteDC(hdc));
}

TEST(GdiSurface, SizesAndReadBack)
{
    EXPECT_EQ(Surface::Create(-1, 4), nullptr);
    EXPECT_EQ(Surface::Create(16385, 1), nullptr);
    EXPECT_EQ(Surface::Create(1, 16385), nullptr);
    const auto pEmpty = Surface::Create(0, 0);
    ASSERT_NE(pEmpty, nullptr);
    const HDC hdc = CreateSurfaceDC(pEmpty, {0, 0}, RECT{0, 0, 10, 10});
    const RECT all{0, 0, 10, 10};
    const HBRUSH hBrush = CreateSolidBrush(RGB(1, 2, 3));
    EXPECT_NE(FillRect(hdc, &all, hBrush), 0);
    EXPECT_TRUE(TextOutW(hdc, 5, 5, u"x", 1));
    DeleteObject(hBrush);
    DeleteDC(hdc);

    const auto pSurface = Surface::Create(3, 2);
    ASSERT_NE(pSurface, nullptr);
    EXPECT_EQ(pSurface->Stride(), 12);
    uint8_t* p = pSurface->Row(1) + 2 * 4;
    p[0] = 7;
    p[1] = 8;
    p[2] = 9;
    EXPECT_EQ(pSurface->GetPixel(2, 1), RGB(9, 8, 7));
    EXPECT_EQ(pSurface->GetPixel(0, 0), kBlack);
    EXPECT_EQ(pSurface->GetPixel(3, 0), CLR_INVALID);
    EXPECT_EQ(pSurface->GetPixel(0, -1), CLR_INVALID);
}

} // namespace
