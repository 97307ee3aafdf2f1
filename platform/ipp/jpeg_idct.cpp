// Dequantisation and the accurate integer inverse DCT (Loeffler-Ligtenberg-Moschytz with 13-bit
// constants and 2 extra bits between the passes). The arithmetic is defined for every input:
// dequantised values wrap to 16 bits, each pass is computed modulo 2^32, the first pass's outputs
// saturate to 16 bits and the final samples to 0..255. The scalar and vector paths give identical results.

#include <algorithm>

#include "platform/ipp/ipp_jpeg.h"
#include "platform/ipp/jpeg_huffman_internal.h"
#include "platform/ipp/jpeg_idct_internal.h"
#include "platform/ipp/jpeg_simd_internal.h"

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace {

using namespace ipp_jpeg::idct;

// Multiplies modulo 2^32 in unsigned arithmetic, so overflow wraps instead of being undefined. A
// negative constant converts to its two's-complement bit pattern, so the product matches the
// signed product modulo 2^32.
uint32_t M(uint32_t a, int32_t c) { return a * static_cast<uint32_t>(c); }

// One 8-point transform modulo 2^32 on sign-extended inputs x[0..7] with stride.
void Idct1D(const uint32_t* x, uint32_t* out)
{
    // Even part. z1 = (x2 + x6) * C0541 is shared: e2 subtracts x6 * C1847 from it and e3 adds x2
    // * C0765.
    const uint32_t z1 = M(x[2] + x[6], C0541);
    const uint32_t e2 = z1 - M(x[6], C1847);
    const uint32_t e3 = z1 + M(x[2], C0765);
    // Shifting by kConstBits puts x0 ± x4 on the same 2^13 scale as the multiplied terms. The
    // unsigned shift wraps on large inputs.
    const uint32_t e0 = (x[0] + x[4]) << kConstBits;
    const uint32_t e1 = (x[0] - x[4]) << kConstBits;
    const uint32_t t10 = e0 + e3;
    const uint32_t t13 = e0 - e3;
    const uint32_t t11 = e1 + e2;
    const uint32_t t12 = e1 - e2;

    // Odd part, with the inputs in reverse order: o0 takes x7 and o3 takes x1.
    uint32_t o0 = x[7];
    uint32_t o1 = x[5];
    uint32_t o2 = x[3];
    uint32_t o3 = x[1];
    uint32_t q1 = o0 + o3;
    uint32_t q2 = o1 + o2;
    uint32_t q3 = o0 + o2;
    uint32_t q4 = o1 + o3;
    // q5 is shared by q3 and q4. Because the arithmetic is a ring modulo 2^32, expanding it as the
    // vector paths do gives the same sums.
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

    // Butterfly: outputs k and 7 - k take the same even term plus or minus the same odd term.
    out[0] = t10 + o3;
    out[7] = t10 - o3;
    out[1] = t11 + o2;
    out[6] = t11 - o2;
    out[2] = t12 + o1;
    out[5] = t12 - o1;
    out[3] = t13 + o0;
    out[4] = t13 - o0;
}

// A negative int32 becomes its value modulo 2^32, so the unsigned transform agrees with signed
// arithmetic modulo 2^32.
uint32_t SignExtend(int32_t v) { return static_cast<uint32_t>(v); }

// Rounding shift: it adds half a step, reinterprets the result as signed and shifts
// arithmetically. With shift 11, 3072 + 1024 = 4096 gives 2.
int32_t Descale(uint32_t v, int shift) { return static_cast<int32_t>(v + (1u << (shift - 1))) >> shift; }

int16_t Saturate16(int32_t v) { return static_cast<int16_t>(std::clamp<int32_t>(v, -32768, 32767)); }

} // namespace

