#pragma once
// Cursor over one JPEG picture held in the caller's memory; it owns nothing and never writes.

#include <cstdint>

class CJPEGByteReader {
public:
    // Each read returns 0, or -3 at the end of the data with the position and value unchanged.
    int32_t ReadByte(int32_t* pValue);
    int32_t ReadUInt16(int32_t* pValue);
    int32_t ReadUInt32(uint32_t* pValue);

    // Bytes left after the position (0 when the position stands at or past the end).
    int64_t Remaining() const;
    // True when the nCount bytes at the position exist and equal pBytes.
    bool Matches(const uint8_t* pBytes, int32_t nCount) const;
    // Moves the position forward by nCount bytes, at most to the end of the data.
    void Skip(int64_t nCount);

    const uint8_t* m_pData = nullptr;
    int32_t m_nSize = 0;
    int32_t m_nPos = 0;
};
