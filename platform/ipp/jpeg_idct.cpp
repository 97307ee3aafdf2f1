// Dequantisation and the accurate integer inverse DCT (Loeffler-Ligtenberg-Moschytz with 13-bit
// constants and 2 extra bits between the passes). The arithmetic is defined for every input:
// dequantised values wrap to 16 bits, each pass is computed modulo 2^32, the first pass's outputs
// saturate to 16 bits and the final samples to 0..255. The scalar and vector paths give identical results.

#include <algorithm>

#include "platform/ipp/ipp_jpeg.h"
#include "platform/ipp/jpeg_huffman_internal.h"
#include "platform/ipp/jpeg_simd_internal.h"

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace {

constexpr int kConstBits = 13;
constexpr int kPass1Bits = 2;
constexpr int kPass1Shift = kConstBits - kPass1Bits;
constexpr int kPass2Shift = kConstBits + kPass1Bits + 3;

constexpr int32_t C0298 = 2446;
constexpr int32_t C0390 = 3196;
constexpr int32_t C0541 = 4433;
constexpr int32_t C0765 = 6270;
constexpr int32_t C0899 = 7373;
constexpr int32_t C1175 = 9633;
constexpr int32_t C1501 = 12299;
constexpr int32_t C1847 = 15137;
constexpr int32_t C1961 = 16069;
constexpr int32_t C2053 = 16819;
constexpr int32_t C2562 = 20995;
constexpr int32_t C3072 = 25172;

uint32_t M(uint32_t a, int32_t c) { return a * static_cast<uint32_t>(c); }

// One 8-point transform modulo 2^32 on sign-extended inputs x[0..7] with stride.
void Idct1D(const uint32_t* x, uint32_t* out)
{
    const uint32_t z1 = M(x[2] + x[6], C0541);
    const uint32_t e2 = z1 - M(x[6], C1847);
    const uint32_t e3 = z1 + M(x[2], C0765);
    const uint32_t e0 = (x[0] + x[4]) << kConstBits;
    const uint32_t e1 = (x[0] - x[4]) << kConstBits;
    const uint32_t t10 = e0 + e3;
    const uint32_t t13 = e0 - e3;
    const uint32_t t11 = e1 + e2;
    const uint32_t t12 = e1 - e2;

    uint32_t o0 = x[7];
    uint32_t o1 = x[5];
    uint32_t o2 = x[3];
    uint32_t o3 = x[1];
    uint32_t q1 = o0 + o3;
    uint32_t q2 = o1 + o2;
    uint32_t q3 = o0 + o2;
    uint32_t q4 = o1 + o3;
    const uint32_t q5 = M(q3 + q4, C1175);
    o0 = M(o0, C0298);
    o1 = M(o1, C2053);
    o2 = M(o2, C3072);
    o3 = M(o3, C1501);
    q1 = M(q1, -C0899);
    q2 = M(q2, -C2562);
    q3 = M(q3, -C1961) + q5;
    q4 = M(q4, -C0390) + q5;
    o0 += q1 + q3;
    o1 += q2 + q4;
    o2 += q2 + q3;
    o3 += q1 + q4;

    out[0] = t10 + o3;
    out[7] = t10 - o3;
    out[1] = t11 + o2;
    out[6] = t11 - o2;
    out[2] = t12 + o1;
    out[5] = t12 - o1;
    out[3] = t13 + o0;
    out[4] = t13 - o0;
}

uint32_t SignExtend(int32_t v) { return static_cast<uint32_t>(v); }

int32_t Descale(uint32_t v, int shift) { return static_cast<int32_t>(v + (1u << (shift - 1))) >> shift; }

int16_t Saturate16(int32_t v) { return static_cast<int16_t>(std::clamp<int32_t>(v, -32768, 32767)); }

int16_t Dequant(int16_t coef, uint16_t q)
{
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(coef) * q));
}

} // namespace

