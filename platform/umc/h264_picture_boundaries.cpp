/*
 * Cuts a buffer of Annex B NAL units at their 00 00 01 prefixes, sorts each unit by the low five
 * bits of its header byte, and for slice units reads the first Exp-Golomb field of the payload as
 * the slice's first macroblock. Plan walks the units of one call in order. It updates the
 * open-picture state kept across calls and marks whether the earlier collected input, or this
 * unit, completes a picture. The bit reader drops emulation prevention bytes as it fetches, so
 * codes are read from the unescaped payload.
 */
#include "platform/umc/h264_picture_boundaries.h"

namespace UMC {
namespace {

enum class NalKind { Slice, SliceData, AccessUnitStart, Other };

NalKind KindOf(uint8_t nHeader)
{
    switch (nHeader & 0x1F) {
    case 1:
    case 2:
    case 5:
        return NalKind::Slice; // these begin with a slice header
    case 3:
    case 4:
    case 19:
        return NalKind::SliceData;
    case 6:
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
    case 14:
    case 15:
    case 16:
    case 17:
    case 18:
        return NalKind::AccessUnitStart;
    default:
        return NalKind::Other;
    }
}

// Reads the bits of a NAL unit's payload, passing over emulation prevention bytes (00 00 03).
class PayloadBits {
public:
    PayloadBits(const uint8_t* pData, size_t nSize) : m_pData(pData), m_nSize(nSize) {}

    // Unsigned Exp-Golomb code; -1 when the bytes end first or the code is longer than 32 bits.
    int64_t ReadUe()
    {
        int32_t nZeros = 0;
        int32_t nBit;
        // Counts leading zeros, then reads that many bits after the 1. For example, 00111 gives
        // two zeros, value 0b111 = 7, and the result is 6.
        while ((nBit = ReadBit()) == 0) {
            if (++nZeros > 32)
                return -1;
        }
        // A negative bit means the bytes ran out before any 1 was seen.
        if (nBit < 0)
            return -1;
        uint64_t nValue = 1;
        for (int32_t i = 0; i < nZeros; ++i) {
            const int32_t nBit = ReadBit();
            if (nBit < 0)
                return -1;
            nValue = nValue << 1 | static_cast<uint64_t>(nBit);
        }
        return static_cast<int64_t>(nValue - 1);
    }

private:
    // 0 or 1; -1 past the end.
    int32_t ReadBit()
    {
        if (m_nBitsLeft == 0 && !NextByte())
            return -1;
        --m_nBitsLeft;
        return (m_nByte >> m_nBitsLeft) & 1;
    }

    bool NextByte()
    {
        // A 03 after two zero bytes is skipped and the zero count restarts, so 00 00 03 01 reads
        // as 00 00 01.
        if (m_nPos < m_nSize && m_nZeros >= 2 && m_pData[m_nPos] == 3) {
            ++m_nPos;
            m_nZeros = 0;
        }
        if (m_nPos >= m_nSize)
            return false;
        m_nByte = m_pData[m_nPos++];
        m_nZeros = m_nByte == 0 ? m_nZeros + 1 : 0;
        m_nBitsLeft = 8;
        return true;
    }

    const uint8_t* m_pData;
    size_t m_nSize;
    size_t m_nPos = 0;
    int32_t m_nZeros = 0;
    uint8_t m_nByte = 0;
    int32_t m_nBitsLeft = 0;
};

// Offset of the next 00 00 01 at or after nFrom, or nSize.
size_t FindStartCode(const uint8_t* pData, size_t nSize, size_t nFrom)
{
    for (size_t i = nFrom; i + 2 < nSize; ++i) {
        // For example, 00 00 05 00 00 01 skips from i = 0 to i = 3 and finds the prefix there.
        if (pData[i + 2] > 1) {
            i += 2; // no prefix ends at i + 2, nor at i + 1 or i
        } else if (pData[i] == 0 && pData[i + 1] == 0 && pData[i + 2] == 1) {
            return i;
        }
    }
    return nSize;
}

} // namespace

int64_t H264PictureBoundaries::FirstMacroblock(const uint8_t* pNal, size_t nSize)
{
    // The header byte alone leaves no slice header to read.
    if (nSize < 2)
        return -1;
    // The header byte is skipped; the slice header opens with the first-macroblock code.
    PayloadBits bits(pNal + 1, nSize - 1);
    return bits.ReadUe();
}

H264UnitPlan H264PictureBoundaries::Plan(const uint8_t* pUnit, size_t nSize)
{
    H264UnitPlan plan;
    // Keeps the closing picture's last first macroblock, which is later used to guess where the
    // next picture ends.
    const auto closePicture = [this] {
        m_nFinalFirstMb = m_nLastFirstMb;
        m_nLastFirstMb = -1;
        m_bOpen = false;
    };
    bool bSliceSeen = false;
    bool bEnded = false;
    int64_t nFirstMb = -1;
    for (size_t nStart = FindStartCode(pUnit, nSize, 0); nStart < nSize && !bEnded;) {
        const size_t nNal = nStart + 3;
        const size_t nNext = FindStartCode(pUnit, nSize, nNal);
        nStart = nNext;
        // A prefix at the very end of the buffer has no header byte after it.
        if (nNal >= nSize)
            break;
        switch (KindOf(pUnit[nNal])) {
        case NalKind::Slice: {
            const int64_t nMb = FirstMacroblock(pUnit + nNal, nNext - nNal);
            // A slice that does not advance starts a new picture. For example, if the last slice
            // began at 99 and this one begins at 0, the earlier input is sent first.
            if (m_bOpen && nMb >= 0 && m_nLastFirstMb >= 0 && nMb <= m_nLastFirstMb) {
                plan.bSendBefore = true;
                closePicture();
            }
            if (nMb >= 0)
                m_nLastFirstMb = nMb;
            nFirstMb = nMb;
            m_bOpen = true;
            bSliceSeen = true;
            break;
        }
        case NalKind::SliceData:
            m_bOpen = true;
            bSliceSeen = true;
            break;
        case NalKind::AccessUnitStart:
            if (bSliceSeen) {
                bEnded = true;
            } else if (m_bOpen) {
                plan.bSendBefore = true;
                closePicture();
            }
            break;
        case NalKind::Other:
            break;
        }
    }
    if (bEnded) {
        plan.bSendAfter = true;
        closePicture();
    } else if (nFirstMb >= 0 && m_nFinalFirstMb >= 0 && nFirstMb >= m_nFinalFirstMb) {
        plan.bSendAfter = true;
    }
    return plan;
}

} // namespace UMC
