#pragma once
// MPEG-4 Part 2 bitstream routines over a byte-oriented bit reader: start-code search,
// short-video-header marker test and 8-bit read.

#include <cstdint>

namespace UMC {

// Start-code values: the byte after a 00 00 01 prefix.
inline constexpr uint32_t MPEG4_LAST_VO_START_CODE = 0x1F;   // 0x00..0x1F video object
inline constexpr uint32_t MPEG4_FIRST_VOL_START_CODE = 0x20; // 0x20..0x2F video object layer
inline constexpr uint32_t MPEG4_LAST_VOL_START_CODE = 0x2F;
inline constexpr uint32_t MPEG4_VOS_START_CODE = 0xB0; // visual object sequence
inline constexpr uint32_t MPEG4_USER_DATA_START_CODE = 0xB2;
inline constexpr uint32_t MPEG4_GOV_START_CODE = 0xB3; // group of VOPs
inline constexpr uint32_t MPEG4_VISUAL_OBJECT_START_CODE = 0xB5;
inline constexpr uint32_t MPEG4_VOP_START_CODE = 0xB6; // video object plane

struct Mpeg4BitReader {
    const uint8_t* m_pStart = nullptr;
    int32_t m_nSize = 0;
    const uint8_t* m_pCurrent = nullptr;
    int32_t m_nBitOffset = 0; // bits of the current byte already read, 0..7

    Mpeg4BitReader() = default;
    Mpeg4BitReader(const uint8_t* pStart, int32_t nSize)
        : m_pStart(pStart), m_nSize(nSize < 0 ? 0 : nSize), m_pCurrent(pStart)
    {
    }

    int32_t Position() const { return static_cast<int32_t>(m_pCurrent - m_pStart); }
};

// Aligns to the next byte, then looks for the next 00 00 01 prefix or short-video-header marker
// (00 00 and a byte 0x80..0x83) that has at least one byte after its third byte. Found: true,
// standing after a 00 00 01 prefix or at a marker. Not found: false, standing 3 bytes before the
// end (at the start when there are fewer than 4 bytes).
bool Mpeg4SeekStartCodeOrMarker(Mpeg4BitReader& reader);

// True when 00 00 and a byte 0x80..0x83 stand at the current byte.
bool Mpeg4IsShortVideoHeaderMarker(const Mpeg4BitReader& reader);

// Reads the next 8 bits; 0 past the end.
uint32_t Mpeg4GetBits8(Mpeg4BitReader& reader);

} // namespace UMC
