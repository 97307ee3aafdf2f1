// Triangle-filter upsampling and JFIF YCbCr conversion, the same arithmetic as libjpeg's fancy
// upsampling and table-driven colour conversion.

#include <algorithm>

#include "platform/ipp/ipp_jpeg.h"
#include "platform/ipp/jpeg_simd_internal.h"

namespace {

uint8_t Clamp255(int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

struct Rgb {
    uint8_t r, g, b;
};

// Fixed-point conversion: the products are rounded by adding 32768 before the shift by 16, and Cb
// and Cr are centred first. With Cb = Cr = 128 every product is 0, so R = G = B = Y.
Rgb ConvertPixel(int32_t y, int32_t cb, int32_t cr)
{
    cb -= 128;
    cr -= 128;
    const int32_t r = y + ((ipp_jpeg::kCrR * cr + 32768) >> 16);
    // The green terms are subtracted, so the rounding constant comes first and the whole sum is
    // shifted once. An arithmetic shift of a negative sum rounds toward minus infinity after the
    // bias.
    const int32_t g = y + ((32768 - ipp_jpeg::kCbG * cb - ipp_jpeg::kCrG * cr) >> 16);
    const int32_t b = y + ((ipp_jpeg::kCbB * cb + 32768) >> 16);
    return {Clamp255(r), Clamp255(g), Clamp255(b)};
}

} // namespace

namespace ipp_jpeg {

// The leftmost sample is copied. The next output is three quarters of it plus one quarter of its
// right neighbour: 100 and 200 give (300 + 200 + 2) >> 2 = 125.
void UpsampleH2V1First(const uint8_t* src, uint8_t* dst)
{
    dst[0] = src[0];
    dst[1] = static_cast<uint8_t>((3 * src[0] + src[1] + 2) >> 2);
}

// Continues from input i. Each interior sample yields two outputs, weighted 3:1 toward its left
// and right neighbours, with the rounding biases 1 and 2 alternating. Callers pass i at the first
// unprocessed sample, and width must be at least 2 because the tail reads src[width - 2].
void UpsampleH2V1Finish(const uint8_t* src, int32_t width, int32_t i, uint8_t* dst)
{
    for (; i < width - 1; ++i) {
        const int32_t c = 3 * src[i];
        dst[2 * i] = static_cast<uint8_t>((c + src[i - 1] + 1) >> 2);
        dst[2 * i + 1] = static_cast<uint8_t>((c + src[i + 1] + 2) >> 2);
    }
    // The last two inputs 100 and 200 give (600 + 100 + 1) >> 2 = 175, followed by a copy of 200.
    dst[2 * width - 2] = static_cast<uint8_t>((3 * src[width - 1] + src[width - 2] + 1) >> 2);
    dst[2 * width - 1] = src[width - 1];
}

void UpsampleH2V1Scalar(const uint8_t* src, int32_t width, uint8_t* dst)
{
    // A one-sample row has no neighbour, so both outputs copy it.
    if (width == 1) {
        dst[0] = dst[1] = src[0];
        return;
    }
    UpsampleH2V1First(src, dst);
    UpsampleH2V1Finish(src, width, 1, dst);
}

// Each column is first filtered vertically as 3 * near + far (scale 4). The horizontal 3:1
// weighting adds another factor of 4, hence the shift by 4. Near 100 and far 200 give cur = 500
// and dst[0] = 2008 >> 4 = 125.
void UpsampleH2V2First(const uint8_t* nearRow, const uint8_t* farRow, uint8_t* dst)
{
    const int32_t cur = 3 * nearRow[0] + farRow[0];
    const int32_t next = 3 * nearRow[1] + farRow[1];
    dst[0] = static_cast<uint8_t>((4 * cur + 8) >> 4);
    dst[1] = static_cast<uint8_t>((3 * cur + next + 7) >> 4);
}

void UpsampleH2V2Finish(const uint8_t* nearRow, const uint8_t* farRow, int32_t width, int32_t i, uint8_t* dst)
{
    auto col = [&](int32_t n) { return 3 * nearRow[n] + farRow[n]; };
    // The biases 8 and 7 alternate between even and odd outputs, just as 1 and 2 do in the
    // one-direction filter.
    for (; i < width - 1; ++i) {
        const int32_t c = 3 * col(i);
        dst[2 * i] = static_cast<uint8_t>((c + col(i - 1) + 8) >> 4);
        dst[2 * i + 1] = static_cast<uint8_t>((c + col(i + 1) + 7) >> 4);
    }
    dst[2 * width - 2] = static_cast<uint8_t>((3 * col(width - 1) + col(width - 2) + 8) >> 4);
    dst[2 * width - 1] = static_cast<uint8_t>((4 * col(width - 1) + 7) >> 4);
}

void UpsampleH2V2Scalar(const uint8_t* nearRow, const uint8_t* farRow, int32_t width, uint8_t* dst)
{
    // For a single column both outputs are the vertically filtered value: c = 500 gives 125 with
    // either bias.
    if (width == 1) {
        const int32_t c = 3 * nearRow[0] + farRow[0];
        dst[0] = static_cast<uint8_t>((4 * c + 8) >> 4);
        dst[1] = static_cast<uint8_t>((4 * c + 7) >> 4);
        return;
    }
    UpsampleH2V2First(nearRow, farRow, dst);
    UpsampleH2V2Finish(nearRow, farRow, width, 1, dst);
}

// order 0 writes R, G, B; any other value writes B, G, R.
void YCbCrToPixelsScalar(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* dst, int32_t width, int order)
{
    for (int32_t x = 0; x < width; ++x, dst += 3) {
        const Rgb p = ConvertPixel(y[x], cb[x], cr[x]);
        dst[0] = order == 0 ? p.r : p.b;
        dst[1] = p.g;
        dst[2] = order == 0 ? p.b : p.r;
    }
}

} // namespace ipp_jpeg

namespace {

using RowUpsampleH2V1 = void (*)(const uint8_t*, int32_t, uint8_t*);
using RowUpsampleH2V2 = void (*)(const uint8_t*, const uint8_t*, int32_t, uint8_t*);
using RowConvert = void (*)(const uint8_t*, const uint8_t*, const uint8_t*, uint8_t*, int32_t, int);

// The variants for this processor, chosen on first use (so also before other static initialisers).
struct RowFunctions {
    RowUpsampleH2V1 upsampleH2V1;
    RowUpsampleH2V2 upsampleH2V2;
    RowConvert convert;
};

const RowFunctions& Functions()
{
#if defined(__x86_64__)
    // With AVX2 all three AVX2 variants are used. Otherwise upsampling uses SSE2, which every
    // x86-64 processor has, and conversion uses SSSE3 when present, else the scalar loop.
    // Initialisation of the static runs once, even under concurrent first calls.
    static const RowFunctions functions = ipp_jpeg::HasAvx2()
                                              ? RowFunctions{ipp_jpeg::UpsampleH2V1Avx2, ipp_jpeg::UpsampleH2V2Avx2,
                                                             ipp_jpeg::YCbCrToPixelsAvx2}
                                              : RowFunctions{ipp_jpeg::UpsampleH2V1Sse2, ipp_jpeg::UpsampleH2V2Sse2,
                                                             ipp_jpeg::HasSsse3() ? ipp_jpeg::YCbCrToPixelsSsse3
                                                                                  : ipp_jpeg::YCbCrToPixelsScalar};
#else
    static const RowFunctions functions{ipp_jpeg::UpsampleH2V1Scalar, ipp_jpeg::UpsampleH2V2Scalar,
                                        ipp_jpeg::YCbCrToPixelsScalar};
#endif
    return functions;
}

IppStatus ConvertPlanes(const uint8_t* const pSrc[3], int32_t srcStep, uint8_t* pDst, int32_t dstStep, int32_t width,
                        int32_t rows, int order)
{
    // pSrc itself is checked before its elements are read.
    if (pSrc == nullptr || pDst == nullptr || pSrc[0] == nullptr || pSrc[1] == nullptr || pSrc[2] == nullptr) {
        return ippStsNullPtrErr;
    }
    if (width < 1 || rows < 1) {
        return ippStsSizeErr;
    }
    // The function pointer is fetched once, so each row costs only an indirect call.
    const RowConvert convert = Functions().convert;
    for (int32_t r = 0; r < rows; ++r) {
        // Every plane is read for width samples at the same offset, so Cb and Cr must be
        // full-width rows by this point.
        const int64_t offset = int64_t{r} * srcStep;
        convert(pSrc[0] + offset, pSrc[1] + offset, pSrc[2] + offset, pDst + int64_t{r} * dstStep, width, order);
    }
    return ippStsNoErr;
}

} // namespace

IppStatus ippJpegUpsampleH2V1(const uint8_t* pSrc, int32_t srcWidth, uint8_t* pDst)
{
    if (pSrc == nullptr || pDst == nullptr) {
        return ippStsNullPtrErr;
    }
    if (srcWidth < 1) {
        return ippStsSizeErr;
    }
    Functions().upsampleH2V1(pSrc, srcWidth, pDst);
    return ippStsNoErr;
}

IppStatus ippJpegUpsampleH2V2(const uint8_t* pNear, const uint8_t* pFar, int32_t srcWidth, uint8_t* pDst)
{
    if (pNear == nullptr || pFar == nullptr || pDst == nullptr) {
        return ippStsNullPtrErr;
    }
    if (srcWidth < 1) {
        return ippStsSizeErr;
    }
    Functions().upsampleH2V2(pNear, pFar, srcWidth, pDst);
    return ippStsNoErr;
}

IppStatus ippJpegYCbCrToRGB(const uint8_t* const pSrc[3], int32_t srcStep, uint8_t* pDst, int32_t dstStep,
                            int32_t width, int32_t rows)
{
    return ConvertPlanes(pSrc, srcStep, pDst, dstStep, width, rows, 0);
}

IppStatus ippJpegYCbCrToBGR(const uint8_t* const pSrc[3], int32_t srcStep, uint8_t* pDst, int32_t dstStep,
                            int32_t width, int32_t rows)
{
    return ConvertPlanes(pSrc, srcStep, pDst, dstStep, width, rows, 1);
}

IppStatus ippJpegYCCKToCMYK(const uint8_t* const pSrc[4], int32_t srcStep, uint8_t* pDst, int32_t dstStep,
                            int32_t width, int32_t rows)
{
    if (pSrc == nullptr || pDst == nullptr || pSrc[0] == nullptr || pSrc[1] == nullptr || pSrc[2] == nullptr ||
        pSrc[3] == nullptr) {
        return ippStsNullPtrErr;
    }
    if (width < 1 || rows < 1) {
        return ippStsSizeErr;
    }
    // Four-plane input always takes this scalar loop; no variant table is consulted.
    for (int32_t r = 0; r < rows; ++r) {
        const int64_t offset = int64_t{r} * srcStep;
        uint8_t* d = pDst + int64_t{r} * dstStep;
        for (int32_t x = 0; x < width; ++x, d += 4) {
            const Rgb p = ConvertPixel(pSrc[0][offset + x], pSrc[1][offset + x], pSrc[2][offset + x]);
            // Inverting the converted RGB gives C, M and Y: Y = 255 with Cb = Cr = 128 gives R = G
            // = B = 255 and so 0, 0, 0.
            d[0] = static_cast<uint8_t>(255 - p.r);
            d[1] = static_cast<uint8_t>(255 - p.g);
            d[2] = static_cast<uint8_t>(255 - p.b);
            d[3] = pSrc[3][offset + x];
        }
    }
    return ippStsNoErr;
}

IppStatus ippYCbCr422ToYUY2(const uint8_t* const pSrc[3], const int32_t srcStep[3], uint8_t* pDst, int32_t dstStep,
                            int32_t width, int32_t rows)
{
    if (pSrc == nullptr || srcStep == nullptr || pDst == nullptr || pSrc[0] == nullptr || pSrc[1] == nullptr ||
        pSrc[2] == nullptr) {
        return ippStsNullPtrErr;
    }
    if (width < 1 || rows < 1) {
        return ippStsSizeErr;
    }
    for (int32_t r = 0; r < rows; ++r) {
        // Each plane has its own step because Cb and Cr are half as wide as Y.
        const uint8_t* y = pSrc[0] + int64_t{r} * srcStep[0];
        const uint8_t* cb = pSrc[1] + int64_t{r} * srcStep[1];
        const uint8_t* cr = pSrc[2] + int64_t{r} * srcStep[2];
        uint8_t* d = pDst + int64_t{r} * dstStep;
        for (int32_t x = 0; x < width; x += 2, d += 4) {
            d[0] = y[x];
            // x is even, so x / 2 is the chroma sample shared by the pair.
            d[1] = cb[x / 2];
            // An odd width ends with a half group: its second sample repeats the first.
            d[2] = x + 1 < width ? y[x + 1] : y[x];
            d[3] = cr[x / 2];
        }
    }
    return ippStsNoErr;
}
