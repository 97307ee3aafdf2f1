#include "platform/umc/color_convert.h"

#include <array>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VORMEL_UMC_X86 1
#endif

namespace UMC {
namespace {

constexpr int32_t kY = 76284;
constexpr int32_t kRCr = 104595;
constexpr int32_t kGCb = 25690;
constexpr int32_t kGCr = 53281;
constexpr int32_t kBCb = 132186;
constexpr int32_t kRound = 32768;

inline uint8_t Clamp(int32_t v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// Pixels [nFrom, nTo) of one row.
void RowScalar(const uint8_t* pY, const uint8_t* pU, const uint8_t* pV, uint8_t* pDst, int32_t nFrom, int32_t nTo)
{
    for (int32_t x = nFrom; x < nTo; ++x) {
        const int32_t y = kY * (pY[x] - 16);
        const int32_t cb = pU[x >> 1] - 128;
        const int32_t cr = pV[x >> 1] - 128;
        uint8_t* p = pDst + 3 * x;
        // Right shifts of negative values are arithmetic in C++20.
        p[0] = Clamp((y + kBCb * cb + kRound) >> 16);
        p[1] = Clamp((y - kGCb * cb - kGCr * cr + kRound) >> 16);
        p[2] = Clamp((y + kRCr * cr + kRound) >> 16);
    }
}

#ifdef VORMEL_UMC_X86

// The vector forms compute the formula exactly, in 32-bit lanes: value = (kY * Y + t) >> 16, where
// t holds the chroma terms, the rounding and the luma offset of one chroma sample (kY * -16 and
// the -128 of each chroma value folded into the constants below). Luma widened to 16 bits puts
// pixels 2k and 2k + 1 into the 32-bit lane k, beside chroma sample k: the even pixel is the low
// half, the odd one the high half. The high halves of the two sums are the two pixels' values,
// exact as 16-bit numbers; a saturating pack to bytes is the clamp.
constexpr int32_t kRBase = kRound - 16 * kY - 128 * kRCr;
constexpr int32_t kGBase = kRound - 16 * kY + 128 * kGCb + 128 * kGCr;
constexpr int32_t kBBase = kRound - 16 * kY - 128 * kBCb;

// Shuffle masks that interleave three channel registers (16 pixels a 128-bit half, in order) into
// 48 bytes of B, G, R: [output chunk of 16 bytes][channel][byte], -128 where another channel goes.
struct InterleaveMasks {
    std::array<std::array<std::array<int8_t, 16>, 3>, 3> mask{};
};

constexpr InterleaveMasks MakeInterleaveMasks()
{
    InterleaveMasks m;
    for (int chunk = 0; chunk < 3; ++chunk) {
        for (int channel = 0; channel < 3; ++channel) {
            for (int j = 0; j < 16; ++j) {
                const int i = 16 * chunk + j;
                m.mask[chunk][channel][j] = static_cast<int8_t>(i % 3 == channel ? i / 3 : -128);
            }
        }
    }
    return m;
}

constexpr InterleaveMasks kMasks = MakeInterleaveMasks();

struct Avx2Constants {
    __m256i vY, vRCr, vGCb, vGCr, vBCb, vRBase, vGBase, vBBase, vLowHalf;
    __m256i masks[3][3];
};

struct Avx2Terms {
    __m256i r[2], g[2], b[2]; // chroma samples 0-7 and 8-15
};

__attribute__((target("avx2"))) inline Avx2Terms TermsAvx2(const Avx2Constants& k, const uint8_t* pU, const uint8_t* pV)
{
    const __m128i cb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pU));
    const __m128i cr = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pV));
    Avx2Terms t;
    for (int i = 0; i < 2; ++i) {
        const __m256i vCb = _mm256_cvtepu8_epi32(i == 0 ? cb : _mm_srli_si128(cb, 8));
        const __m256i vCr = _mm256_cvtepu8_epi32(i == 0 ? cr : _mm_srli_si128(cr, 8));
        t.r[i] = _mm256_add_epi32(_mm256_mullo_epi32(vCr, k.vRCr), k.vRBase);
        t.g[i] = _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(vCb, k.vGCb), _mm256_mullo_epi32(vCr, k.vGCr)),
                                  k.vGBase);
        t.b[i] = _mm256_add_epi32(_mm256_mullo_epi32(vCb, k.vBCb), k.vBBase);
    }
    return t;
}