namespace ipp_jpeg {

// Runs a column pass into the 16-bit workspace ws, then a row pass from ws into dst.
void DequantIdct8x8Scalar(const int16_t* block, uint8_t* dst, int32_t step, const uint16_t* quant)
{
    int16_t ws[64];
    for (int c = 0; c < 8; ++c) {
        uint32_t x[8];
        // ac ORs rows 1..7 of the column. If it is zero, Idct1D would give x0 << 13 at every
        // output (e0 = e1 = x0 << 13, all other terms 0), so the column is filled directly. For
        // example, x0 = 100 gives (819200 + 1024) >> 11 = 400.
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
    // Row pass on the saturated pass-1 values. kPass2Shift removes the 13 constant bits, the 2
    // extra bits and 3 more, then 128 is added and the result is clamped to 0..255.
    for (int r = 0; r < 8; ++r) {
        uint32_t x[8];
        for (int c = 0; c < 8; ++c) {
            x[c] = SignExtend(ws[8 * r + c]);
        }
        uint32_t out[8];
        Idct1D(x, out);
        // The row offset is computed in 64 bits, so r * step cannot overflow int32.
        uint8_t* d = dst + int64_t{r} * step;
        for (int c = 0; c < 8; ++c) {
            d[c] = static_cast<uint8_t>(std::clamp<int32_t>(Descale(out[c], kPass2Shift) + 128, 0, 255));
        }
    }
}

#if defined(__x86_64__)

namespace {

#define IPP_INLINE inline __attribute__((always_inline))

// Broadcasts the (a, b) pair to all four lanes. With _mm_madd_epi16, each lane then computes lo *
// a + hi * b for its interleaved input pair.
IPP_INLINE __m128i Pair(int32_t a, int32_t b) { return _mm_set1_epi32(PairBits(a, b)); }

// Eight registers of eight 16-bit values. In Idct8, rK holds input K of eight transforms.
struct Rows {
    __m128i r0, r1, r2, r3, r4, r5, r6, r7;
};

// Four of the eight transforms (one 64-bit half of every input register, interleaved in pairs); the
// 32-bit results before descaling.
struct Half {
    __m128i o0, o1, o2, o3, o4, o5, o6, o7;
};

// Each madd forms a two-term combination of an interleaved pair, so every factor must fit in 16
// bits. For example, C0541 - C1847 = 4433 - 15137 = -10704, which matches the scalar e2 = z1 - x6
// * C1847.
IPP_INLINE Half Idct8Half(__m128i p04, __m128i p26, __m128i p13, __m128i p57, __m128i round)
{
    // Odd part as linear combinations of (x1, x3) and (x5, x7): b0 is the x7 term .. b3 the x1 term.
    const __m128i e0 = _mm_add_epi32(_mm_madd_epi16(p04, Pair(1 << kConstBits, 1 << kConstBits)), round);
    // round enters only through e0 and e1. Every output descends from exactly one of them, so each
    // gets the rounding once and the final step is a plain arithmetic shift.
    const __m128i e1 = _mm_add_epi32(_mm_madd_epi16(p04, Pair(1 << kConstBits, -(1 << kConstBits))), round);
    const __m128i e2 = _mm_madd_epi16(p26, Pair(C0541, C0541 - C1847));
    const __m128i e3 = _mm_madd_epi16(p26, Pair(C0541 + C0765, C0541));
    const __m128i t10 = _mm_add_epi32(e0, e3);
    const __m128i t13 = _mm_sub_epi32(e0, e3);
    const __m128i t11 = _mm_add_epi32(e1, e2);
    const __m128i t12 = _mm_sub_epi32(e1, e2);
    const __m128i b0 = _mm_add_epi32(_mm_madd_epi16(p13, Pair(C1175 - C0899, C1175 - C1961)),
                                     _mm_madd_epi16(p57, Pair(C1175, C0298 - C0899 - C1961 + C1175)));
    const __m128i b1 = _mm_add_epi32(_mm_madd_epi16(p13, Pair(C1175 - C0390, C1175 - C2562)),
                                     _mm_madd_epi16(p57, Pair(C2053 - C2562 - C0390 + C1175, C1175)));
    const __m128i b2 = _mm_add_epi32(_mm_madd_epi16(p13, Pair(C1175, C3072 - C2562 - C1961 + C1175)),
                                     _mm_madd_epi16(p57, Pair(C1175 - C2562, C1175 - C1961)));
    const __m128i b3 = _mm_add_epi32(_mm_madd_epi16(p13, Pair(C1501 - C0899 - C0390 + C1175, C1175)),
                                     _mm_madd_epi16(p57, Pair(C1175 - C0390, C1175 - C0899)));
    // Same output order as the scalar butterfly: o0 = t10 + b3 through o7 = t10 - b3.
    return {_mm_add_epi32(t10, b3), _mm_add_epi32(t11, b2), _mm_add_epi32(t12, b1), _mm_add_epi32(t13, b0),
            _mm_sub_epi32(t13, b0), _mm_sub_epi32(t12, b1), _mm_sub_epi32(t11, b2), _mm_sub_epi32(t10, b3)};
}

// The 8-point transform of the eight lanes of x (x.rK holds input K of each), descaled by Shift and
// packed to 16 bits with saturation.
template <int Shift>
IPP_INLINE Rows Idct8(const Rows& x)
{
    // Half a step at Shift. It is folded into e0 and e1 rather than added after the sums.
    const __m128i round = _mm_set1_epi32(1 << (Shift - 1));
    // The low unpacks interleave input pairs for lanes 0-3 and the high unpacks for lanes 4-7, so
    // lo and hi each hold four of the eight transforms.
    const Half lo = Idct8Half(_mm_unpacklo_epi16(x.r0, x.r4), _mm_unpacklo_epi16(x.r2, x.r6),
                              _mm_unpacklo_epi16(x.r1, x.r3), _mm_unpacklo_epi16(x.r5, x.r7), round);
    const Half hi = Idct8Half(_mm_unpackhi_epi16(x.r0, x.r4), _mm_unpackhi_epi16(x.r2, x.r6),
                              _mm_unpackhi_epi16(x.r1, x.r3), _mm_unpackhi_epi16(x.r5, x.r7), round);
    // An arithmetic shift and a saturating pack equal Saturate16(Descale(...)) per lane. Putting
    // lo first keeps lanes 0-7 in order.
    auto pack = [](__m128i a, __m128i b) {
        return _mm_packs_epi32(_mm_srai_epi32(a, Shift), _mm_srai_epi32(b, Shift));
    };
    return {pack(lo.o0, hi.o0), pack(lo.o1, hi.o1), pack(lo.o2, hi.o2), pack(lo.o3, hi.o3),
            pack(lo.o4, hi.o4), pack(lo.o5, hi.o5), pack(lo.o6, hi.o6), pack(lo.o7, hi.o7)};
}

// 8x8 transpose of 16-bit values in three unpack stages (16-, 32- and 64-bit), so output rK is
// column K of the input.
IPP_INLINE Rows Transpose(const Rows& r)
{
    const __m128i a0 = _mm_unpacklo_epi16(r.r0, r.r1);
    const __m128i a1 = _mm_unpackhi_epi16(r.r0, r.r1);
    const __m128i a2 = _mm_unpacklo_epi16(r.r2, r.r3);
    const __m128i a3 = _mm_unpackhi_epi16(r.r2, r.r3);
    const __m128i a4 = _mm_unpacklo_epi16(r.r4, r.r5);
    const __m128i a5 = _mm_unpackhi_epi16(r.r4, r.r5);
    const __m128i a6 = _mm_unpacklo_epi16(r.r6, r.r7);
    const __m128i a7 = _mm_unpackhi_epi16(r.r6, r.r7);
    const __m128i b0 = _mm_unpacklo_epi32(a0, a2);
    const __m128i b1 = _mm_unpackhi_epi32(a0, a2);
    const __m128i b2 = _mm_unpacklo_epi32(a1, a3);
    const __m128i b3 = _mm_unpackhi_epi32(a1, a3);
    const __m128i b4 = _mm_unpacklo_epi32(a4, a6);
    const __m128i b5 = _mm_unpackhi_epi32(a4, a6);
    const __m128i b6 = _mm_unpacklo_epi32(a5, a7);
    const __m128i b7 = _mm_unpackhi_epi32(a5, a7);
    return {_mm_unpacklo_epi64(b0, b4), _mm_unpackhi_epi64(b0, b4), _mm_unpacklo_epi64(b1, b5),
            _mm_unpackhi_epi64(b1, b5), _mm_unpacklo_epi64(b2, b6), _mm_unpackhi_epi64(b2, b6),
            _mm_unpacklo_epi64(b3, b7), _mm_unpackhi_epi64(b3, b7)};
}

// Unaligned 16-byte load of row r, eight 16-bit values. It is used for both coefficients and
// quantisers.
IPP_INLINE __m128i LoadRow(const void* p, int r)
{
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(static_cast<const uint8_t*>(p) + 16 * r));
}

// packus saturates each 16-bit value to 0..255, which gives the final clamp. The low eight bytes
// are row a at dst and the high eight are row b at dst + step.
IPP_INLINE void StoreRows(uint8_t* dst, int32_t step, __m128i a, __m128i b)
{
    const __m128i packed = _mm_packus_epi16(a, b);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), packed);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + step), _mm_unpackhi_epi64(packed, packed));
}

} // namespace

