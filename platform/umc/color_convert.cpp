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
void RowScalar(const uint8_t* pY, const uint8_t* pU, const uint8_t* pV, uint8_t* pDst, int32_t nFrom,
               int32_t nTo) {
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

// The wide form converts 32 pixels of a row at a time. Luma is regrouped so that every 32-bit lane
// lines up with its chroma sample: a = pixels 0 2 4 6 | 16 18 20 22, b = 1 3 5 7 | 17 19 21 23,
// c = 8 10 12 14 | 24 26 28 30, d = 9 11 13 15 | 25 27 29 31. After packing, each 128-bit half of
// a channel holds its 16 pixels in the order below; the interleaving shuffles undo that.
constexpr int kPackedOrder[16] = {0, 2, 4, 6, 1, 3, 5, 7, 8, 10, 12, 14, 9, 11, 13, 15};

struct InterleaveMasks {
    std::array<std::array<std::array<int8_t, 16>, 3>, 3> mask{};  // [output chunk][channel][byte]
};

constexpr InterleaveMasks MakeInterleaveMasks() {
    InterleaveMasks m;
    for (int chunk = 0; chunk < 3; ++chunk) {
        for (int channel = 0; channel < 3; ++channel) {
            for (int j = 0; j < 16; ++j) {
                const int i = 16 * chunk + j;
                int nSource = -128;
                if (i % 3 == channel) {
                    for (int k = 0; k < 16; ++k) {
                        if (kPackedOrder[k] == i / 3) nSource = k;
                    }
                }
                m.mask[chunk][channel][j] = static_cast<int8_t>(nSource);
            }
        }
    }
    return m;
}

constexpr InterleaveMasks kMasks = MakeInterleaveMasks();

struct Avx2Constants {
    __m256i vY, vRCr, vGCb, vGCr, vBCb, vRound, v16, v128;
    __m256i lumaOrder;   // per 128-bit half: even bytes of each 8, then odd bytes
    __m256i lumaGather;  // 32-bit lanes 0 4 1 5 2 6 3 7
    __m128i chromaOrder;
    __m256i masks[3][3];
};

struct ChromaTerms {
    __m256i r, g, b;
};

__attribute__((target("avx2"))) inline ChromaTerms Terms(const Avx2Constants& k, __m256i cb, __m256i cr) {
    cb = _mm256_sub_epi32(cb, k.v128);
    cr = _mm256_sub_epi32(cr, k.v128);
    return {_mm256_add_epi32(_mm256_mullo_epi32(cr, k.vRCr), k.vRound),
            _mm256_add_epi32(_mm256_add_epi32(_mm256_mullo_epi32(cb, k.vGCb), _mm256_mullo_epi32(cr, k.vGCr)),
                             k.vRound),
            _mm256_add_epi32(_mm256_mullo_epi32(cb, k.vBCb), k.vRound)};
}

__attribute__((target("avx2"))) inline __m256i Channel(__m256i a, __m256i b, __m256i c, __m256i d, __m256i termAB,
                                                       __m256i termCD) {
    const __m256i ab = _mm256_packs_epi32(_mm256_srai_epi32(_mm256_add_epi32(a, termAB), 16),
                                          _mm256_srai_epi32(_mm256_add_epi32(b, termAB), 16));
    const __m256i cd = _mm256_packs_epi32(_mm256_srai_epi32(_mm256_add_epi32(c, termCD), 16),
                                          _mm256_srai_epi32(_mm256_add_epi32(d, termCD), 16));
    return _mm256_packus_epi16(ab, cd);
}

__attribute__((target("avx2"))) inline __m256i Luma(const Avx2Constants& k, __m128i bytes) {
    return _mm256_mullo_epi32(_mm256_sub_epi32(_mm256_cvtepu8_epi32(bytes), k.v16), k.vY);
}

__attribute__((target("avx2"))) inline void Pixels32(const Avx2Constants& k, const uint8_t* pY, const ChromaTerms& ab,
                                                     const ChromaTerms& cd, uint8_t* pDst) {
    __m256i luma = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pY));
    luma = _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(luma, k.lumaOrder), k.lumaGather);
    const __m128i lo = _mm256_castsi256_si128(luma);
    const __m128i hi = _mm256_extracti128_si256(luma, 1);
    const __m256i a = Luma(k, lo);
    const __m256i b = Luma(k, _mm_unpackhi_epi64(lo, lo));
    const __m256i c = Luma(k, hi);
    const __m256i d = Luma(k, _mm_unpackhi_epi64(hi, hi));
    const __m256i blue = Channel(a, b, c, d, ab.b, cd.b);
    const __m256i green = Channel(a, b, c, d, ab.g, cd.g);
    const __m256i red = Channel(a, b, c, d, ab.r, cd.r);
    for (int chunk = 0; chunk < 3; ++chunk) {
        const __m256i out = _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(blue, k.masks[chunk][0]),
                                                            _mm256_shuffle_epi8(green, k.masks[chunk][1])),
                                            _mm256_shuffle_epi8(red, k.masks[chunk][2]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pDst + 16 * chunk), _mm256_castsi256_si128(out));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pDst + 48 + 16 * chunk), _mm256_extracti128_si256(out, 1));
    }
}

