// SSE2 variants of the resize's two passes: the arithmetic of the scalar variants on 16 values or
// 4 pixels at a time, with identical results.

#if defined(__x86_64__)

#include <emmintrin.h>

#include <cstring>

#include "platform/ipp/image_resize_internal.h"

namespace ipp_image {

namespace {

__m128i Load(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }

// One destination pixel as four 32-bit lanes (the fourth 0): the left neighbour's three values and
// the right one's are paired, (a_c, b_c), and multiplied by their weights in one multiply-add.
__m128i Pixel(const int16_t* row, int32_t offset, const int16_t* weights)
{
    const __m128i v = Load(row + offset);
    const __m128i pairs = _mm_unpacklo_epi16(v, _mm_srli_si128(v, 6));
    const __m128i sum = _mm_madd_epi16(pairs, Load(weights));
    return _mm_srai_epi32(_mm_add_epi32(sum, _mm_set1_epi32(1 << 19)), 20);
}

} // namespace

void BlendRowsSse2(const uint8_t* a, const uint8_t* b, int32_t w, int32_t count, int16_t* out)
{
    const __m128i zero = _mm_setzero_si128();
    // floor(d * w / 256) as the high half of (d * 128) * (w * 2).
    const __m128i weight = _mm_set1_epi16(static_cast<int16_t>(w * 2));
    int32_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m128i va = Load(a + i);
        const __m128i vb = Load(b + i);
        const __m128i aLo = _mm_unpacklo_epi8(va, zero);
        const __m128i aHi = _mm_unpackhi_epi8(va, zero);
        const __m128i dLo = _mm_slli_epi16(_mm_sub_epi16(_mm_unpacklo_epi8(vb, zero), aLo), 7);
        const __m128i dHi = _mm_slli_epi16(_mm_sub_epi16(_mm_unpackhi_epi8(vb, zero), aHi), 7);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         _mm_add_epi16(_mm_slli_epi16(aLo, kRowFractionBits), _mm_mulhi_epi16(dLo, weight)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i + 8),
                         _mm_add_epi16(_mm_slli_epi16(aHi, kRowFractionBits), _mm_mulhi_epi16(dHi, weight)));
    }
    BlendRowsScalar(a + i, b + i, w, count - i, out + i);
}

void ResampleRowSse2(const int16_t* row, const int32_t* offsets, const int16_t* weights, int32_t width, uint8_t* dst)
{
    // Per 64-bit half: bytes 0-2 of the first pixel and bytes 4-6 of the second, moved together.
    const __m128i firstOfPair = _mm_set1_epi64x(0x0000000000FFFFFF);
    const __m128i secondOfPair = _mm_set1_epi64x(0x0000FFFFFF000000);
    const __m128i lowHalf = _mm_set_epi64x(0, -1);
    int32_t x = 0;
    for (; x + 4 <= width; x += 4, dst += 12) {
        const int16_t* w = weights + x * kColumnWeights;
        const __m128i p01 = _mm_packs_epi32(Pixel(row, offsets[x], w), Pixel(row, offsets[x + 1], w + 8));
        const __m128i p23 = _mm_packs_epi32(Pixel(row, offsets[x + 2], w + 16), Pixel(row, offsets[x + 3], w + 24));
        // Four pixels of four bytes (the fourth 0) to twelve bytes.
        const __m128i bytes = _mm_packus_epi16(p01, p23);
        const __m128i pairs = _mm_or_si128(_mm_and_si128(bytes, firstOfPair),
                                           _mm_and_si128(_mm_srli_epi64(bytes, 8), secondOfPair));
        const __m128i packed = _mm_or_si128(_mm_and_si128(pairs, lowHalf),
                                            _mm_srli_si128(_mm_andnot_si128(lowHalf, pairs), 2));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), packed);
        const int32_t last = _mm_cvtsi128_si32(_mm_srli_si128(packed, 8));
        std::memcpy(dst + 8, &last, 4);
    }
    ResampleRowScalar(row, offsets + x, weights + x * kColumnWeights, width - x, dst);
}

} // namespace ipp_image

#endif