void DequantIdct8x8Sse2(const int16_t* block, uint8_t* dst, int32_t step, const uint16_t* quant)
{
    const __m128i c0 = LoadRow(block, 0);
    const __m128i c1 = LoadRow(block, 1);
    const __m128i c2 = LoadRow(block, 2);
    const __m128i c3 = LoadRow(block, 3);
    const __m128i c4 = LoadRow(block, 4);
    const __m128i c5 = LoadRow(block, 5);
    const __m128i c6 = LoadRow(block, 6);
    const __m128i c7 = LoadRow(block, 7);
    // Shifting c0 right by two bytes drops the DC coefficient, and ORing in all other rows leaves
    // ac zero only when every raw AC coefficient is zero.
    const __m128i ac = _mm_or_si128(_mm_or_si128(_mm_or_si128(_mm_srli_si128(c0, 2), c1), _mm_or_si128(c2, c3)),
                                    _mm_or_si128(_mm_or_si128(c4, c5), _mm_or_si128(c6, c7)));
    // All 16 bytes compare equal to zero. DcOnlySample gives what the full path would: d = 100
    // gives pass1 400, then (400 + 16) >> 5 = 13, then 141.
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(ac, _mm_setzero_si128())) == 0xFFFF) {
        // Only the DC coefficient: every sample has the same value.
        const __m128i row = _mm_set1_epi8(static_cast<char>(DcOnlySample(Dequant(block[0], quant[0]))));
        for (int r = 0; r < 8; ++r) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + int64_t{r} * step), row);
        }
        return;
    }
    // The low 16 bits of each product equal Dequant's wrapped result.
    const Rows x{_mm_mullo_epi16(c0, LoadRow(quant, 0)), _mm_mullo_epi16(c1, LoadRow(quant, 1)),
                 _mm_mullo_epi16(c2, LoadRow(quant, 2)), _mm_mullo_epi16(c3, LoadRow(quant, 3)),
                 _mm_mullo_epi16(c4, LoadRow(quant, 4)), _mm_mullo_epi16(c5, LoadRow(quant, 5)),
                 _mm_mullo_epi16(c6, LoadRow(quant, 6)), _mm_mullo_epi16(c7, LoadRow(quant, 7))};
    // Lane i is column i, so pass 1 transforms all eight columns at once. The transpose makes rK
    // hold input K of each row for pass 2.
    const Rows pass1 = Transpose(Idct8<kPass1Shift>(x));
    Rows out = Idct8<kPass2Shift>(pass1);
    // The bias is added before the saturating pack in StoreRows. The second transpose turns lanes
    // back into columns of each output row.
    const __m128i bias = _mm_set1_epi16(128);
    out = Transpose({_mm_add_epi16(out.r0, bias), _mm_add_epi16(out.r1, bias), _mm_add_epi16(out.r2, bias),
                     _mm_add_epi16(out.r3, bias), _mm_add_epi16(out.r4, bias), _mm_add_epi16(out.r5, bias),
                     _mm_add_epi16(out.r6, bias), _mm_add_epi16(out.r7, bias)});
    StoreRows(dst, step, out.r0, out.r1);
    StoreRows(dst + 2 * int64_t{step}, step, out.r2, out.r3);
    StoreRows(dst + 4 * int64_t{step}, step, out.r4, out.r5);
    StoreRows(dst + 6 * int64_t{step}, step, out.r6, out.r7);
}