// 32 values of one channel as bytes, pixels in order: each 128-bit half holds 16 of them.
__attribute__((target("avx2"))) inline __m256i ChannelAvx2(const __m256i (&even)[2], const __m256i (&odd)[2],
                                                           const __m256i (&t)[2])
{
    __m256i half[2];
    for (int i = 0; i < 2; ++i) {
        half[i] = _mm256_blend_epi16(_mm256_srli_epi32(_mm256_add_epi32(even[i], t[i]), 16),
                                     _mm256_add_epi32(odd[i], t[i]), 0xAA);
    }
    return _mm256_permute4x64_epi64(_mm256_packus_epi16(half[0], half[1]), 0xD8);
}

__attribute__((target("avx2"))) inline void Pixels32Avx2(const Avx2Constants& k, const uint8_t* pY, const Avx2Terms& t,
                                                         uint8_t* pDst)
{
    const __m256i luma = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pY));
    __m256i even[2], odd[2];
    for (int i = 0; i < 2; ++i) {
        const __m256i pairs = _mm256_cvtepu8_epi16(i == 0 ? _mm256_castsi256_si128(luma)
                                                          : _mm256_extracti128_si256(luma, 1));
        even[i] = _mm256_mullo_epi32(_mm256_and_si256(pairs, k.vLowHalf), k.vY);
        odd[i] = _mm256_mullo_epi32(_mm256_srli_epi32(pairs, 16), k.vY);
    }
    const __m256i blue = ChannelAvx2(even, odd, t.b);
    const __m256i green = ChannelAvx2(even, odd, t.g);
    const __m256i red = ChannelAvx2(even, odd, t.r);
    for (int chunk = 0; chunk < 3; ++chunk) {
        const __m256i out = _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(blue, k.masks[chunk][0]),
                                                            _mm256_shuffle_epi8(green, k.masks[chunk][1])),
                                            _mm256_shuffle_epi8(red, k.masks[chunk][2]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pDst + 16 * chunk), _mm256_castsi256_si128(out));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pDst + 48 + 16 * chunk), _mm256_extracti128_si256(out, 1));
    }
}

// Two rows sharing one chroma row (pY1 null for a last single row), pixels [x, ...) in steps of
// 32; returns where it stopped.
__attribute__((target("avx2"))) int32_t RowPairAvx2(const uint8_t* pY0, const uint8_t* pY1, const uint8_t* pU,
                                                    const uint8_t* pV, uint8_t* pDst0, uint8_t* pDst1, int32_t x,
                                                    int32_t nWidth)
{
    Avx2Constants k;
    k.vY = _mm256_set1_epi32(kY);
    k.vRCr = _mm256_set1_epi32(kRCr);
    k.vGCb = _mm256_set1_epi32(-kGCb);
    k.vGCr = _mm256_set1_epi32(-kGCr);
    k.vBCb = _mm256_set1_epi32(kBCb);
    k.vRBase = _mm256_set1_epi32(kRBase);
    k.vGBase = _mm256_set1_epi32(kGBase);
    k.vBBase = _mm256_set1_epi32(kBBase);
    k.vLowHalf = _mm256_set1_epi32(0xFFFF);
    for (size_t chunk = 0; chunk < 3; ++chunk) {
        for (size_t channel = 0; channel < 3; ++channel) {
            k.masks[chunk][channel] = _mm256_broadcastsi128_si256(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(kMasks.mask[chunk][channel].data())));
        }
    }
    for (; x + 32 <= nWidth; x += 32) {
        const Avx2Terms t = TermsAvx2(k, pU + x / 2, pV + x / 2);
        Pixels32Avx2(k, pY0 + x, t, pDst0 + 3 * x);
        if (pY1)
            Pixels32Avx2(k, pY1 + x, t, pDst1 + 3 * x);
    }
    return x;
}

// The AVX-512 form does 64 pixels at a time the same way. Its packs leave each channel's bytes in
// the order below (per 128-bit quarter: 8 pixels of the first register, 8 of the second); the
// byte permutes that interleave the channels take them from there.
constexpr int PackedPixel512(int nByte)
{
    const int quarter = nByte / 16;
    const int j = nByte % 16;
    return j < 8 ? 8 * quarter + j : 32 + 8 * quarter + (j - 8);
}

