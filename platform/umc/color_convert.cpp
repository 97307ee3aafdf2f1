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

// Byte shuffles that interleave 16 B, 16 G and 16 R values into 48 bytes B,G,R,B,G,R,...
struct InterleaveMasks {
    std::array<std::array<std::array<int8_t, 16>, 3>, 3> mask{};  // [output chunk][channel][byte]
};

constexpr InterleaveMasks MakeInterleaveMasks() {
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

__attribute__((target("avx2"))) inline __m128i Channel(__m256i lo, __m256i hi) {
    const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(lo, hi), 0xD8);
    return _mm_packus_epi16(_mm256_castsi256_si128(packed), _mm256_extracti128_si256(packed, 1));
}

__attribute__((target("avx2"))) int32_t RowAvx2(const uint8_t* pY, const uint8_t* pU, const uint8_t* pV,
                                                uint8_t* pDst, int32_t nWidth) {
    const __m256i vY = _mm256_set1_epi32(kY);
    const __m256i vRCr = _mm256_set1_epi32(kRCr);
    const __m256i vGCb = _mm256_set1_epi32(-kGCb);
    const __m256i vGCr = _mm256_set1_epi32(-kGCr);
    const __m256i vBCb = _mm256_set1_epi32(kBCb);
    const __m256i vRound = _mm256_set1_epi32(kRound);
    const __m256i v16 = _mm256_set1_epi32(16);
    const __m256i v128 = _mm256_set1_epi32(128);
    const __m256i dupLo = _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3);
    const __m256i dupHi = _mm256_setr_epi32(4, 4, 5, 5, 6, 6, 7, 7);
    __m128i masks[3][3];
    for (size_t chunk = 0; chunk < 3; ++chunk) {
        for (size_t channel = 0; channel < 3; ++channel) {
            masks[chunk][channel] =
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(kMasks.mask[chunk][channel].data()));
        }
    }

    int32_t x = 0;
    for (; x + 16 <= nWidth; x += 16) {
        const __m256i cb = _mm256_sub_epi32(
            _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pU + x / 2))), v128);
        const __m256i cr = _mm256_sub_epi32(
            _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pV + x / 2))), v128);
        const __m256i rc = _mm256_add_epi32(_mm256_mullo_epi32(cr, vRCr), vRound);
        const __m256i gc = _mm256_add_epi32(
            _mm256_add_epi32(_mm256_mullo_epi32(cb, vGCb), _mm256_mullo_epi32(cr, vGCr)), vRound);
        const __m256i bc = _mm256_add_epi32(_mm256_mullo_epi32(cb, vBCb), vRound);

        const __m256i y0 = _mm256_mullo_epi32(
            _mm256_sub_epi32(_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pY + x))),
                             v16),
            vY);
        const __m256i y1 = _mm256_mullo_epi32(
            _mm256_sub_epi32(
                _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pY + x + 8))), v16),
            vY);

        const __m128i r = Channel(
            _mm256_srai_epi32(_mm256_add_epi32(y0, _mm256_permutevar8x32_epi32(rc, dupLo)), 16),
            _mm256_srai_epi32(_mm256_add_epi32(y1, _mm256_permutevar8x32_epi32(rc, dupHi)), 16));
        const __m128i g = Channel(
            _mm256_srai_epi32(_mm256_add_epi32(y0, _mm256_permutevar8x32_epi32(gc, dupLo)), 16),
            _mm256_srai_epi32(_mm256_add_epi32(y1, _mm256_permutevar8x32_epi32(gc, dupHi)), 16));
        const __m128i b = Channel(
            _mm256_srai_epi32(_mm256_add_epi32(y0, _mm256_permutevar8x32_epi32(bc, dupLo)), 16),
            _mm256_srai_epi32(_mm256_add_epi32(y1, _mm256_permutevar8x32_epi32(bc, dupHi)), 16));

        uint8_t* p = pDst + 3 * x;
        for (size_t chunk = 0; chunk < 3; ++chunk) {
            const __m128i out = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(b, masks[chunk][0]),
                                                          _mm_shuffle_epi8(g, masks[chunk][1])),
                                             _mm_shuffle_epi8(r, masks[chunk][2]));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16 * chunk), out);
        }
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
    for (int32_t row = 0; row < nHeight; ++row) {
        const uint8_t* pY = src.pY + row * src.nPitchY;
        const uint8_t* pU = src.pU + (row >> 1) * src.nPitchU;
        const uint8_t* pV = src.pV + (row >> 1) * src.nPitchV;
        uint8_t* pOut = pDst + row * nDstPitch;
        int32_t nDone = 0;
#ifdef VORMEL_UMC_X86
        if (bAvx2) nDone = RowAvx2(pY, pU, pV, pOut, nWidth);
#endif
        RowScalar(pY, pU, pV, pOut, nDone, nWidth);
    }
}

}  // namespace UMC
