// AVX2 variants of the resize's two passes: the arithmetic of the SSE2 variants on 16 values or
// 8 pixels at a time, with identical results. Chosen at run time.

#if defined(__x86_64__)

#include <immintrin.h>

#include <cstring>

#include "platform/ipp/image_resize_internal.h"

namespace ipp_image {

namespace {

#define IPP_AVX2 __attribute__((target("avx2"), always_inline)) inline

IPP_AVX2 __m128i Load128(const void* p) { return _mm_loadu_si128(static_cast<const __m128i*>(p)); }

// Two destination pixels, one per 128-bit lane, as the SSE2 variant computes one.
IPP_AVX2 __m256i PixelPair(const int16_t* row, int32_t offset0, int32_t offset1, const int16_t* weights)
{
    const __m256i v = _mm256_inserti128_si256(_mm256_castsi128_si256(Load128(row + offset0)), Load128(row + offset1),
                                              1);
    const __m256i pairs = _mm256_unpacklo_epi16(v, _mm256_srli_si256(v, 6));
    const __m256i sum = _mm256_madd_epi16(pairs, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(weights)));
    return _mm256_srai_epi32(_mm256_add_epi32(sum, _mm256_set1_epi32(1 << 19)), 20);
}

} // namespace

__attribute__((target("avx2"))) void BlendRowsAvx2(const uint8_t* a, const uint8_t* b, int32_t w, int32_t count,
                                                   int16_t* out)
{
    const __m256i weight = _mm256_set1_epi16(static_cast<int16_t>(w * 2));
    int32_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m256i va = _mm256_cvtepu8_epi16(Load128(a + i));
        const __m256i d = _mm256_slli_epi16(_mm256_sub_epi16(_mm256_cvtepu8_epi16(Load128(b + i)), va), 7);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                            _mm256_add_epi16(_mm256_slli_epi16(va, kRowFractionBits), _mm256_mulhi_epi16(d, weight)));
    }
    BlendRowsSse2(a + i, b + i, w, count - i, out + i);
}

__attribute__((target("avx2"))) void ResampleRowAvx2(const int16_t* row, const int32_t* offsets, const int16_t* weights,
                                                     int32_t width, uint8_t* dst)
{
    // After the packs the lanes hold pixels 0 2 4 6 | 1 3 5 7; this puts them in order.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    // Per lane: four pixels of four bytes (the fourth 0) to twelve bytes.
    const __m256i compact = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1, 0, 1, 2, 4, 5, 6,
                                             8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    int32_t x = 0;
    for (; x + 8 <= width; x += 8, dst += 24) {
        const int32_t* o = offsets + x;
        const int16_t* w = weights + x * kColumnWeights;
        const __m256i q0 = PixelPair(row, o[0], o[1], w);
        const __m256i q1 = PixelPair(row, o[2], o[3], w + 16);
        const __m256i q2 = PixelPair(row, o[4], o[5], w + 32);
        const __m256i q3 = PixelPair(row, o[6], o[7], w + 48);
        const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(q0, q1), _mm256_packs_epi32(q2, q3));
        const __m256i packed = _mm256_shuffle_epi8(_mm256_permutevar8x32_epi32(bytes, order), compact);
        // Sixteen bytes of which the last four are overwritten by the second half's twelve.
        const __m128i high = _mm256_extracti128_si256(packed, 1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm256_castsi256_si128(packed));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + 12), high);
        const int32_t last = _mm_cvtsi128_si32(_mm_srli_si128(high, 8));
        std::memcpy(dst + 20, &last, 4);
    }
    ResampleRowSse2(row, offsets + x, weights + x * kColumnWeights, width - x, dst);
}

} // namespace ipp_image

#endif