// For each 64-byte output register: where each byte comes from in the blue and green registers
// (index into their 128 bytes), where it comes from in the red one, and which bytes are red.
struct Interleave512 {
    std::array<std::array<uint8_t, 64>, 3> blueGreen{};
    std::array<std::array<uint8_t, 64>, 3> red{};
    std::array<uint64_t, 3> redBytes{};
};

constexpr Interleave512 MakeInterleave512()
{
    int position[64] = {};
    for (int nByte = 0; nByte < 64; ++nByte)
        position[PackedPixel512(nByte)] = nByte;
    Interleave512 m;
    for (int out = 0; out < 3; ++out) {
        for (int i = 0; i < 64; ++i) {
            const int nGlobal = 64 * out + i;
            const int nSource = position[nGlobal / 3];
            switch (nGlobal % 3) {
            case 0:
                m.blueGreen[out][i] = static_cast<uint8_t>(nSource);
                break;
            case 1:
                m.blueGreen[out][i] = static_cast<uint8_t>(64 + nSource);
                break;
            default:
                m.red[out][i] = static_cast<uint8_t>(nSource);
                m.redBytes[out] |= uint64_t{1} << i;
                break;
            }
        }
    }
    return m;
}

constexpr Interleave512 kInterleave512 = MakeInterleave512();

#define VORMEL_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi")))

// GCC 12's AVX-512 intrinsics pass a deliberately undefined register to the builtins, which its
// own uninitialised-use check then reports wherever they are inlined.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

struct Avx512Constants {
    __m512i vY, vRCr, vGCb, vGCr, vBCb, vRBase, vGBase, vBBase, vLowHalf;
    __m512i blueGreen[3], red[3];
};

struct Avx512Terms {
    __m512i r[2], g[2], b[2]; // chroma samples 0-15 and 16-31
};

VORMEL_AVX512 inline Avx512Terms TermsAvx512(const Avx512Constants& k, const uint8_t* pU, const uint8_t* pV)
{
    const __m256i cb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pU));
    const __m256i cr = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pV));
    Avx512Terms t;
    for (int i = 0; i < 2; ++i) {
        const __m512i vCb = _mm512_cvtepu8_epi32(i == 0 ? _mm256_castsi256_si128(cb) : _mm256_extracti128_si256(cb, 1));
        const __m512i vCr = _mm512_cvtepu8_epi32(i == 0 ? _mm256_castsi256_si128(cr) : _mm256_extracti128_si256(cr, 1));
        t.r[i] = _mm512_add_epi32(_mm512_mullo_epi32(vCr, k.vRCr), k.vRBase);
        t.g[i] = _mm512_add_epi32(_mm512_add_epi32(_mm512_mullo_epi32(vCb, k.vGCb), _mm512_mullo_epi32(vCr, k.vGCr)),
                                  k.vGBase);
        t.b[i] = _mm512_add_epi32(_mm512_mullo_epi32(vCb, k.vBCb), k.vBBase);
    }
    return t;
}

VORMEL_AVX512 inline __m512i ChannelAvx512(const __m512i (&even)[2], const __m512i (&odd)[2], const __m512i (&t)[2])
{
    __m512i half[2];
    for (int i = 0; i < 2; ++i) {
        half[i] = _mm512_mask_blend_epi16(0xAAAAAAAAu, _mm512_srli_epi32(_mm512_add_epi32(even[i], t[i]), 16),
                                          _mm512_add_epi32(odd[i], t[i]));
    }
    return _mm512_packus_epi16(half[0], half[1]);
}

VORMEL_AVX512 inline void Pixels64Avx512(const Avx512Constants& k, const uint8_t* pY, const Avx512Terms& t,
                                         uint8_t* pDst)
{
    const __m512i pairs[2] = {_mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(pY))),
                              _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(pY + 32)))};
    __m512i even[2], odd[2];
    for (int i = 0; i < 2; ++i) {
        even[i] = _mm512_mullo_epi32(_mm512_and_si512(pairs[i], k.vLowHalf), k.vY);
        odd[i] = _mm512_mullo_epi32(_mm512_srli_epi32(pairs[i], 16), k.vY);
    }
    const __m512i blue = ChannelAvx512(even, odd, t.b);
    const __m512i green = ChannelAvx512(even, odd, t.g);
    const __m512i red = ChannelAvx512(even, odd, t.r);
    for (int out = 0; out < 3; ++out) {
        const __m512i blueGreen = _mm512_permutex2var_epi8(blue, k.blueGreen[out], green);
        const __m512i all = _mm512_mask_permutexvar_epi8(blueGreen, kInterleave512.redBytes[out], k.red[out], red);
        _mm512_storeu_si512(pDst + 64 * out, all);
    }
}

