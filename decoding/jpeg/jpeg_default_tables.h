#pragma once
// The typical Huffman tables of ITU-T T.81 Annex K (K.3 to K.6), used for Motion-JPEG pictures that
// carry no DHT segment.

#include <cstdint>

struct JpegDefaultHuffmanTable {
    int32_t nClass; // 0 DC, 1 AC
    int32_t nId;
    const uint8_t* pBits;
    const uint8_t* pVals;
};

// DC 0 (luminance), DC 1 (chrominance), AC 0 (luminance), AC 1 (chrominance).
extern const JpegDefaultHuffmanTable g_jpegDefaultHuffmanTables[4];
