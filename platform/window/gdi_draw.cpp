// Pixel drawing: solid fills, DIB rows into a DC, and copies between DCs, each cut to the clip.

#include <cstring>

#if defined(__x86_64__)
#include <tmmintrin.h>
#endif

#include "platform/window/gdi_objects.h"

using namespace gdi;

namespace {

void Expand24To32Scalar(const uint8_t* src, uint8_t* dst, int64_t count)
{
    for (int64_t i = 0; i < count; ++i, src += 3, dst += 4) {
        dst[0] = src[0];
        dst[1] = src[1];
        dst[2] = src[2];
        dst[3] = 0;
    }
}

#if defined(__x86_64__)
// Sixteen pixels at a time: each group of four 3-byte pixels spread to 4 bytes with a 0 byte.
__attribute__((target("ssse3"))) void Expand24To32Ssse3(const uint8_t* src, uint8_t* dst, int64_t count)
{
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    int64_t i = 0;
    for (; i + 16 <= count; i += 16, src += 48, dst += 64) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 32));
        auto* out = reinterpret_cast<__m128i*>(dst);
        _mm_storeu_si128(out, _mm_shuffle_epi8(a, spread));
        _mm_storeu_si128(out + 1, _mm_shuffle_epi8(_mm_alignr_epi8(b, a, 12), spread));
        _mm_storeu_si128(out + 2, _mm_shuffle_epi8(_mm_alignr_epi8(c, b, 8), spread));
        _mm_storeu_si128(out + 3, _mm_shuffle_epi8(_mm_srli_si128(c, 4), spread));
    }
    Expand24To32Scalar(src, dst, count - i);
}
#endif

void Expand24To32(const uint8_t* src, uint8_t* dst, int64_t count)
{
#if defined(__x86_64__)
    static const bool bSsse3 = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("ssse3");
    }();
    if (bSsse3) {
        Expand24To32Ssse3(src, dst, count);
        return;
    }
#endif
    Expand24To32Scalar(src, dst, count);
}

// count pixels from srcBytes to dstBytes a pixel (3 or 4); a fourth byte written is 0. Equal sizes
// may overlap.
void CopyPixels(const uint8_t* src, int32_t srcBytes, uint8_t* dst, int32_t dstBytes, int64_t count)
{
    if (srcBytes == dstBytes) {
        std::memmove(dst, src, static_cast<size_t>(count * srcBytes));
    } else if (dstBytes == 4) {
        Expand24To32(src, dst, count);
    } else {
        for (int64_t i = 0; i < count; ++i, src += 4, dst += 3) {
            dst[0] = src[0];
            dst[1] = src[1];
            dst[2] = src[2];
        }
    }
}

} // namespace

INT FillRect(HDC hDC, const RECT* lprc, HBRUSH hbr)
{
    const auto pDC = FindDC(hDC);
    const auto pBrush = Handles().Find<Brush>(hbr, ObjectType::Brush);
    if (!pDC || !pBrush || lprc == nullptr) {
        return 0;
    }
    FillBox(DrawableOf(*pDC), Box::From(*lprc), pBrush->color);
    return 1;
}

INT SetDIBitsToDevice(HDC hdc, INT xDest, INT yDest, DWORD w, DWORD h, INT xSrc, INT ySrc, UINT StartScan, UINT cLines,
                      const void* lpvBits, const BITMAPINFO* lpbmi, UINT ColorUse)
{
    const auto pDC = FindDC(hdc);
    if (!pDC || lpvBits == nullptr || lpbmi == nullptr || ColorUse != DIB_RGB_COLORS ||
        !SupportedDib(lpbmi->bmiHeader)) {
        return 0;
    }
    const BITMAPINFOHEADER& header = lpbmi->bmiHeader;
    const bool bTopDown = header.biHeight < 0;
    const int64_t dibHeight = DibRows(header);
    const int64_t rowBytes = DibRowBytes(header.biWidth, header.biBitCount);
    // The band of rows the bits hold, in the DIB's own row numbering.
    const int64_t bandStart = StartScan;
    const int64_t lines = std::min<int64_t>(cLines, std::max<int64_t>(dibHeight - bandStart, 0));
    if (lines == 0 || (header.biSizeImage != 0 && header.biSizeImage < rowBytes * lines)) {
        return 0;
    }

    const DrawTarget target = DrawableOf(*pDC);
    // Destination pixels whose source column lies inside the DIB.
    const Box dest{xDest, yDest, int64_t{xDest} + w, int64_t{yDest} + h};
    const Box columns{int64_t{xDest} - xSrc, dest.top, int64_t{xDest} - xSrc + header.biWidth, dest.bottom};
    const Box area = dest.Intersect(columns).Intersect(target.clip);
    if (area.Empty() || target.pTop == nullptr) {
        return static_cast<INT>(lines);
    }
    const int32_t srcBytes = header.biBitCount / 8;
    const auto* pBits = static_cast<const uint8_t*>(lpvBits);
    for (int64_t y = area.top; y < area.bottom; ++y) {
        // Row j of the destination shows DIB row ySrc + j (top-down) or ySrc + h - 1 - j (bottom-up),
        // both counted from the DIB's origin corner.
        const int64_t j = y - yDest;
        const int64_t dibRow = bTopDown ? ySrc + j : ySrc + (int64_t{h} - 1 - j);
        if (dibRow < bandStart || dibRow >= bandStart + lines) {
            continue;
        }
        const uint8_t* src = pBits + (dibRow - bandStart) * rowBytes + (area.left - xDest + xSrc) * srcBytes;
        CopyPixels(src, srcBytes, target.At(area.left, y), target.nBytesPerPixel, area.right - area.left);
    }
    return static_cast<INT>(lines);
}

BOOL BitBlt(HDC hdc, INT x, INT y, INT cx, INT cy, HDC hdcSrc, INT x1, INT y1, DWORD rop)
{
    const auto pDest = FindDC(hdc);
    const auto pSrc = FindDC(hdcSrc);
    if (!pDest || !pSrc || rop != SRCCOPY) {
        return FALSE;
    }
    const DrawTarget dest = DrawableOf(*pDest);
    const DrawTarget src = PixelsOf(*pSrc);
    if (dest.pTop == nullptr || src.pTop == nullptr) {
        return TRUE;
    }
    // Destination coordinates minus source coordinates.
    const int64_t dx = int64_t{x} - x1;
    const int64_t dy = int64_t{y} - y1;
    const Box area = Box{x, y, int64_t{x} + cx, int64_t{y} + cy}.Intersect(dest.clip).Intersect(
        src.clip.Offset(dx, dy));
    if (area.Empty()) {
        return TRUE;
    }
    const int64_t count = area.right - area.left;
    // Within one bitmap, rows go in the order that reads each source row before it is overwritten
    // (rows are copied with memmove, so a shift within a row is safe).
    const bool bBackwards = dy > 0;
    for (int64_t i = 0; i < area.bottom - area.top; ++i) {
        const int64_t row = bBackwards ? area.bottom - 1 - i : area.top + i;
        CopyPixels(src.At(area.left - dx, row - dy), src.nBytesPerPixel, dest.At(area.left, row), dest.nBytesPerPixel,
                   count);
    }
    return TRUE;
}