VORMEL_AVX512 int32_t RowPairAvx512(const uint8_t* pY0, const uint8_t* pY1, const uint8_t* pU, const uint8_t* pV,
                                    uint8_t* pDst0, uint8_t* pDst1, int32_t x, int32_t nWidth)
{
    Avx512Constants k;
    k.vY = _mm512_set1_epi32(kY);
    k.vRCr = _mm512_set1_epi32(kRCr);
    k.vGCb = _mm512_set1_epi32(-kGCb);
    k.vGCr = _mm512_set1_epi32(-kGCr);
    k.vBCb = _mm512_set1_epi32(kBCb);
    k.vRBase = _mm512_set1_epi32(kRBase);
    k.vGBase = _mm512_set1_epi32(kGBase);
    k.vBBase = _mm512_set1_epi32(kBBase);
    k.vLowHalf = _mm512_set1_epi32(0xFFFF);
    for (size_t out = 0; out < 3; ++out) {
        k.blueGreen[out] = _mm512_loadu_si512(kInterleave512.blueGreen[out].data());
        k.red[out] = _mm512_loadu_si512(kInterleave512.red[out].data());
    }
    for (; x + 64 <= nWidth; x += 64) {
        const Avx512Terms t = TermsAvx512(k, pU + x / 2, pV + x / 2);
        Pixels64Avx512(k, pY0 + x, t, pDst0 + 3 * x);
        if (pY1)
            Pixels64Avx512(k, pY1 + x, t, pDst1 + 3 * x);
    }
    return x;
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#endif

} // namespace

bool ColorConvertSupports(ColorConvertPath path)
{
#ifdef VORMEL_UMC_X86
    static const bool bAvx2 = __builtin_cpu_supports("avx2");
    static const bool bAvx512 = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                                __builtin_cpu_supports("avx512vbmi");
    switch (path) {
    case ColorConvertPath::Avx512:
        return bAvx512;
    case ColorConvertPath::Avx2:
        return bAvx2;
    default:
        return true;
    }
#else
    return path == ColorConvertPath::Best || path == ColorConvertPath::Scalar;
#endif
}

void ConvertYuv420ToBgr24(const Yuv420Planes& src, int32_t nWidth, int32_t nHeight, uint8_t* pDst, ptrdiff_t nDstPitch,
                          ColorConvertPath path)
{
    const bool bBest = path == ColorConvertPath::Best;
    const bool bAvx512 = (bBest || path == ColorConvertPath::Avx512) && ColorConvertSupports(ColorConvertPath::Avx512);
    const bool bAvx2 = (bBest || path == ColorConvertPath::Avx2 || bAvx512) &&
                       ColorConvertSupports(ColorConvertPath::Avx2);
    for (int32_t row = 0; row < nHeight; row += 2) {
        const bool bPair = row + 1 < nHeight;
        const uint8_t* pY0 = src.pY + row * src.nPitchY;
        const uint8_t* pY1 = bPair ? pY0 + src.nPitchY : nullptr;
        const uint8_t* pU = src.pU + (row >> 1) * src.nPitchU;
        const uint8_t* pV = src.pV + (row >> 1) * src.nPitchV;
        uint8_t* pOut0 = pDst + row * nDstPitch;
        uint8_t* pOut1 = bPair ? pOut0 + nDstPitch : nullptr;
        int32_t nDone = 0;
#ifdef VORMEL_UMC_X86
        if (bAvx512)
            nDone = RowPairAvx512(pY0, pY1, pU, pV, pOut0, pOut1, nDone, nWidth);
        if (bAvx2)
            nDone = RowPairAvx2(pY0, pY1, pU, pV, pOut0, pOut1, nDone, nWidth);
#endif
        RowScalar(pY0, pU, pV, pOut0, nDone, nWidth);
        if (bPair)
            RowScalar(pY1, pU, pV, pOut1, nDone, nWidth);
    }
}

} // namespace UMC
