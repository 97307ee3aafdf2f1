// AVX2 variants of the YCbCr conversion and the 2:1 upsampling filters: the arithmetic of the SSE2 and
// SSSE3 variants on 32 samples at a time, with identical results. Chosen at run time.

#if defined(__x86_64__)

#include <immintrin.h>

#include "platform/ipp/jpeg_simd_internal.h"

namespace ipp_jpeg {

namespace {

// always_inline together with the avx2 target lets these helpers be inlined into the avx2-targeted
// functions below.
#define IPP_AVX2 __attribute__((target("avx2"), always_inline)) inline

IPP_AVX2 __m256i Load(const uint8_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
IPP_AVX2 void Store(uint8_t* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }
// 16-bit samples of the low or high 8 bytes of each 128-bit lane; packus of the two restores the order.
IPP_AVX2 __m256i Lo16(__m256i v) { return _mm256_unpacklo_epi8(v, _mm256_setzero_si256()); }
IPP_AVX2 __m256i Hi16(__m256i v) { return _mm256_unpackhi_epi8(v, _mm256_setzero_si256()); }

// (c * k + 32768) >> 16 for 16-bit c and k, exactly.
IPP_AVX2 __m256i MulRound(__m256i c, __m256i k)
{
    // mulhi gives floor(c * k / 65536). Bit 15 of the low half is set exactly when the discarded
    // fraction is at least one half, so adding it rounds to nearest. Example: c * k = 98304 has
    // high half 1 and low half 32768, giving 2, which equals (98304 + 32768) >> 16.
    return _mm256_add_epi16(_mm256_mulhi_epi16(c, k), _mm256_srli_epi16(_mm256_mullo_epi16(c, k), 15));
}

// R, G, B from 16-bit Y, Cb - 128, Cr - 128, as the SSSE3 variant computes them.
IPP_AVX2 void Convert16(__m256i y, __m256i cb, __m256i cr, __m256i* r, __m256i* g, __m256i* b)
{
    *r = _mm256_add_epi16(_mm256_add_epi16(y, cr), MulRound(cr, _mm256_set1_epi16(kCrRLane)));
    *b = _mm256_add_epi16(_mm256_add_epi16(y, _mm256_add_epi16(cb, cb)), MulRound(cb, _mm256_set1_epi16(kCbBLane)));
    const __m256i k = _mm256_set1_epi32(kGreenLanePair);
    const __m256i half = _mm256_set1_epi32(32768);
    // madd forms the paired sum for green in 32-bit lanes, so the two products are added and
    // rounded without 16-bit overflow. packs then saturates back to 16 bits. Because both unpacks
    // split cb and cr the same way, packing gLo with gHi restores the order of y.
    const __m256i gLo = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(cb, cr), k), half),
                                          16);
    const __m256i gHi = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(cb, cr), k), half),
                                          16);
    *g = _mm256_add_epi16(_mm256_sub_epi16(y, cr), _mm256_packs_epi32(gLo, gHi));
}

// pshufb zeroes any byte whose mask byte has the top bit set. ORing the three shuffles is correct
// only if each output position is selected by one mask and zeroed by the other two. The 48 mask
// bytes are broadcast, so both 128-bit lanes use the same pattern.
IPP_AVX2 __m256i Shuffle3(__m256i a, __m256i b, __m256i c, const int8_t* masks)
{
    const __m256i ma = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(masks)));
    const __m256i mb = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(masks + 16)));
    const __m256i mc = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(masks + 32)));
    return _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(a, ma), _mm256_shuffle_epi8(b, mb)),
                           _mm256_shuffle_epi8(c, mc));
}

} // namespace

__attribute__((target("avx2"))) void YCbCrToPixelsAvx2(const uint8_t* y, const uint8_t* cb, const uint8_t* cr,
                                                       uint8_t* dst, int32_t width, int order)
{
    const __m256i bias = _mm256_set1_epi16(128);
    int32_t x = 0;
    // 32 pixels per iteration make 96 output bytes. A remainder of fewer than 32 pixels goes to
    // the SSSE3 routine.
    for (; x + 32 <= width; x += 32, dst += 96) {
        const __m256i vy = Load(y + x);
        const __m256i vcb = Load(cb + x);
        const __m256i vcr = Load(cr + x);
        __m256i rLo, gLo, bLo, rHi, gHi, bHi;
        Convert16(Lo16(vy), _mm256_sub_epi16(Lo16(vcb), bias), _mm256_sub_epi16(Lo16(vcr), bias), &rLo, &gLo, &bLo);
        Convert16(Hi16(vy), _mm256_sub_epi16(Hi16(vcb), bias), _mm256_sub_epi16(Hi16(vcr), bias), &rHi, &gHi, &bHi);
        // packus saturates to 0..255, matching the scalar clamp. Packing the Lo16 and Hi16 halves
        // undoes their per-lane split, so bytes are back in pixel order.
        const __m256i r = _mm256_packus_epi16(rLo, rHi);
        const __m256i g = _mm256_packus_epi16(gLo, gHi);
        const __m256i b = _mm256_packus_epi16(bLo, bHi);
        const __m256i first = order == 0 ? r : b;
        const __m256i third = order == 0 ? b : r;
        // Each 128-bit lane interleaves its own 16 pixels into three 16-byte blocks.
        const __m256i o0 = Shuffle3(first, g, third, kInterleaveMasks.m[0]);
        const __m256i o1 = Shuffle3(first, g, third, kInterleaveMasks.m[1]);
        const __m256i o2 = Shuffle3(first, g, third, kInterleaveMasks.m[2]);
        // In each of o0..o2, lane 0 holds a block of pixels 0-15 and lane 1 a block of pixels
        // 16-31. The three permutes emit low o0, low o1, low o2, high o0, high o1, high o2, which
        // is bytes 0 through 95 in order.
        Store(dst, _mm256_permute2x128_si256(o0, o1, 0x20));
        Store(dst + 32, _mm256_permute2x128_si256(o2, o0, 0x30));
        Store(dst + 64, _mm256_permute2x128_si256(o1, o2, 0x31));
    }
    if (x < width) {
        YCbCrToPixelsSsse3(y + x, cb + x, cr + x, dst, width - x, order);
    }
}

