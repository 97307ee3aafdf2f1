#pragma once
// One Huffman decode table and the entropy decoder's bit-reader state.

#include <cstdint>

#include "platform/ipp/ipp_jpeg.h"

class CJPEGDecoderHuffmanTable {
public:
    CJPEGDecoderHuffmanTable();
    CJPEGDecoderHuffmanTable(const CJPEGDecoderHuffmanTable&) = delete;
    CJPEGDecoderHuffmanTable& operator=(const CJPEGDecoderHuffmanTable&) = delete;
    virtual ~CJPEGDecoderHuffmanTable();

    // Replaces the decode table by a new, unbuilt one: -2 when its size is unknown, -4 without memory.
    int32_t AllocateDecodeTable();
    // Builds the decode table from BITS (16 counts) and HUFFVAL (as many values as BITS counts,
    // at most 256); -2 when the counts describe no valid code or no decode table exists.
    int32_t Build(int32_t nClass, int32_t nId, const uint8_t* pBits, const uint8_t* pVals);
    int32_t Clear();

    IppJpegHuffmanSpec* m_pSpec = nullptr;
    uint8_t m_bits[16] = {};
    uint8_t m_vals[256] = {};
    uint8_t m_bEmpty = 1;
    uint8_t m_bValid = 0;
    int32_t m_nId = 0;
    int32_t m_nClass = 0;
};

class CJPEGDecoderHuffmanState {
public:
    CJPEGDecoderHuffmanState() = default;
    CJPEGDecoderHuffmanState(const CJPEGDecoderHuffmanState&) = delete;
    CJPEGDecoderHuffmanState& operator=(const CJPEGDecoderHuffmanState&) = delete;
    virtual ~CJPEGDecoderHuffmanState();

    // Replaces the state block by a new one of the size the kit reports; -2 when none is available.
    int32_t Allocate();
    int32_t Free();

    IppJpegHuffmanState* m_pState = nullptr;
};
