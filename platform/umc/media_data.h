#pragma once
// Media-data containers: a byte range with a data window (MediaData) and a picture description over
// a caller's buffer (VideoData). Neither owns the bytes it points at.

#include <array>
#include <cstddef>
#include <cstdint>

#include "platform/umc/umc_defs.h"

namespace UMC {

class MediaData {
public:
    MediaData() = default;
    virtual ~MediaData() = default;
    MediaData(const MediaData&) = default;
    MediaData& operator=(const MediaData&) = default;

    // Forgets the buffer and its data.
    virtual Status Reset();

    // Points at a buffer of size bytes; the data window starts at its beginning and is empty.
    Status SetBufferPointer(uint8_t* pBuffer, size_t nSize);
    // Sets the data length counted from the data pointer; it must stay inside the buffer.
    Status SetDataSize(size_t nSize);
    // Moves the data pointer forward by n bytes, shrinking the data window.
    Status MoveDataPointer(size_t nBytes);

    uint8_t* GetBufferPointer() const { return m_pBuffer; }
    uint8_t* GetDataPointer() const { return m_pData; }
    size_t GetBufferSize() const { return m_nBufferSize; }
    size_t GetDataSize() const { return m_nDataSize; }

private:
    uint8_t* m_pBuffer = nullptr;
    size_t m_nBufferSize = 0;
    uint8_t* m_pData = nullptr;
    size_t m_nDataSize = 0;
};

class VideoData : public MediaData {
public:
    static constexpr int32_t MAX_PLANES = 3;

    Status Reset() override;

    // Describes a picture of width x height in the given format. Plane pointers and pitches are
    // derived from the buffer pointer when it is set afterwards; bit depth 0 means 8 bits.
    Status Init(int32_t nWidth, int32_t nHeight, ColorFormat format, int32_t nBitDepth);
    Status SetBufferPointer(uint8_t* pBuffer, size_t nSize);
    Status SetPlanePointer(uint8_t* pPlane, int32_t nPlane);
    Status SetPlanePitch(size_t nPitch, int32_t nPlane);

    int32_t GetWidth() const { return m_nWidth; }
    int32_t GetHeight() const { return m_nHeight; }
    ColorFormat GetColorFormat() const { return m_colorFormat; }
    uint8_t* GetPlanePointer(int32_t nPlane) const;
    size_t GetPlanePitch(int32_t nPlane) const;
    // Bytes the default layout of a YUV 4:2:0 picture takes (0 for other formats).
    size_t GetYuv420Size() const;

private:
    void LayOutPlanes();

    int32_t m_nWidth = 0;
    int32_t m_nHeight = 0;
    ColorFormat m_colorFormat = NONE_COLOR;
    int32_t m_nPlanes = 0;
    std::array<uint8_t*, MAX_PLANES> m_pPlanes{};
    std::array<size_t, MAX_PLANES> m_nPitches{};
};

} // namespace UMC
