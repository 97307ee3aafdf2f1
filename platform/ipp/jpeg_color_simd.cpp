// Vector variants of the upsampling filters (SSE2) and of the YCbCr conversion (SSSE3, chosen at run
// time). They produce exactly the scalar results; row ends are finished by the scalar code.

#if defined(__x86_64__)

#include <emmintrin.h>
#include <tmmintrin.h>

#include "platform/ipp/jpeg_simd_internal.h"

namespace ipp_jpeg {

namespace {

// Zero-extends the low (Lo16) or high (Hi16) eight bytes into 16-bit lanes, so the filter sums
// below cannot overflow.
__m128i Lo16(__m128i v) { return _mm_unpacklo_epi8(v, _mm_setzero_si128()); }
__m128i Hi16(__m128i v) { return _mm_unpackhi_epi8(v, _mm_setzero_si128()); }
__m128i Load(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
void Store(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// Writes even and odd outputs (16 each, 16-bit lanes in two halves) interleaved as 32 bytes.
void StoreInterleaved(uint8_t* dst, __m128i evenLo, __m128i evenHi, __m128i oddLo, __m128i oddHi)
{
    // packus saturates to 0..255, but the upsampling results never exceed 255, so no clamping
    // happens here.
    const __m128i even = _mm_packus_epi16(evenLo, evenHi);
    const __m128i odd = _mm_packus_epi16(oddLo, oddHi);
    // Unpacking even with odd puts output 2i before 2i+1, so the 32 bytes land in pixel order.
    Store(dst, _mm_unpacklo_epi8(even, odd));
    Store(dst + 16, _mm_unpackhi_epi8(even, odd));
}

} // namespace

void UpsampleH2V1Sse2(const uint8_t* src, int32_t width, uint8_t* dst)
{
    // Vector body for i in [1, width - 2] with 16 inputs and their neighbours in bounds.
    if (width < 18) {
        // The vector loop starts at i = 1 and needs i + 17 <= width, so rows under 18 inputs never
        // reach it and go wholly to the scalar code.
        UpsampleH2V1Scalar(src, width, dst);
        return;
    }
    // The vector body writes from dst + 2 on, so output for input 0 comes from the scalar edge
    // helper first.
    UpsampleH2V1First(src, dst);
    const __m128i one = _mm_set1_epi16(1);
    const __m128i two = _mm_set1_epi16(2);
    int32_t i = 1;
    // Each pass reads src[i - 1] through src[i + 16]; the bound keeps i + 16 at most width - 1.
    for (; i + 17 <= width; i += 16) {
        const __m128i cur = Load(src + i);
        const __m128i prev = Load(src + i - 1);
        const __m128i next = Load(src + i + 1);
        const __m128i cLo = _mm_mullo_epi16(Lo16(cur), _mm_set1_epi16(3));
        const __m128i cHi = _mm_mullo_epi16(Hi16(cur), _mm_set1_epi16(3));
        // Even output 2i is (3*cur + prev + 1) >> 2 and odd output 2i+1 is (3*cur + next + 2) >>
        // 2; with cur 10, prev 20 and next 0 they give 51 >> 2 = 12 and 32 >> 2 = 8.
        const __m128i eLo = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(cLo, Lo16(prev)), one), 2);
        const __m128i eHi = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(cHi, Hi16(prev)), one), 2);
        const __m128i oLo = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(cLo, Lo16(next)), two), 2);
        const __m128i oHi = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(cHi, Hi16(next)), two), 2);
        StoreInterleaved(dst + 2 * i, eLo, eHi, oLo, oHi);
    }
    // i is the first input the vector loop left undone; the scalar finish covers it through the
    // row end.
    UpsampleH2V1Finish(src, width, i, dst);
}

void UpsampleH2V2Sse2(const uint8_t* nearRow, const uint8_t* farRow, int32_t width, uint8_t* dst)
{
    if (width < 18) {
        UpsampleH2V2Scalar(nearRow, farRow, width, dst);
        return;
    }
    UpsampleH2V2First(nearRow, farRow, dst);
    const __m128i three = _mm_set1_epi16(3);
    const __m128i eight = _mm_set1_epi16(8);
    const __m128i seven = _mm_set1_epi16(7);
    // A column value is 3 * near + far, at most 1020, the vertical step of the filter.
    auto colLo = [&](int32_t i) {
        return _mm_add_epi16(_mm_mullo_epi16(Lo16(Load(nearRow + i)), three), Lo16(Load(farRow + i)));
    };
    auto colHi = [&](int32_t i) {
        return _mm_add_epi16(_mm_mullo_epi16(Hi16(Load(nearRow + i)), three), Hi16(Load(farRow + i)));
    };
    int32_t i = 1;
    for (; i + 17 <= width; i += 16) {
        const __m128i cLo = _mm_mullo_epi16(colLo(i), three);
        const __m128i cHi = _mm_mullo_epi16(colHi(i), three);
        // Even output is (3*col[i] + col[i-1] + 8) >> 4 and odd is (3*col[i] + col[i+1] + 7) >> 4;
        // with near 100 and far 50 everywhere each column is 350, giving 1408 >> 4 = 88 and 1407
        // >> 4 = 87. The largest sum, 4088, fits in 16 bits.
        const __m128i eLo = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(cLo, colLo(i - 1)), eight), 4);
        const __m128i eHi = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(cHi, colHi(i - 1)), eight), 4);
        const __m128i oLo = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(cLo, colLo(i + 1)), seven), 4);
        const __m128i oHi = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(cHi, colHi(i + 1)), seven), 4);
        StoreInterleaved(dst + 2 * i, eLo, eHi, oLo, oHi);
    }
    UpsampleH2V2Finish(nearRow, farRow, width, i, dst);
}

