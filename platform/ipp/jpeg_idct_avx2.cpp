// AVX2 variant of the accurate integer inverse DCT: the same multiply-adds as the SSE2 variant, with
// all eight transforms of a pass in one 256-bit register (lane i holds transform i), so its results are
// identical. Chosen at run time.

#if defined(__x86_64__)

#include <immintrin.h>

#include "platform/ipp/jpeg_idct_internal.h"
#include "platform/ipp/jpeg_simd_internal.h"

namespace ipp_jpeg {

namespace {

using namespace idct;

#define IPP_AVX2 __attribute__((target("avx2"), always_inline)) inline

IPP_AVX2 __m256i Pair(int32_t a, int32_t b) { return _mm256_set1_epi32(PairBits(a, b)); }

struct Out8 {
    __m256i o0, o1, o2, o3, o4, o5, o6, o7;
};

// p04 holds the pairs (x0, x4) of the eight transforms, and so on; results before descaling.
IPP_AVX2 Out8 Idct8(__m256i p04, __m256i p26, __m256i p13, __m256i p57, __m256i round)
{
    const __m256i e0 = _mm256_add_epi32(_mm256_madd_epi16(p04, Pair(1 << kConstBits, 1 << kConstBits)), round);
    const __m256i e1 = _mm256_add_epi32(_mm256_madd_epi16(p04, Pair(1 << kConstBits, -(1 << kConstBits))), round);
    const __m256i e2 = _mm256_madd_epi16(p26, Pair(C0541, C0541 - C1847));
    const __m256i e3 = _mm256_madd_epi16(p26, Pair(C0541 + C0765, C0541));
    const __m256i t10 = _mm256_add_epi32(e0, e3);
    const __m256i t13 = _mm256_sub_epi32(e0, e3);
    const __m256i t11 = _mm256_add_epi32(e1, e2);
    const __m256i t12 = _mm256_sub_epi32(e1, e2);
    const __m256i b0 = _mm256_add_epi32(_mm256_madd_epi16(p13, Pair(C1175 - C0899, C1175 - C1961)),
                                        _mm256_madd_epi16(p57, Pair(C1175, C0298 - C0899 - C1961 + C1175)));
    const __m256i b1 = _mm256_add_epi32(_mm256_madd_epi16(p13, Pair(C1175 - C0390, C1175 - C2562)),
                                        _mm256_madd_epi16(p57, Pair(C2053 - C2562 - C0390 + C1175, C1175)));
    const __m256i b2 = _mm256_add_epi32(_mm256_madd_epi16(p13, Pair(C1175, C3072 - C2562 - C1961 + C1175)),
                                        _mm256_madd_epi16(p57, Pair(C1175 - C2562, C1175 - C1961)));
    const __m256i b3 = _mm256_add_epi32(_mm256_madd_epi16(p13, Pair(C1501 - C0899 - C0390 + C1175, C1175)),
                                        _mm256_madd_epi16(p57, Pair(C1175 - C0390, C1175 - C0899)));
    return {_mm256_add_epi32(t10, b3), _mm256_add_epi32(t11, b2), _mm256_add_epi32(t12, b1), _mm256_add_epi32(t13, b0),
            _mm256_sub_epi32(t13, b0), _mm256_sub_epi32(t12, b1), _mm256_sub_epi32(t11, b2), _mm256_sub_epi32(t10, b3)};
}

// The first (LowRow) or second (HighRow) of the two rows a register holds, spread so that its columns
// 0-3 sit in the low 64 bits of the low 128-bit lane and its columns 4-7 in those of the high lane.
IPP_AVX2 __m256i LowRow(__m256i v) { return _mm256_permute4x64_epi64(v, 0x50); }
IPP_AVX2 __m256i HighRow(__m256i v) { return _mm256_permute4x64_epi64(v, 0xFA); }

template <int Shift>
IPP_AVX2 __m256i Pack(__m256i a, __m256i b)
{
    return _mm256_packs_epi32(_mm256_srai_epi32(a, Shift), _mm256_srai_epi32(b, Shift));
}

} // namespace

bool HasAvx2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

__attribute__((target("avx2"))) void DequantIdct8x8Avx2(const int16_t* block, uint8_t* dst, int32_t step,
                                                        const uint16_t* quant)
{
    const auto* cb = reinterpret_cast<const __m256i*>(block);
    const auto* qb = reinterpret_cast<const __m256i*>(quant);
    const __m256i c01 = _mm256_loadu_si256(cb);
    const __m256i c23 = _mm256_loadu_si256(cb + 1);
    const __m256i c45 = _mm256_loadu_si256(cb + 2);
    const __m256i c67 = _mm256_loadu_si256(cb + 3);
    const __m256i dcMask = _mm256_setr_epi16(0, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m256i ac = _mm256_or_si256(_mm256_or_si256(_mm256_and_si256(c01, dcMask), c23), _mm256_or_si256(c45, c67));
    if (_mm256_testz_si256(ac, ac)) {
        const uint64_t v = 0x0101010101010101ULL * DcOnlySample(Dequant(block[0], quant[0]));
        for (int r = 0; r < 8; ++r) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + int64_t{r} * step),
                             _mm_cvtsi64_si128(static_cast<int64_t>(v)));
        }
        return;
    }
    const __m256i x01 = _mm256_mullo_epi16(c01, _mm256_loadu_si256(qb));
    const __m256i x23 = _mm256_mullo_epi16(c23, _mm256_loadu_si256(qb + 1));
    const __m256i x45 = _mm256_mullo_epi16(c45, _mm256_loadu_si256(qb + 2));
    const __m256i x67 = _mm256_mullo_epi16(c67, _mm256_loadu_si256(qb + 3));

    // Pass 1 on the columns: lane i of every register is column i. Spreading a row's two 64-bit
    // halves over the two 128-bit lanes lets the in-lane interleave pair rows column by column.
    const __m256i round1 = _mm256_set1_epi32(1 << (kPass1Shift - 1));
    const Out8 p1 = Idct8(
        _mm256_unpacklo_epi16(LowRow(x01), LowRow(x45)), _mm256_unpacklo_epi16(LowRow(x23), LowRow(x67)),
        _mm256_unpacklo_epi16(HighRow(x01), HighRow(x23)), _mm256_unpacklo_epi16(HighRow(x45), HighRow(x67)), round1);
    // Rows of 16-bit pass-1 results, two a register: [row 0 | row 1], ...
    const __m256i r01 = _mm256_permute4x64_epi64(Pack<kPass1Shift>(p1.o0, p1.o1), 0xD8);
    const __m256i r23 = _mm256_permute4x64_epi64(Pack<kPass1Shift>(p1.o2, p1.o3), 0xD8);
    const __m256i r45 = _mm256_permute4x64_epi64(Pack<kPass1Shift>(p1.o4, p1.o5), 0xD8);
    const __m256i r67 = _mm256_permute4x64_epi64(Pack<kPass1Shift>(p1.o6, p1.o7), 0xD8);

    // Pass 2 on the rows: reorder each row to the pairs (c0,c4) (c2,c6) (c1,c3) (c5,c7), then
    // transpose the 32-bit pairs so that lane i holds row i of the order 0 2 4 6 1 3 5 7.
    const __m256i order = _mm256_setr_epi8(0, 1, 8, 9, 4, 5, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15, 0, 1, 8, 9, 4, 5, 12,
                                           13, 2, 3, 6, 7, 10, 11, 14, 15);
    const __m256i s01 = _mm256_shuffle_epi8(r01, order);
    const __m256i s23 = _mm256_shuffle_epi8(r23, order);
    const __m256i s45 = _mm256_shuffle_epi8(r45, order);
    const __m256i s67 = _mm256_shuffle_epi8(r67, order);
    const __m256i a = _mm256_unpacklo_epi32(s01, s23);
    const __m256i b = _mm256_unpackhi_epi32(s01, s23);
    const __m256i c = _mm256_unpacklo_epi32(s45, s67);
    const __m256i d = _mm256_unpackhi_epi32(s45, s67);
    const __m256i round2 = _mm256_set1_epi32(1 << (kPass2Shift - 1));
    const Out8 p2 = Idct8(_mm256_unpacklo_epi64(a, c), _mm256_unpackhi_epi64(a, c), _mm256_unpacklo_epi64(b, d),
                          _mm256_unpackhi_epi64(b, d), round2);

    // p2.oK holds output column K; bytes per lane: columns 0-3 (v) or 4-7 (w), each for rows 0 2 4 6
    // (low lane) or 1 3 5 7 (high lane).
    const __m256i bias = _mm256_set1_epi16(128);
    const __m256i v = _mm256_packus_epi16(_mm256_add_epi16(Pack<kPass2Shift>(p2.o0, p2.o1), bias),
                                          _mm256_add_epi16(Pack<kPass2Shift>(p2.o2, p2.o3), bias));
    const __m256i w = _mm256_packus_epi16(_mm256_add_epi16(Pack<kPass2Shift>(p2.o4, p2.o5), bias),
                                          _mm256_add_epi16(Pack<kPass2Shift>(p2.o6, p2.o7), bias));
    // Column-major 4x4 bytes to row-major, then join the two column halves of each row.
    const __m256i toRows = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0, 4, 8, 12, 1, 5, 9,
                                            13, 2, 6, 10, 14, 3, 7, 11, 15);
    const __m256i vr = _mm256_shuffle_epi8(v, toRows);
    const __m256i wr = _mm256_shuffle_epi8(w, toRows);
    const __m256i lo = _mm256_unpacklo_epi32(vr, wr); // rows 0, 2 | rows 1, 3
    const __m256i hi = _mm256_unpackhi_epi32(vr, wr); // rows 4, 6 | rows 5, 7
    const auto store = [dst, step](int r, __m128i row) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + int64_t{r} * step), row);
    };
    const __m128i lo0 = _mm256_castsi256_si128(lo);
    const __m128i lo1 = _mm256_extracti128_si256(lo, 1);
    const __m128i hi0 = _mm256_castsi256_si128(hi);
    const __m128i hi1 = _mm256_extracti128_si256(hi, 1);
    store(0, lo0);
    store(2, _mm_unpackhi_epi64(lo0, lo0));
    store(1, lo1);
    store(3, _mm_unpackhi_epi64(lo1, lo1));
    store(4, hi0);
    store(6, _mm_unpackhi_epi64(hi0, hi0));
    store(5, hi1);
    store(7, _mm_unpackhi_epi64(hi1, hi1));
}

} // namespace ipp_jpeg

#endif
