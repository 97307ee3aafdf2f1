#pragma once
// One quantisation table: the values as a DQT segment stores them (zig-zag order, 8 or 16 bits kept
// in 16) and the dequantisation table the inverse DCT reads, both 32-byte aligned.

#include <cstdint>

class COurJPEGDecoderQuantTable {
public:
    COurJPEGDecoderQuantTable();
    COurJPEGDecoderQuantTable(const COurJPEGDecoderQuantTable&) = delete;
    COurJPEGDecoderQuantTable& operator=(const COurJPEGDecoderQuantTable&) = delete;
    virtual ~COurJPEGDecoderQuantTable();

    // Defines the table from 64 values in zig-zag order; -2 when the dequantisation table fails.
    int32_t Init(int32_t nId, const uint16_t* pValues);

    alignas(32) uint8_t m_storage[2 * 64 * sizeof(uint16_t) + 64];
    uint16_t* m_pRaw = nullptr;
    uint16_t* m_pInv = nullptr;
    int32_t m_bValid = 0;
    int32_t m_nId = 0;
};