bool HasSsse3()
{
    // __builtin_cpu_init fills the CPU data that __builtin_cpu_supports reads, so the check also
    // works before static constructors have run.
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3");
}

namespace {

// (c * k + 32768) >> 16 for 16-bit c and k, exactly.
__attribute__((target("ssse3"), always_inline)) inline __m128i MulRound(__m128i c, __m128i k)
{
    // mulhi yields the signed product shifted right by 16; bit 15 of the low half is exactly the
    // carry that adding 32768 would push up. With c = 3 and k = 16384 the product is 49152: high
    // half 0, bit 15 set, result 1, matching (49152 + 32768) >> 16.
    const __m128i hi = _mm_mulhi_epi16(c, k);
    const __m128i carry = _mm_srli_epi16(_mm_mullo_epi16(c, k), 15);
    return _mm_add_epi16(hi, carry);
}

// R, G, B of eight pixels from 16-bit Y, Cb - 128, Cr - 128.
__attribute__((target("ssse3"), always_inline)) inline void Convert8(__m128i y, __m128i cb, __m128i cr, __m128i* r,
                                                                     __m128i* g, __m128i* b)
{
    // The whole parts of the factors (Cr once for R and G, Cb twice for B) are added separately.
    *r = _mm_add_epi16(_mm_add_epi16(y, cr), MulRound(cr, _mm_set1_epi16(kCrRLane)));
    *b = _mm_add_epi16(_mm_add_epi16(y, _mm_add_epi16(cb, cb)), MulRound(cb, _mm_set1_epi16(kCbBLane)));
    const __m128i k = _mm_set1_epi32(kGreenLanePair);
    const __m128i half = _mm_set1_epi32(32768);
    // madd multiplies each (Cb, Cr) pair by the two 16-bit halves of kGreenLanePair and sums them
    // in 32 bits; adding 32768 before the arithmetic shift rounds, and packs saturates back to 16
    // bits.
    const __m128i gLo = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(cb, cr), k), half), 16);
    const __m128i gHi = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(cb, cr), k), half), 16);
    *g = _mm_add_epi16(_mm_sub_epi16(y, cr), _mm_packs_epi32(gLo, gHi));
}

__attribute__((target("ssse3"), always_inline)) inline __m128i Shuffle3(__m128i a, __m128i b, __m128i c,
                                                                        const int8_t* masks)
{
    const __m128i ma = _mm_loadu_si128(reinterpret_cast<const __m128i*>(masks));
    const __m128i mb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(masks + 16));
    const __m128i mc = _mm_loadu_si128(reinterpret_cast<const __m128i*>(masks + 32));
    // pshufb writes zero where a mask byte has its top bit set, so the OR is correct only while
    // each output byte comes from exactly one source.
    return _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, ma), _mm_shuffle_epi8(b, mb)), _mm_shuffle_epi8(c, mc));
}

} // namespace

__attribute__((target("ssse3"))) void YCbCrToPixelsSsse3(const uint8_t* y, const uint8_t* cb, const uint8_t* cr,
                                                         uint8_t* dst, int32_t width, int order)
{
    const __m128i bias = _mm_set1_epi16(128);
    int32_t x = 0;
    for (; x + 16 <= width; x += 16, dst += 48) {
        const __m128i vy = Load(y + x);
        const __m128i vcb = Load(cb + x);
        const __m128i vcr = Load(cr + x);
        __m128i rLo, gLo, bLo, rHi, gHi, bHi;
        Convert8(Lo16(vy), _mm_sub_epi16(Lo16(vcb), bias), _mm_sub_epi16(Lo16(vcr), bias), &rLo, &gLo, &bLo);
        Convert8(Hi16(vy), _mm_sub_epi16(Hi16(vcb), bias), _mm_sub_epi16(Hi16(vcr), bias), &rHi, &gHi, &bHi);
        // Here packus does clamp: Y plus the chroma terms can fall below 0 or pass 255.
        const __m128i r = _mm_packus_epi16(rLo, rHi);
        const __m128i g = _mm_packus_epi16(gLo, gHi);
        const __m128i b = _mm_packus_epi16(bLo, bHi);
        // order 0 lays out R, G, B; any other value swaps R and B.
        const __m128i first = order == 0 ? r : b;
        const __m128i third = order == 0 ? b : r;
        // Sixteen pixels make 48 bytes; each store uses its own 48-byte mask set, one 16-byte mask
        // per source.
        for (int j = 0; j < 3; ++j) {
            Store(dst + 16 * j, Shuffle3(first, g, third, kInterleaveMasks.m[j]));
        }
    }
    if (x < width) {
        // The scalar code gets pointers and a width relative to x, and dst already points past the
        // vector output.
        YCbCrToPixelsScalar(y + x, cb + x, cr + x, dst, width - x, order);
    }
}

__attribute__((target("ssse3"))) void InterleavePlanes3Ssse3(const uint8_t* a, const uint8_t* b, const uint8_t* c,
                                                             uint8_t* dst, int32_t width)
{
    int32_t x = 0;
    for (; x + 16 <= width; x += 16, dst += 48) {
        const __m128i va = Load(a + x);
        const __m128i vb = Load(b + x);
        const __m128i vc = Load(c + x);
        for (int j = 0; j < 3; ++j) {
            Store(dst + 16 * j, Shuffle3(va, vb, vc, kInterleaveMasks.m[j]));
        }
    }
    for (; x < width; ++x, dst += 3) {
        dst[0] = a[x];
        dst[1] = b[x];
        dst[2] = c[x];
    }
}

} // namespace ipp_jpeg

#endif
