/*
 * Reads big-endian values from caller-owned bytes and moves m_nPos past what it reads. Every read
 * and Skip first checks the position against m_nSize, and a short read returns JpegErrEndOfData.
 */
#include "decoding/jpeg/jpeg_byte_reader.h"

#include <cstring>

#include "decoding/jpeg/jpeg_types.h"

int32_t CJPEGByteReader::ReadByte(int32_t* pValue)
{
    if (m_nPos < 0 || m_nPos >= m_nSize || m_pData == nullptr)
        return JpegErrEndOfData;
    *pValue = m_pData[m_nPos];
    ++m_nPos;
    return JpegOk;
}

int32_t CJPEGByteReader::ReadUInt16(int32_t* pValue)
{
    if (Remaining() < 2) {
        // After a short read the position moves to the end, never backwards, so every later read
        // also fails.
        m_nPos = m_nSize > m_nPos ? m_nSize : m_nPos;
        return JpegErrEndOfData;
    }
    *pValue = (m_pData[m_nPos] << 8) | m_pData[m_nPos + 1];
    m_nPos += 2;
    return JpegOk;
}

int32_t CJPEGByteReader::ReadUInt32(uint32_t* pValue)
{
    int32_t nHigh = 0;
    int32_t nLow = 0;
    if (ReadUInt16(&nHigh) != JpegOk || ReadUInt16(&nLow) != JpegOk)
        return JpegErrEndOfData;
    *pValue = (static_cast<uint32_t>(nHigh) << 16) | static_cast<uint32_t>(nLow);
    return JpegOk;
}

int64_t CJPEGByteReader::Remaining() const
{
    if (m_pData == nullptr || m_nPos < 0 || m_nPos >= m_nSize)
        return 0;
    return static_cast<int64_t>(m_nSize) - m_nPos;
}

bool CJPEGByteReader::Matches(const uint8_t* pBytes, int32_t nCount) const
{
    return nCount >= 0 && Remaining() >= nCount && std::memcmp(m_pData + m_nPos, pBytes, nCount) == 0;
}

void CJPEGByteReader::Skip(int64_t nCount)
{
    if (nCount <= 0)
        return;
    const int64_t nNext = static_cast<int64_t>(m_nPos) + nCount;
    // With position 10, size 12 and nCount 5, the position stops at 12. A position already past
    // m_nSize stays where it is.
    m_nPos = static_cast<int32_t>(nNext < m_nSize ? nNext : (m_nSize > m_nPos ? m_nSize : m_nPos));
}
