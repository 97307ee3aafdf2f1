#pragma once
// JPEG primitives of the imaging kit (ITU-T T.81): Huffman decode tables and decoder state, sequential,
// progressive and lossless entropy decoding, dequantisation with the 8x8 inverse DCT, triangle-filter
// upsampling, colour conversion and 4:2:2 packing. Every function returns an IppStatus (0 success,
// negative failure); blocks are 64 signed 16-bit coefficients in natural (row-major) order.

#include <cstdint>

#include "platform/ipp/ipp_core.h"

// Huffman decode table and bit-reader state. Callers allocate them (ippMallocAligned) with the sizes
// the Size functions report and initialise them with the Init functions; the layout is private.
struct IppJpegHuffmanSpec;
struct IppJpegHuffmanState;

IppStatus ippJpegHuffmanSpecSize(int32_t* pSize);
// Builds a decode table from BITS (16 counts of codes of length 1..16) and HUFFVAL (as many values as
// BITS counts, at most 256). Fails on null pointers, more than 256 codes, or counts that over-subscribe
// the code space.
IppStatus ippJpegHuffmanSpecInit(const uint8_t* pBits, const uint8_t* pVals, IppJpegHuffmanSpec* pSpec);

IppStatus ippJpegHuffmanStateSize(int32_t* pSize);
// Empty bit buffer, no pending end-of-band run.
IppStatus ippJpegHuffmanStateInit(IppJpegHuffmanState* pState);

// Builds the 64-entry dequantisation table (natural order) from the 64 values in zig-zag order of a DQT
// table, 8-bit or 16-bit precision. ippJpegDequantIdct8x8 multiplies each coefficient by its entry.
IppStatus ippJpegQuantInvTableInit(const uint8_t* pRaw, uint16_t* pQuantInv);
IppStatus ippJpegQuantInvTableInit16(const uint16_t* pRaw, uint16_t* pQuantInv);

// Entropy decoders. The input is (pSrc, srcSize, *pSrcPos); *pSrcPos advances as bytes are consumed
// and is never moved past srcSize. FF 00 is the data byte 0xFF, FF FF fill bytes are skipped. On a
// marker the decoder stores its code in *pMarker and leaves *pSrcPos after it; while *pMarker is not
// 0 no further byte is read, and a decode that needs more bits than are held fails (also at the end
// of the data). Null pointers, AC runs past 63 and categories above 16 (DC, lossless) or 15 (AC) fail.

// Sequential block (F.2.2): clears the block, DC difference added to *pLastDc (updated), AC
// coefficients, all 64 in natural order.
IppStatus ippJpegDecodeBlock(const uint8_t* pSrc, int32_t srcSize, int32_t* pSrcPos, int16_t* pBlock, int16_t* pLastDc,
                             int32_t* pMarker, const IppJpegHuffmanSpec* pDcTable, const IppJpegHuffmanSpec* pAcTable,
                             IppJpegHuffmanState* pState);
// Progressive DC first scan (G.1.2.1): coefficient 0 = (predictor + difference) << Al.
IppStatus ippJpegDecodeDCFirst(const uint8_t* pSrc, int32_t srcSize, int32_t* pSrcPos, int16_t* pBlock,
                               int16_t* pLastDc, int32_t* pMarker, int32_t Al, const IppJpegHuffmanSpec* pDcTable,
                               IppJpegHuffmanState* pState);
// Progressive DC refinement: one bit into bit Al of coefficient 0.
IppStatus ippJpegDecodeDCRefine(const uint8_t* pSrc, int32_t srcSize, int32_t* pSrcPos, int16_t* pBlock,
                                int32_t* pMarker, int32_t Al, IppJpegHuffmanState* pState);
// Progressive AC first scan of band Ss..Se (1 <= Ss <= Se <= 63) with end-of-band runs kept in the state.
IppStatus ippJpegDecodeACFirst(const uint8_t* pSrc, int32_t srcSize, int32_t* pSrcPos, int16_t* pBlock,
                               int32_t* pMarker, int32_t Ss, int32_t Se, int32_t Al, const IppJpegHuffmanSpec* pAcTable,
                               IppJpegHuffmanState* pState);
// Progressive AC successive-approximation refinement of band Ss..Se (G.1.2.3).
IppStatus ippJpegDecodeACRefine(const uint8_t* pSrc, int32_t srcSize, int32_t* pSrcPos, int16_t* pBlock,
                                int32_t* pMarker, int32_t Ss, int32_t Se, int32_t Al,
                                const IppJpegHuffmanSpec* pAcTable, IppJpegHuffmanState* pState);
// One lossless difference (H.1.2.2), category 0..16 (16 is the difference 32768, stored as -32768).
IppStatus ippJpegDecodeLosslessDiff(const uint8_t* pSrc, int32_t srcSize, int32_t* pSrcPos, int16_t* pDiff,
                                    int32_t* pMarker, const IppJpegHuffmanSpec* pTable, IppJpegHuffmanState* pState);

// Lossless prediction (H.1.2.1), samples modulo 2^16. First row: the first sample is predicted by
// 2^(P-Pt-1), the others by their left neighbour (P 2..16, 0 <= Pt < P).
IppStatus ippJpegLosslessFirstRow(const int16_t* pDiff, int16_t* pDst, int32_t width, int32_t P, int32_t Pt);
// Later rows: the first sample predicted by the one above, the others by predictor 1..7 (Table H.1).
IppStatus ippJpegLosslessRow(const int16_t* pDiff, const int16_t* pPrev, int16_t* pDst, int32_t width,
                             int32_t predictor);

// Dequantisation (coefficient times table entry) and the accurate integer 8x8 inverse DCT, +128,
// saturated to 0..255, 8 rows of 8 samples with the given row step.
IppStatus ippJpegDequantIdct8x8(const int16_t* pBlock, uint8_t* pDst, int32_t dstStep, const uint16_t* pQuantInv);

// Triangle-filter 2:1 horizontal upsampling of one row of srcWidth samples into 2 x srcWidth.
IppStatus ippJpegUpsampleH2V1(const uint8_t* pSrc, int32_t srcWidth, uint8_t* pDst);
// 2:1 in both directions: one output row from the nearer and the farther source row.
IppStatus ippJpegUpsampleH2V2(const uint8_t* pNear, const uint8_t* pFar, int32_t srcWidth, uint8_t* pDst);

// JFIF YCbCr planes (common step) to RGB or B,G,R pixels, 16 fraction bits, saturated.
IppStatus ippJpegYCbCrToRGB(const uint8_t* const pSrc[3], int32_t srcStep, uint8_t* pDst, int32_t dstStep,
                            int32_t width, int32_t rows);
IppStatus ippJpegYCbCrToBGR(const uint8_t* const pSrc[3], int32_t srcStep, uint8_t* pDst, int32_t dstStep,
                            int32_t width, int32_t rows);
// Adobe YCCK planes to CMYK: 255 - R, 255 - G, 255 - B of the YCbCr conversion, K copied.
IppStatus ippJpegYCCKToCMYK(const uint8_t* const pSrc[4], int32_t srcStep, uint8_t* pDst, int32_t dstStep,
                            int32_t width, int32_t rows);
// Y with half-width Cb and Cr packed into Y0 Cb Y1 Cr groups (width is the Y width). An odd width
// ends with a whole group whose second sample repeats the first: (width + 1) / 2 groups a row.
IppStatus ippYCbCr422ToYUY2(const uint8_t* const pSrc[3], const int32_t srcStep[3], uint8_t* pDst, int32_t dstStep,
                            int32_t width, int32_t rows);
