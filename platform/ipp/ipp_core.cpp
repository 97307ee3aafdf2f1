/*
 * Implements the kit's memory and row helpers. Most functions validate their arguments first and
 * return a negative status before touching memory, then run plain byte, 16-bit or per-row loops.
 * Row functions find row y at base + y * step, computed in 64-bit, so steps are in bytes and may
 * be negative. The 16-bit copy and clear forward to the byte versions with the count doubled.
 * Plane interleaving uses one template for three and four planes; on x86-64, when SSSE3 is
 * detected, three-plane rows go to a vector interleaver.
 */
#include "platform/ipp/ipp_core.h"

#include "platform/ipp/jpeg_simd_internal.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

void* ippMallocAligned(int64_t size)
{
    if (size <= 0) {
        return nullptr;
    }
    // aligned_alloc requires a size that is a multiple of the alignment, so the size is rounded
    // up: 33 becomes 64, and 32 stays 32.
    const uint64_t rounded = (static_cast<uint64_t>(size) + ippAlignment - 1) & ~uint64_t{ippAlignment - 1};
    return std::aligned_alloc(ippAlignment, rounded);
}

// Blocks from aligned_alloc are released with free, and free(nullptr) does nothing.
void ippFreeAligned(void* p) { std::free(p); }

void* ippAlignPointer(void* p, int32_t alignment)
{
    const uintptr_t a = static_cast<uintptr_t>(alignment);
    const uintptr_t v = reinterpret_cast<uintptr_t>(p);
    // Rounding with a mask is valid only for a power-of-two alignment: v = 0x1005 with a = 16
    // gives 0x1010, and an already aligned v is returned unchanged.
    return reinterpret_cast<void*>((v + a - 1) & ~(a - 1));
}

IppStatus ippCopyBytes(const void* pSrc, void* pDst, int64_t n)
{
    if (n < 0) {
        return ippStsSizeErr;
    }
    // The size checks come before the null check, so a zero-length copy succeeds even with null
    // pointers.
    if (n == 0) {
        return ippStsNoErr;
    }
    if (pSrc == nullptr || pDst == nullptr) {
        return ippStsNullPtrErr;
    }
    // memmove allows the source and destination to overlap.
    std::memmove(pDst, pSrc, static_cast<size_t>(n));
    return ippStsNoErr;
}

IppStatus ippZeroBytes(void* pDst, int64_t n)
{
    if (n < 0) {
        return ippStsSizeErr;
    }
    if (n == 0) {
        return ippStsNoErr;
    }
    if (pDst == nullptr) {
        return ippStsNullPtrErr;
    }
    std::memset(pDst, 0, static_cast<size_t>(n));
    return ippStsNoErr;
}

IppStatus ippCopy16s(const int16_t* pSrc, int16_t* pDst, int32_t count)
{
    // count is widened before doubling, so the byte count cannot overflow 32 bits. A negative
    // count gives a negative n and therefore ippStsSizeErr.
    return ippCopyBytes(pSrc, pDst, int64_t{count} * 2);
}

IppStatus ippZero16s(int16_t* pDst, int32_t count) { return ippZeroBytes(pDst, int64_t{count} * 2); }

IppStatus ippShiftLeft16s(const int16_t* pSrc, int32_t shift, int16_t* pDst, int32_t count)
{
    if (pSrc == nullptr || pDst == nullptr) {
        return ippStsNullPtrErr;
    }
    if (count < 0) {
        return ippStsSizeErr;
    }
    if (shift < 0 || shift > 15) {
        return ippStsBadArgErr;
    }
    for (int32_t i = 0; i < count; ++i) {
        // The shift is done on unsigned values, so the result wraps modulo 2^16 without signed
        // overflow: 0x4001 << 2 gives 0x0004.
        pDst[i] = static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint16_t>(pSrc[i]) << shift));
    }
    return ippStsNoErr;
}

IppStatus ippConvert16sTo8u(const int16_t* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep, int32_t width,
                            int32_t rows)
{
    if (pSrc == nullptr || pDst == nullptr) {
        return ippStsNullPtrErr;
    }
    if (width < 1 || rows < 1) {
        return ippStsSizeErr;
    }
    const auto* src = reinterpret_cast<const uint8_t*>(pSrc);
    for (int32_t y = 0; y < rows; ++y) {
        // srcStep is in bytes, so each row is located through a byte pointer before it is read as
        // int16_t.
        const auto* s = reinterpret_cast<const int16_t*>(src + int64_t{y} * srcStep);
        uint8_t* d = pDst + int64_t{y} * dstStep;
        for (int32_t x = 0; x < width; ++x) {
            // Saturation maps -5 to 0 and 300 to 255.
            d[x] = static_cast<uint8_t>(std::clamp<int32_t>(s[x], 0, 255));
        }
    }
    return ippStsNoErr;
}

