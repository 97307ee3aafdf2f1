/*
 * DibInfo and RowBytes describe an uncompressed DIB, and DibDC uses both. It creates a memory DC,
 * selects a new DIB section into it so that GDI drawing on Dc() lands in m_pBits, and reads that
 * memory back by picture row. Its destructor puts back and frees the DC, the bitmap and the
 * selection. PixelsOfColor accepts any type with At(x, y), so a DibDC and a SurfacePixels wrapper
 * are searched the same way.
 */
#pragma once
// A memory DC with a DIB section of its own, and pixel reads of DIBs and surfaces by picture row
// (top row 0) whatever the row order in memory.

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <utility>

#include "platform/window/gdi.h"
#include "platform/window/surface.h"

namespace gdi_test {

inline BITMAPINFO DibInfo(int32_t width, int32_t height, int bitsPerPixel)
{
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = static_cast<WORD>(bitsPerPixel);
    info.bmiHeader.biCompression = BI_RGB;
    return info;
}

// Rows are padded to a multiple of 4 bytes, and the product is done in 64 bits so that wide
// pictures do not overflow. For example, width 7 at 24 bits gives (168 + 31) / 32 = 6 words, which
// is 24 bytes instead of 21.
inline int64_t RowBytes(int32_t width, int bitsPerPixel) { return ((int64_t{width} * bitsPerPixel + 31) / 32) * 4; }

// height > 0: bottom-up DIB; height < 0: top-down.
class DibDC {
public:
    // The sign of height selects the row order, and m_nRows keeps its absolute value. Width, rows
    // and depth are stored before the section exists because Row and RowStep depend on them.
    DibDC(int32_t width, int32_t height, int bitsPerPixel)
        : m_nWidth(width), m_nRows(height < 0 ? -height : height), m_bTopDown(height < 0), m_nBpp(bitsPerPixel)
    {
        m_hdc = CreateCompatibleDC(nullptr);
        const BITMAPINFO info = DibInfo(width, height, bitsPerPixel);
        void* pBits = nullptr;
        m_hBitmap = CreateDIBSection(m_hdc, &info, DIB_RGB_COLORS, &pBits, nullptr, 0);
        m_pBits = static_cast<uint8_t*>(pBits);
        // The section must stay selected for as long as the object lives, because that is what
        // makes drawing on m_hdc write into m_pBits. The previous bitmap is kept so the destructor
        // can put it back.
        m_hOld = SelectObject(m_hdc, m_hBitmap);
        EXPECT_NE(m_hdc, nullptr);
        EXPECT_NE(m_hBitmap, nullptr);
        EXPECT_NE(m_hOld, nullptr);
    }
    // Putting the old bitmap back comes first, because a bitmap that is still selected into a DC
    // cannot be deleted.
    ~DibDC()
    {
        SelectObject(m_hdc, m_hOld);
        DeleteObject(m_hBitmap);
        DeleteDC(m_hdc);
    }
    DibDC(const DibDC&) = delete;
    DibDC& operator=(const DibDC&) = delete;

    HDC Dc() const { return m_hdc; }
    int32_t Width() const { return m_nWidth; }
    int32_t Rows() const { return m_nRows; }
    int64_t RowStep() const { return RowBytes(m_nWidth, m_nBpp); }
    // Picture row y (top row 0) in memory.
    uint8_t* Row(int32_t y) const { return m_pBits + (m_bTopDown ? y : m_nRows - 1 - y) * RowStep(); }
    // Reads the first three bytes of the pixel in blue, green, red order, so the depth must be 24
    // or 32. x and y must lie inside the picture, since nothing here checks them.
    COLORREF At(int32_t x, int32_t y) const
    {
        const uint8_t* p = Row(y) + x * (m_nBpp / 8);
        return RGB(p[2], p[1], p[0]);
    }
    // The rectangle is in the DC's coordinates, so it covers the whole picture whichever row order
    // the memory uses.
    void Fill(COLORREF color) const
    {
        const HBRUSH hBrush = CreateSolidBrush(color);
        const RECT all{0, 0, m_nWidth, m_nRows};
        FillRect(m_hdc, &all, hBrush);
        DeleteObject(hBrush);
    }

private:
    int32_t m_nWidth;
    int32_t m_nRows;
    bool m_bTopDown;
    int m_nBpp;
    HDC m_hdc = nullptr;
    HBITMAP m_hBitmap = nullptr;
    HGDIOBJ m_hOld = nullptr;
    uint8_t* m_pBits = nullptr;
};

// Gives a Surface the same At interface as DibDC so that PixelsOfColor can search it. It holds a
// reference, so the surface must outlive the wrapper.
struct SurfacePixels {
    const Surface& surface;
    COLORREF At(int32_t x, int32_t y) const { return surface.GetPixel(x, y); }
};

// The pixels of a DIB or surface that have colour c, as (x, y) pairs.
template <typename Image>
std::set<std::pair<int32_t, int32_t>> PixelsOfColor(const Image& image, int32_t width, int32_t height, COLORREF c)
{
    // The set is ordered by x and then y, so begin() is the leftmost top pixel. Two images with
    // the same colour can then be compared with ==.
    std::set<std::pair<int32_t, int32_t>> pixels;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            if (image.At(x, y) == c) {
                pixels.emplace(x, y);
            }
        }
    }
    return pixels;
}

} // namespace gdi_test
