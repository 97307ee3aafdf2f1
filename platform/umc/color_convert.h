#pragma once
// Planar YUV 4:2:0 to packed B,G,R with ITU-R BT.601 video-range coefficients in 16.16 fixed point:
//   R = (76284 (Y-16) + 104595 (Cr-128) + 32768) >> 16
//   G = (76284 (Y-16) -  25690 (Cb-128) - 53281 (Cr-128) + 32768) >> 16
//   B = (76284 (Y-16) + 132186 (Cb-128) + 32768) >> 16
// each clamped to 0..255; one Cb and one Cr sample serve each 2 x 2 block of luma samples.

#include <cstddef>
#include <cstdint>

namespace UMC {

struct Yuv420Planes {
    const uint8_t* pY;
    const uint8_t* pU;
    const uint8_t* pV;
    ptrdiff_t nPitchY;
    ptrdiff_t nPitchU;
    ptrdiff_t nPitchV;
};

// Best: the widest vector form the processor runs (AVX-512 with byte permutes, else AVX2); the
// others name one form (tests compare each with the formula); Scalar is the plain form.
enum class ColorConvertPath { Best, Avx512, Avx2, Scalar };

// True when the processor runs that form.
bool ColorConvertSupports(ColorConvertPath path);

// Converts width x height pixels into rows of pitch bytes starting at pDst. The caller guarantees
// the destination span; width and height are positive.
void ConvertYuv420ToBgr24(const Yuv420Planes& src, int32_t nWidth, int32_t nHeight, uint8_t* pDst, ptrdiff_t nDstPitch,
                          ColorConvertPath path = ColorConvertPath::Best);

} // namespace UMC