IppStatus ippConvert16uTo8uC3(const int16_t* pSrc, int32_t shift, uint8_t* pDst, int32_t count)
{
    if (pSrc == nullptr || pDst == nullptr) {
        return ippStsNullPtrErr;
    }
    if (count < 1) {
        return ippStsSizeErr;
    }
    if (shift < 0 || shift > 15) {
        return ippStsBadArgErr;
    }
    uint8_t* d = pDst;
    for (int32_t x = 0; x < count; ++x, d += 3) {
        // The sample is read as unsigned 16-bit before shifting, so -1 (0xFFFF) with shift 4 gives
        // 4095, which is clamped to 255.
        const auto v = static_cast<uint8_t>(std::min<uint32_t>(static_cast<uint16_t>(pSrc[x]) >> shift, 255));
        d[0] = v;
        d[1] = v;
        d[2] = v;
    }
    return ippStsNoErr;
}

IppStatus ippCopy8uC1(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep, int32_t width, int32_t rows)
{
    if (pSrc == nullptr || pDst == nullptr) {
        return ippStsNullPtrErr;
    }
    if (width < 1 || rows < 1) {
        return ippStsSizeErr;
    }
    for (int32_t y = 0; y < rows; ++y) {
        // Only width bytes of each row are written; bytes past width within a row are left
        // untouched.
        std::memmove(pDst + int64_t{y} * dstStep, pSrc + int64_t{y} * srcStep, static_cast<size_t>(width));
    }
    return ippStsNoErr;
}

namespace {

template <int N>
IppStatus CopyPlanes(const uint8_t* const pSrc[N], int32_t srcStep, uint8_t* pDst, int32_t dstStep, int32_t width,
                     int32_t rows)
{
    // The array parameter decays to a pointer, so a missing array is caught here before each plane
    // is checked.
    if (pSrc == nullptr || pDst == nullptr) {
        return ippStsNullPtrErr;
    }
    for (int c = 0; c < N; ++c) {
        if (pSrc[c] == nullptr) {
            return ippStsNullPtrErr;
        }
    }
    if (width < 1 || rows < 1) {
        return ippStsSizeErr;
    }
#if defined(__x86_64__)
    // A function-local static, so processor detection runs once per template instance, on the
    // first call.
    static const bool ssse3 = ipp_jpeg::HasSsse3();
    // Only the three-plane form has a vector path. The interleaver is given one row at a time,
    // with the same offset into every plane.
    if (N == 3 && ssse3) {
        for (int32_t y = 0; y < rows; ++y) {
            const int64_t offset = int64_t{y} * srcStep;
            ipp_jpeg::InterleavePlanes3Ssse3(pSrc[0] + offset, pSrc[1] + offset, pSrc[2] + offset,
                                             pDst + int64_t{y} * dstStep, width);
        }
        return ippStsNoErr;
    }
#endif
    // Scalar path: plane c is written to byte c of every N-byte pixel, one plane at a time within
    // each row.
    for (int32_t y = 0; y < rows; ++y) {
        uint8_t* d = pDst + int64_t{y} * dstStep;
        const int64_t offset = int64_t{y} * srcStep;
        for (int c = 0; c < N; ++c) {
            const uint8_t* s = pSrc[c] + offset;
            uint8_t* out = d + c;
            for (int32_t x = 0; x < width; ++x, out += N) {
                *out = s[x];
            }
        }
    }
    return ippStsNoErr;
}

} // namespace

IppStatus ippCopyPlanesTo8uC3(const uint8_t* const pSrc[3], int32_t srcStep, uint8_t* pDst, int32_t dstStep,
                              int32_t width, int32_t rows)
{
    return CopyPlanes<3>(pSrc, srcStep, pDst, dstStep, width, rows);
}

IppStatus ippCopyPlanesTo8uC4(const uint8_t* const pSrc[4], int32_t srcStep, uint8_t* pDst, int32_t dstStep,
                              int32_t width, int32_t rows)
{
    return CopyPlanes<4>(pSrc, srcStep, pDst, dstStep, width, rows);
}