namespace ipp_jpeg {

void DequantIdct8x8Scalar(const int16_t* block, uint8_t* dst, int32_t step, const uint16_t* quant)
{
    int16_t ws[64];
    for (int c = 0; c < 8; ++c) {
        uint32_t x[8];
        uint32_t ac = 0;
        for (int r = 0; r < 8; ++r) {
            x[r] = SignExtend(Dequant(block[8 * r + c], quant[8 * r + c]));
            ac |= r != 0 ? x[r] : 0;
        }
        if (ac == 0) {
            const int16_t v = Saturate16(Descale(x[0] << kConstBits, kPass1Shift));
            for (int r = 0; r < 8; ++r) {
                ws[8 * r + c] = v;
            }
            continue;
        }
        uint32_t out[8];
        Idct1D(x, out);
        for (int r = 0; r < 8; ++r) {
            ws[8 * r + c] = Saturate16(Descale(out[r], kPass1Shift));
        }
    }
    for (int r = 0; r < 8; ++r) {
        uint32_t x[8];
        for (int c = 0; c < 8; ++c) {
            x[c] = SignExtend(ws[8 * r + c]);
        }
        uint32_t out[8];
        Idct1D(x, out);
        uint8_t* d = dst + int64_t{r} * step;
        for (int c = 0; c < 8; ++c) {
            d[c] = static_cast<uint8_t>(std::clamp<int32_t>(Descale(out[c], kPass2Shift) + 128, 0, 255));
        }
    }
}

#if defined(__x86_64__)

namespace {

__m128i Pair(int32_t a, int32_t b)
{
    return _mm_set1_epi32(static_cast<int32_t>((static_cast<uint32_t>(b) << 16) | static_cast<uint16_t>(a)));
}

// The 8-point transform on eight registers of 16-bit lanes (x[k] holds input k of eight independent
// transforms); the 32-bit results are descaled by shift and packed to 16 bits with saturation.
template <int Shift>
void Idct8Sse2(const __m128i* x, __m128i* out)
{
    const __m128i round = _mm_set1_epi32(1 << (Shift - 1));
    const __m128i k04a = Pair(1 << kConstBits, 1 << kConstBits);
    const __m128i k04b = Pair(1 << kConstBits, -(1 << kConstBits));
    const __m128i k26a = Pair(C0541, C0541 - C1847);
    const __m128i k26b = Pair(C0541 + C0765, C0541);
    // Odd part as linear combinations of (x1, x3) and (x5, x7) for o0 (x7 term) .. o3 (x1 term).
    const __m128i k13o0 = Pair(C1175 - C0899, C1175 - C1961);
    const __m128i k57o0 = Pair(C1175, C0298 - C0899 - C1961 + C1175);
    const __m128i k13o1 = Pair(C1175 - C0390, C1175 - C2562);
    const __m128i k57o1 = Pair(C2053 - C2562 - C0390 + C1175, C1175);
    const __m128i k13o2 = Pair(C1175, C3072 - C2562 - C1961 + C1175);
    const __m128i k57o2 = Pair(C1175 - C2562, C1175 - C1961);
    const __m128i k13o3 = Pair(C1501 - C0899 - C0390 + C1175, C1175);
    const __m128i k57o3 = Pair(C1175 - C0390, C1175 - C0899);

    __m128i res[2][8];
    for (int half = 0; half < 2; ++half) {
        const __m128i p04 = half == 0 ? _mm_unpacklo_epi16(x[0], x[4]) : _mm_unpackhi_epi16(x[0], x[4]);
        const __m128i p26 = half == 0 ? _mm_unpacklo_epi16(x[2], x[6]) : _mm_unpackhi_epi16(x[2], x[6]);
        const __m128i p13 = half == 0 ? _mm_unpacklo_epi16(x[1], x[3]) : _mm_unpackhi_epi16(x[1], x[3]);
        const __m128i p57 = half == 0 ? _mm_unpacklo_epi16(x[5], x[7]) : _mm_unpackhi_epi16(x[5], x[7]);
        const __m128i e0 = _mm_add_epi32(_mm_madd_epi16(p04, k04a), round);
        const __m128i e1 = _mm_add_epi32(_mm_madd_epi16(p04, k04b), round);
        const __m128i e2 = _mm_madd_epi16(p26, k26a);
        const __m128i e3 = _mm_madd_epi16(p26, k26b);
        const __m128i t10 = _mm_add_epi32(e0, e3);
        const __m128i t13 = _mm_sub_epi32(e0, e3);
        const __m128i t11 = _mm_add_epi32(e1, e2);
        const __m128i t12 = _mm_sub_epi32(e1, e2);
        const __m128i o0 = _mm_add_epi32(_mm_madd_epi16(p13, k13o0), _mm_madd_epi16(p57, k57o0));
        const __m128i o1 = _mm_add_epi32(_mm_madd_epi16(p13, k13o1), _mm_madd_epi16(p57, k57o1));
        const __m128i o2 = _mm_add_epi32(_mm_madd_epi16(p13, k13o2), _mm_madd_epi16(p57, k57o2));
        const __m128i o3 = _mm_add_epi32(_mm_madd_epi16(p13, k13o3), _mm_madd_epi16(p57, k57o3));
        res[half][0] = _mm_srai_epi32(_mm_add_epi32(t10, o3), Shift);
        res[half][7] = _mm_srai_epi32(_mm_sub_epi32(t10, o3), Shift);
        res[half][1] = _mm_srai_epi32(_mm_add_epi32(t11, o2), Shift);
        res[half][6] = _mm_srai_epi32(_mm_sub_epi32(t11, o2), Shift);
        res[half][2] = _mm_srai_epi32(_mm_add_epi32(t12, o1), Shift);
        res[half][5] = _mm_srai_epi32(_mm_sub_epi32(t12, o1), Shift);
        res[half][3] = _mm_srai_epi32(_mm_add_epi32(t13, o0), Shift);
        res[half][4] = _mm_srai_epi32(_mm_sub_epi32(t13, o0), Shift);
    }
    for (int k = 0; k < 8; ++k) {
        out[k] = _mm_packs_epi32(res[0][k], res[1][k]);
    }
}

void Transpose8x8(__m128i* r)
{
    const __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]);
    const __m128i a1 = _mm_unpackhi_epi16(r[0], r[1]);
    const __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]);
    const __m128i a3 = _mm_unpackhi_epi16(r[2], r[3]);
    const __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]);
    const __m128i a5 = _mm_unpackhi_epi16(r[4], r[5]);
    const __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]);
    const __m128i a7 = _mm_unpackhi_epi16(r[6], r[7]);
    const __m128i b0 = _mm_unpacklo_epi32(a0, a2);
    const __m128i b1 = _mm_unpackhi_epi32(a0, a2);
    const __m128i b2 = _mm_unpacklo_epi32(a1, a3);
    const __m128i b3 = _mm_unpackhi_epi32(a1, a3);
    const __m128i b4 = _mm_unpacklo_epi32(a4, a6);
    const __m128i b5 = _mm_unpackhi_epi32(a4, a6);
    const __m128i b6 = _mm_unpacklo_epi32(a5, a7);
    const __m128i b7 = _mm_unpackhi_epi32(a5, a7);
    r[0] = _mm_unpacklo_epi64(b0, b4);
    r[1] = _mm_unpackhi_epi64(b0, b4);
    r[2] = _mm_unpacklo_epi64(b1, b5);
    r[3] = _mm_unpackhi_epi64(b1, b5);
    r[4] = _mm_unpacklo_epi64(b2, b6);
    r[5] = _mm_unpackhi_epi64(b2, b6);
    r[6] = _mm_unpacklo_epi64(b3, b7);
    r[7] = _mm_unpackhi_epi64(b3, b7);
}

} // namespace

