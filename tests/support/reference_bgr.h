/*
 * Converts planar YUV with chroma halved in both directions into packed B, G, R rows padded to
 * four bytes, using 16.16 fixed-point factors.
 */
#pragma once
// The BT.601 video-range formula written out once more, for the tests' reference pictures.

#include <cstdint>

namespace video_test {

// Width 5 gives 15 bytes, rounded up to 16.
inline uint32_t RowBytes(int32_t nWidth) { return (static_cast<uint32_t>(nWidth) * 24 + 31) / 32 * 4; }

inline void ReferenceYuvToBgr(const uint8_t* pY, const uint8_t* pU, const uint8_t* pV, int nPitchY, int nPitchU,
                              int nPitchV, int32_t nWidth, int32_t nHeight, uint8_t* pOut)
{
    const auto clamp = [](int64_t v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); };
    for (int32_t row = 0; row < nHeight; ++row) {
        for (int32_t col = 0; col < nWidth; ++col) {
            const int64_t y = pY[row * nPitchY + col] - 16;
            const int64_t cb = pU[(row / 2) * nPitchU + col / 2] - 128;
            const int64_t cr = pV[(row / 2) * nPitchV + col / 2] - 128;
            uint8_t* p = pOut + row * RowBytes(nWidth) + 3 * col;
            // 32768 rounds the 16.16 products: y 235 with cb and cr at 128 gives (76284 × 219 +
            // 32768) >> 16 = 255. p[0] is blue.
            p[0] = clamp((76284 * y + 132186 * cb + 32768) >> 16);
            p[1] = clamp((76284 * y - 25690 * cb - 53281 * cr + 32768) >> 16);
            p[2] = clamp((76284 * y + 104595 * cr + 32768) >> 16);
        }
    }
}

} // namespace video_test
