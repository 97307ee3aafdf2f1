#pragma once
// Memory and row helpers of the imaging kit: aligned allocation, byte and 16-bit copies, plane copies
// and interleaving. Every function returns an IppStatus: 0 on success, negative on failure.

#include <cstdint>

using IppStatus = int32_t;

inline constexpr IppStatus ippStsNoErr = 0;
inline constexpr IppStatus ippStsNullPtrErr = -1;   // a required pointer is null
inline constexpr IppStatus ippStsSizeErr = -2;      // a size, width, count or step is out of range
inline constexpr IppStatus ippStsBadArgErr = -3;    // another argument is out of range
inline constexpr IppStatus ippStsHuffTableErr = -4; // BITS/HUFFVAL describe no valid code
inline constexpr IppStatus ippStsDataErr = -5;      // the entropy-coded data is invalid
inline constexpr IppStatus ippStsEndOfDataErr = -6; // more bits needed than the data holds

// Alignment of every block from ippMallocAligned.
inline constexpr int32_t ippAlignment = 32;

// A block of size bytes aligned to 32 bytes; null when size <= 0 or memory is short.
void* ippMallocAligned(int64_t size);
// Releases a block from ippMallocAligned; null is ignored.
void ippFreeAligned(void* p);
// p moved up to the next multiple of alignment (a power of two).
void* ippAlignPointer(void* p, int32_t alignment);

// Plain byte copy and clear of n bytes (n >= 0).
IppStatus ippCopyBytes(const void* pSrc, void* pDst, int64_t n);
IppStatus ippZeroBytes(void* pDst, int64_t n);

// Copy, clear and left shift (modulo 2^16) of count 16-bit values.
IppStatus ippCopy16s(const int16_t* pSrc, int16_t* pDst, int32_t count);
IppStatus ippZero16s(int16_t* pDst, int32_t count);
IppStatus ippShiftLeft16s(const int16_t* pSrc, int32_t shift, int16_t* pDst, int32_t count);

// 16-bit to 8-bit with saturation to 0..255; steps in bytes.
IppStatus ippConvert16sTo8u(const int16_t* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep, int32_t width,
                            int32_t rows);
// One row of count unsigned 16-bit samples, each shifted right by shift (0..15) and written to three
// consecutive bytes (grey as B, G, R).
IppStatus ippConvert16uTo8uC3(const int16_t* pSrc, int32_t shift, uint8_t* pDst, int32_t count);

// Copies width bytes of each of rows rows. Null pointers or width/rows < 1: failure, nothing written.
IppStatus ippCopy8uC1(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep, int32_t width,
                      int32_t rows);
// Interleaves three or four planes (common step) into pixels of 3 or 4 bytes, plane i to byte i.
IppStatus ippCopyPlanesTo8uC3(const uint8_t* const pSrc[3], int32_t srcStep, uint8_t* pDst, int32_t dstStep,
                              int32_t width, int32_t rows);
IppStatus ippCopyPlanesTo8uC4(const uint8_t* const pSrc[4], int32_t srcStep, uint8_t* pDst, int32_t dstStep,
                              int32_t width, int32_t rows);