#endif

} // namespace ipp_jpeg

namespace {

using DequantIdctFn = void (*)(const int16_t*, uint8_t*, int32_t, const uint16_t*);

// The variant for this processor, chosen on first use.
DequantIdctFn DequantIdct()
{
#if defined(__x86_64__)
    // The function-local static is initialised once, on the first call, from the processor check.
    static const DequantIdctFn fn = ipp_jpeg::HasAvx2() ? ipp_jpeg::DequantIdct8x8Avx2 : ipp_jpeg::DequantIdct8x8Sse2;
#else
    static const DequantIdctFn fn = ipp_jpeg::DequantIdct8x8Scalar;
#endif
    return fn;
}

// The table in natural order from 64 raw values (8- or 16-bit) in zig-zag order.
template <typename Raw>
IppStatus QuantInvTableInit(const Raw* pRaw, uint16_t* pQuantInv)
{
    // Only null pointers are rejected. Both tables must hold 64 entries.
    if (pRaw == nullptr || pQuantInv == nullptr) {
        return ippStsNullPtrErr;
    }
    for (int k = 0; k < 64; ++k) {
        // Entry k of the zig-zag input lands at its natural row-major position; 8-bit values are
        // widened to 16 bits.
        pQuantInv[ipp_jpeg::kZigzagToNatural[k]] = pRaw[k];
    }
    return ippStsNoErr;
}

} // namespace

IppStatus ippJpegQuantInvTableInit(const uint8_t* pRaw, uint16_t* pQuantInv)
{
    return QuantInvTableInit(pRaw, pQuantInv);
}

IppStatus ippJpegQuantInvTableInit16(const uint16_t* pRaw, uint16_t* pQuantInv)
{
    return QuantInvTableInit(pRaw, pQuantInv);
}

IppStatus ippJpegDequantIdct8x8(const int16_t* pBlock, uint8_t* pDst, int32_t dstStep, const uint16_t* pQuantInv)
{
    // Only null pointers are checked. dstStep is used as given, and the block and quantiser table
    // are read as 64 values in natural order.
    if (pBlock == nullptr || pDst == nullptr || pQuantInv == nullptr) {
        return ippStsNullPtrErr;
    }
    DequantIdct()(pBlock, pDst, dstStep, pQuantInv);
    return ippStsNoErr;
}