// Two rows sharing one chroma row (pY1 null for a last single row); returns the pixels done.
__attribute__((target("avx2"))) int32_t RowPairAvx2(const uint8_t* pY0, const uint8_t* pY1, const uint8_t* pU,
                                                    const uint8_t* pV, uint8_t* pDst0, uint8_t* pDst1,
                                                    int32_t nWidth) {
    Avx2Constants k;
    k.vY = _mm256_set1_epi32(kY);
    k.vRCr = _mm256_set1_epi32(kRCr);
    k.vGCb = _mm256_set1_epi32(-kGCb);
    k.vGCr = _mm256_set1_epi32(-kGCr);
    k.vBCb = _mm256_set1_epi32(kBCb);
    k.vRound = _mm256_set1_epi32(kRound);
    k.v16 = _mm256_set1_epi32(16);
    k.v128 = _mm256_set1_epi32(128);
    k.lumaOrder = _mm256_setr_epi8(0, 2, 4, 6, 1, 3, 5, 7, 8, 10, 12, 14, 9, 11, 13, 15, 0, 2, 4, 6, 1, 3, 5, 7, 8, 10,
                                   12, 14, 9, 11, 13, 15);
    k.lumaGather = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    k.chromaOrder = _mm_setr_epi8(0, 1, 2, 3, 8, 9, 10, 11, 4, 5, 6, 7, 12, 13, 14, 15);
    for (size_t chunk = 0; chunk < 3; ++chunk) {
        for (size_t channel = 0; channel < 3; ++channel) {
            k.masks[chunk][channel] = _mm256_broadcastsi128_si256(
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(kMasks.mask[chunk][channel].data())));
        }
    }

    int32_t x = 0;
    for (; x + 32 <= nWidth; x += 32) {
        const __m128i cb = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pU + x / 2)), k.chromaOrder);
        const __m128i cr = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(pV + x / 2)), k.chromaOrder);
        const ChromaTerms ab = Terms(k, _mm256_cvtepu8_epi32(cb), _mm256_cvtepu8_epi32(cr));
        const ChromaTerms cd = Terms(k, _mm256_cvtepu8_epi32(_mm_unpackhi_epi64(cb, cb)),
                                     _mm256_cvtepu8_epi32(_mm_unpackhi_epi64(cr, cr)));
        Pixels32(k, pY0 + x, ab, cd, pDst0 + 3 * x);
        if (pY1) Pixels32(k, pY1 + x, ab, cd, pDst1 + 3 * x);
    }
    return x;
}

#endif

}  // namespace

bool ColorConvertHasAvx2() {
#ifdef VORMEL_UMC_X86
    static const bool bHas = __builtin_cpu_supports("avx2");
    return bHas;
#else
    return false;
#endif
}

void ConvertYuv420ToBgr24(const Yuv420Planes& src, int32_t nWidth, int32_t nHeight, uint8_t* pDst,
                          ptrdiff_t nDstPitch, ColorConvertPath path) {
    const bool bAvx2 = path != ColorConvertPath::Scalar && ColorConvertHasAvx2();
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
        if (bAvx2) nDone = RowPairAvx2(pY0, pY1, pU, pV, pOut0, pOut1, nWidth);
#endif
        RowScalar(pY0, pU, pV, pOut0, nDone, nWidth);
        if (bPair) RowScalar(pY1, pU, pV, pOut1, nDone, nWidth);
    }
}

}  // namespace UMC