void DequantIdct8x8Sse2(const int16_t* block, uint8_t* dst, int32_t step, const uint16_t* quant)
{
    __m128i x[8];
    __m128i acc = _mm_setzero_si128();
    for (int r = 0; r < 8; ++r) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * r));
        const __m128i q = _mm_loadu_si128(reinterpret_cast<const __m128i*>(quant + 8 * r));
        x[r] = _mm_mullo_epi16(c, q);
        acc = _mm_or_si128(acc, r == 0 ? _mm_srli_si128(c, 2) : c);
    }
    const __m128i bias = _mm_set1_epi16(128);
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(acc, _mm_setzero_si128())) == 0xFFFF) {
        // Only the DC coefficient: every sample has the same value.
        const int32_t d = Dequant(block[0], quant[0]);
        const int32_t p1 = std::clamp<int32_t>(d * 4, -32768, 32767);
        const int32_t v = std::clamp<int32_t>(((p1 + 16) >> 5) + 128, 0, 255);
        const __m128i row = _mm_set1_epi8(static_cast<char>(v));
        for (int r = 0; r < 8; ++r) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + int64_t{r} * step), row);
        }
        return;
    }
    __m128i y[8];
    Idct8Sse2<kPass1Shift>(x, y);
    Transpose8x8(y);
    Idct8Sse2<kPass2Shift>(y, x);
    for (int k = 0; k < 8; ++k) {
        x[k] = _mm_add_epi16(x[k], bias);
    }
    Transpose8x8(x);
    for (int r = 0; r < 8; r += 2) {
        const __m128i packed = _mm_packus_epi16(x[r], x[r + 1]);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + int64_t{r} * step), packed);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + int64_t{r + 1} * step), _mm_srli_si128(packed, 8));
    }
}

#endif

} // namespace ipp_jpeg

IppStatus ippJpegQuantInvTableInit(const uint8_t* pRaw, uint16_t* pQuantInv)
{
    if (pRaw == nullptr || pQuantInv == nullptr) {
        return ippStsNullPtrErr;
    }
    for (int k = 0; k < 64; ++k) {
        pQuantInv[ipp_jpeg::kZigzagToNatural[k]] = pRaw[k];
    }
    return ippStsNoErr;
}

IppStatus ippJpegQuantInvTableInit16(const uint16_t* pRaw, uint16_t* pQuantInv)
{
    if (pRaw == nullptr || pQuantInv == nullptr) {
        return ippStsNullPtrErr;
    }
    for (int k = 0; k < 64; ++k) {
        pQuantInv[ipp_jpeg::kZigzagToNatural[k]] = pRaw[k];
    }
    return ippStsNoErr;
}

IppStatus ippJpegDequantIdct8x8(const int16_t* pBlock, uint8_t* pDst, int32_t dstStep, const uint16_t* pQuantInv)
{
    if (pBlock == nullptr || pDst == nullptr || pQuantInv == nullptr) {
        return ippStsNullPtrErr;
    }
#if defined(__x86_64__)
    ipp_jpeg::DequantIdct8x8Sse2(pBlock, pDst, dstStep, pQuantInv);
#else
    ipp_jpeg::DequantIdct8x8Scalar(pBlock, pDst, dstStep, pQuantInv);
#endif
    return ippStsNoErr;
}
