#pragma once
// The two passes of the bilinear resize, in scalar and vector variants, exposed so that tests can
// check that the variants agree exactly.
//
// Fixed point: weights are in units of 1/16384 (a neighbour pair weighs 16384 - w and w, with
// 0 <= w < 16384); the vertical pass blends two source rows into 16-bit values with 6 fraction bits
// (at most 255 * 64), and the horizontal pass blends two of those per channel and rounds to 8 bits.

#include <cstdint>

namespace ipp_image {

inline constexpr int32_t kWeightOne = 16384;
inline constexpr int32_t kRowFractionBits = 6;
// Elements after the 3 * width values of an intermediate row that the horizontal pass may read (it
// reads 8 values from the left neighbour on): kept zero.
inline constexpr int32_t kRowPadding = 8;
// int16 weights a destination column has: 16384 - w, w for each of the three channels, then 0, 0.
inline constexpr int32_t kColumnWeights = 8;

// out[i] = a[i] * 64 + floor((b[i] - a[i]) * w / 256) for count bytes.
void BlendRowsScalar(const uint8_t* a, const uint8_t* b, int32_t w, int32_t count, int16_t* out);
// Destination pixel x of width: each channel c is
// (row[o + c] * weights[8x] + row[o + 3 + c] * weights[8x + 1] + 2^19) >> 20 with o = offsets[x].
void ResampleRowScalar(const int16_t* row, const int32_t* offsets, const int16_t* weights, int32_t width, uint8_t* dst);

#if defined(__x86_64__)
void BlendRowsSse2(const uint8_t* a, const uint8_t* b, int32_t w, int32_t count, int16_t* out);
void ResampleRowSse2(const int16_t* row, const int32_t* offsets, const int16_t* weights, int32_t width, uint8_t* dst);
void BlendRowsAvx2(const uint8_t* a, const uint8_t* b, int32_t w, int32_t count, int16_t* out);
void ResampleRowAvx2(const int16_t* row, const int32_t* offsets, const int16_t* weights, int32_t width, uint8_t* dst);
#endif

} // namespace ipp_image
