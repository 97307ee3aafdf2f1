/*
 * MediaData tracks a caller-owned buffer and a data window inside it, which is consumed from the
 * front. VideoData adds picture size, colour format and per-plane pointers and pitches.
 * LayOutPlanes places these over the buffer after Init or SetBufferPointer. SetPlanePointer and
 * SetPlanePitch can then point single planes elsewhere.
 */
#include "platform/umc/media_data.h"

namespace UMC {

Status MediaData::Reset()
{
    m_pBuffer = nullptr;
    m_nBufferSize = 0;
    m_pData = nullptr;
    m_nDataSize = 0;
    return UMC_OK;
}

Status MediaData::SetBufferPointer(uint8_t* pBuffer, size_t nSize)
{
    m_pBuffer = pBuffer;
    m_nBufferSize = pBuffer ? nSize : 0;
    m_pData = pBuffer;
    m_nDataSize = 0;
    return UMC_OK;
}

Status MediaData::SetDataSize(size_t nSize)
{
    // The window may reach only the rest of the buffer. For example, in a 100-byte buffer with the
    // window moved 30 bytes in, at most 70 bytes are allowed.
    const size_t nOffset = static_cast<size_t>(m_pData - m_pBuffer);
    if (nSize > m_nBufferSize - nOffset)
        return UMC_ERR_NOT_ENOUGH_BUFFER;
    m_nDataSize = nSize;
    return UMC_OK;
}

Status MediaData::MoveDataPointer(size_t nBytes)
{
    // A request to consume more than is held leaves the window unchanged.
    if (nBytes > m_nDataSize)
        return UMC_ERR_NOT_ENOUGH_DATA;
    m_pData += nBytes;
    m_nDataSize -= nBytes;
    return UMC_OK;
}

Status VideoData::Reset()
{
    m_nWidth = 0;
    m_nHeight = 0;
    m_colorFormat = NONE_COLOR;
    m_nPlanes = 0;
    m_pPlanes.fill(nullptr);
    m_nPitches.fill(0);
    return MediaData::Reset();
}

Status VideoData::Init(int32_t nWidth, int32_t nHeight, ColorFormat format, int32_t nBitDepth)
{
    // A bit depth of 0 is accepted as well as 8.
    if (nWidth <= 0 || nHeight <= 0 || (nBitDepth != 0 && nBitDepth != 8))
        return UMC_ERR_INVALID_PARAMS;
    if (format != YUV420 && format != RGB24)
        return UMC_ERR_UNSUPPORTED;
    m_nWidth = nWidth;
    m_nHeight = nHeight;
    m_colorFormat = format;
    m_nPlanes = format == YUV420 ? 3 : 1;
    m_pPlanes.fill(nullptr);
    m_nPitches.fill(0);
    // With no buffer set yet, only the pitches are filled and the YUV plane pointers stay null.
    LayOutPlanes();
    return UMC_OK;
}

Status VideoData::SetBufferPointer(uint8_t* pBuffer, size_t nSize)
{
    MediaData::SetBufferPointer(pBuffer, nSize);
    // Re-lays the planes over the new buffer and replaces pointers set earlier by SetPlanePointer.
    LayOutPlanes();
    return UMC_OK;
}

// Default layout: packed B,G,R rows padded to 4 bytes, or three tightly packed planes.
void VideoData::LayOutPlanes()
{
    uint8_t* pBase = GetBufferPointer();
    const size_t nWidth = static_cast<size_t>(m_nWidth);
    const size_t nHeight = static_cast<size_t>(m_nHeight);
    if (m_colorFormat == RGB24) {
        // Rows are rounded up to a multiple of 4. For example, width 5 gives 15 bytes, padded to
        // 16.
        m_nPitches[0] = (nWidth * 3 + 3) & ~size_t{3};
        m_pPlanes[0] = pBase;
    } else if (m_colorFormat == YUV420) {
        // Odd sizes round up, so a 5 x 3 picture has 3 x 2 chroma planes.
        const size_t nChromaWidth = (nWidth + 1) / 2;
        const size_t nChromaHeight = (nHeight + 1) / 2;
        m_nPitches = {nWidth, nChromaWidth, nChromaWidth};
        // Plane pointers are set only when the buffer holds the whole picture.
        if (pBase && GetBufferSize() >= GetYuv420Size()) {
            m_pPlanes = {pBase, pBase + nWidth * nHeight, pBase + nWidth * nHeight + nChromaWidth * nChromaHeight};
        } else {
            m_pPlanes.fill(nullptr);
        }
    }
}

size_t VideoData::GetYuv420Size() const
{
    if (m_colorFormat != YUV420)
        return 0;
    const size_t nWidth = static_cast<size_t>(m_nWidth);
    const size_t nHeight = static_cast<size_t>(m_nHeight);
    // For example, 5 x 3 gives 15 + 2 x 3 x 2 = 27 bytes.
    return nWidth * nHeight + 2 * ((nWidth + 1) / 2) * ((nHeight + 1) / 2);
}

Status VideoData::SetPlanePointer(uint8_t* pPlane, int32_t nPlane)
{
    // The index is checked against m_nPlanes, so plane 1 of an RGB24 picture is rejected.
    if (nPlane < 0 || nPlane >= m_nPlanes)
        return UMC_ERR_INVALID_PARAMS;
    m_pPlanes[static_cast<size_t>(nPlane)] = pPlane;
    return UMC_OK;
}

Status VideoData::SetPlanePitch(size_t nPitch, int32_t nPlane)
{
    if (nPlane < 0 || nPlane >= m_nPlanes)
        return UMC_ERR_INVALID_PARAMS;
    m_nPitches[static_cast<size_t>(nPlane)] = nPitch;
    return UMC_OK;
}

uint8_t* VideoData::GetPlanePointer(int32_t nPlane) const
{
    if (nPlane < 0 || nPlane >= m_nPlanes)
        return nullptr;
    return m_pPlanes[static_cast<size_t>(nPlane)];
}

size_t VideoData::GetPlanePitch(int32_t nPlane) const
{
    if (nPlane < 0 || nPlane >= m_nPlanes)
        return 0;
    return m_nPitches[static_cast<size_t>(nPlane)];
}

} // namespace UMC
