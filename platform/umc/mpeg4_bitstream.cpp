/*
 * Works on an Mpeg4BitReader's fields directly. The start-code search moves m_pCurrent and clears
 * the bit offset. The marker test only looks at bytes. The 8-bit read combines two bytes at the
 * current bit offset.
 */
#include "platform/umc/mpeg4_bitstream.h"

namespace UMC {

bool Mpeg4SeekStartCodeOrMarker(Mpeg4BitReader& reader)
{
    int32_t nPos = reader.Position();
    // A partly read byte is skipped whole, so the search starts at the next byte boundary.
    if (reader.m_nBitOffset != 0) {
        ++nPos;
        reader.m_nBitOffset = 0;
    }
    const uint8_t* p = reader.m_pStart;
    // nPos + 3 < m_nSize needs one byte after the three-byte pattern; with m_nSize 10 the last
    // start tried is 6.
    for (; nPos + 3 < reader.m_nSize; ++nPos) {
        if (p[nPos] != 0 || p[nPos + 1] != 0)
            continue;
        const uint8_t third = p[nPos + 2];
        if (third == 1) {
            reader.m_pCurrent = p + nPos + 3;
            return true;
        }
        if (third >= 0x80 && third <= 0x83) {
            reader.m_pCurrent = p + nPos;
            return true;
        }
    }
    reader.m_pCurrent = p + (reader.m_nSize >= 4 ? reader.m_nSize - 3 : 0);
    return false;
}

bool Mpeg4IsShortVideoHeaderMarker(const Mpeg4BitReader& reader)
{
    const int32_t nPos = reader.Position();
    if (nPos < 0 || nPos + 3 > reader.m_nSize)
        return false;
    const uint8_t* p = reader.m_pCurrent;
    return p[0] == 0 && p[1] == 0 && p[2] >= 0x80 && p[2] <= 0x83;
}

uint32_t Mpeg4GetBits8(Mpeg4BitReader& reader)
{
    const int32_t nPos = reader.Position();
    if (nPos < 0 || nPos >= reader.m_nSize)
        return 0;
    const uint32_t nHigh = reader.m_pCurrent[0];
    const uint32_t nLow = nPos + 1 < reader.m_nSize ? reader.m_pCurrent[1] : 0;
    // Example: offset 3 over 0xAB 0xCD gives 0xABCD >> 5 = 0x55E, masked to 0x5E: the low five
    // bits of 0xAB, then the top three of 0xCD. Only the byte pointer advances; the offset stays.
    const uint32_t nValue = ((nHigh << 8 | nLow) >> (8 - reader.m_nBitOffset)) & 0xFF;
    ++reader.m_pCurrent;
    return nValue;
}

} // namespace UMC
