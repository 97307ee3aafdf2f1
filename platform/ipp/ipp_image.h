#pragma once
// Image primitives of the imaging kit on 3-channel 8-bit pixels: a rectangle copy and a bilinear
// resize. Row steps are in bytes and may be negative (rows then run upwards in memory). Every function
// returns an IppStatus: 0 when the destination was written, negative (nothing written) otherwise.

#include <cstdint>

#include "platform/ipp/ipp_core.h"

struct IppiSize {
    int32_t width;
    int32_t height;
};

struct IppiRect {
    int32_t x;
    int32_t y;
    int32_t width;
    int32_t height;
};

inline constexpr IppStatus ippStsNoMemErr = -7;         // scratch memory could not be had
inline constexpr IppStatus ippStsResizeFactorErr = -8;  // a resize factor is not positive
inline constexpr IppStatus ippStsInterpolationErr = -9; // the interpolation code is not supported

// Interpolation codes of ippResize8uC3.
inline constexpr int32_t IPPI_INTER_LINEAR = 2;

// Copies size.width * 3 bytes of each of size.height rows, each pointer advancing by its own step
// after every row. Null pointers or a non-positive width or height: nothing written.
IppStatus ippCopy8uC3(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep, IppiSize size);

// Bilinear resize (interpolation IPPI_INTER_LINEAR only) of the part of srcRoi that lies inside
// srcSize into the top-left of the destination. The destination size is dstRoiSize, each side clipped
// to the truncation of factor * source extent + 0.0000001. Samples lie on a corner-aligned grid:
// destination column x samples source column x * (Ws - 1) / (factor * Ws - 1), so the first and last
// columns (and rows) of the destination are those of the source. A source less than 2 pixels wide or
// high is resized by nearest neighbour. Null pointers, sizes or factors that are not positive, or a
// source rectangle outside the picture: nothing written.
IppStatus ippResize8uC3(const uint8_t* pSrc, IppiSize srcSize, int32_t srcStep, IppiRect srcRoi, uint8_t* pDst,
                        int32_t dstStep, IppiSize dstRoiSize, double xFactor, double yFactor, int32_t interpolation);