namespace {

// Writes 32 even and 32 odd outputs (16-bit, in the lane order of Lo16/Hi16) interleaved as 64 bytes.
IPP_AVX2 void StoreInterleaved(uint8_t* dst, __m256i evenLo, __m256i evenHi, __m256i oddLo, __m256i oddHi)
{
    const __m256i even = _mm256_packus_epi16(evenLo, evenHi);
    const __m256i odd = _mm256_packus_epi16(oddLo, oddHi);
    // The unpacks pair even and odd outputs within each lane: lo holds the pairs for inputs 0-7
    // and 16-23, hi those for 8-15 and 24-31. The permutes below put all 64 bytes in input order.
    const __m256i lo = _mm256_unpacklo_epi8(even, odd);
    const __m256i hi = _mm256_unpackhi_epi8(even, odd);
    Store(dst, _mm256_permute2x128_si256(lo, hi, 0x20));
    Store(dst + 32, _mm256_permute2x128_si256(lo, hi, 0x31));
}

} // namespace

__attribute__((target("avx2"))) void UpsampleH2V1Avx2(const uint8_t* src, int32_t width, uint8_t* dst)
{
    // With i starting at 1, the loop needs width >= 34 to run even once, so shorter rows go to the
    // SSE2 variant.
    if (width < 34) {
        UpsampleH2V1Sse2(src, width, dst);
        return;
    }
    UpsampleH2V1First(src, dst);
    const __m256i three = _mm256_set1_epi16(3);
    const __m256i one = _mm256_set1_epi16(1);
    const __m256i two = _mm256_set1_epi16(2);
    int32_t i = 1;
    // Each iteration reads src[i - 1] through src[i + 32], so i + 33 <= width keeps the last load
    // inside the row. At least column width - 1 is always left for Finish.
    for (; i + 33 <= width; i += 32) {
        const __m256i cur = Load(src + i);
        const __m256i prev = Load(src + i - 1);
        const __m256i next = Load(src + i + 1);
        // The largest sum, 3 * 255 + 255 + 2 = 1022, fits in 16 bits, so the logical shift gives
        // the scalar results.
        const __m256i cLo = _mm256_mullo_epi16(Lo16(cur), three);
        const __m256i cHi = _mm256_mullo_epi16(Hi16(cur), three);
        StoreInterleaved(dst + 2 * i, _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(cLo, Lo16(prev)), one), 2),
                         _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(cHi, Hi16(prev)), one), 2),
                         _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(cLo, Lo16(next)), two), 2),
                         _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(cHi, Hi16(next)), two), 2));
    }
    UpsampleH2V1Finish(src, width, i, dst);
}

__attribute__((target("avx2"))) void UpsampleH2V2Avx2(const uint8_t* nearRow, const uint8_t* farRow, int32_t width,
                                                      uint8_t* dst)
{
    if (width < 34) {
        UpsampleH2V2Sse2(nearRow, farRow, width, dst);
        return;
    }
    UpsampleH2V2First(nearRow, farRow, dst);
    const __m256i three = _mm256_set1_epi16(3);
    const __m256i eight = _mm256_set1_epi16(8);
    const __m256i seven = _mm256_set1_epi16(7);
    int32_t i = 1;
    for (; i + 33 <= width; i += 32) {
        const __m256i nPrev = Load(nearRow + i - 1);
        const __m256i nCur = Load(nearRow + i);
        const __m256i nNext = Load(nearRow + i + 1);
        const __m256i fPrev = Load(farRow + i - 1);
        const __m256i fCur = Load(farRow + i);
        const __m256i fNext = Load(farRow + i + 1);
        const __m256i pLo = _mm256_add_epi16(_mm256_mullo_epi16(Lo16(nPrev), three), Lo16(fPrev));
        const __m256i pHi = _mm256_add_epi16(_mm256_mullo_epi16(Hi16(nPrev), three), Hi16(fPrev));
        // Column sums reach 4 * 255 = 1020, tripled to 3060 for the centre. 3060 + 1020 + 8 = 4088
        // still fits in 16 bits, so the results match the scalar filter.
        const __m256i cLo = _mm256_mullo_epi16(_mm256_add_epi16(_mm256_mullo_epi16(Lo16(nCur), three), Lo16(fCur)),
                                               three);
        const __m256i cHi = _mm256_mullo_epi16(_mm256_add_epi16(_mm256_mullo_epi16(Hi16(nCur), three), Hi16(fCur)),
                                               three);
        const __m256i xLo = _mm256_add_epi16(_mm256_mullo_epi16(Lo16(nNext), three), Lo16(fNext));
        const __m256i xHi = _mm256_add_epi16(_mm256_mullo_epi16(Hi16(nNext), three), Hi16(fNext));
        StoreInterleaved(dst + 2 * i, _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(cLo, pLo), eight), 4),
                         _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(cHi, pHi), eight), 4),
                         _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(cLo, xLo), seven), 4),
                         _mm256_srli_epi16(_mm256_add_epi16(_mm256_add_epi16(cHi, xHi), seven), 4));
    }
    // Finish continues from the first unprocessed column and writes the row's last two outputs.
    UpsampleH2V2Finish(nearRow, farRow, width, i, dst);
}

} // namespace ipp_jpeg

#endif
