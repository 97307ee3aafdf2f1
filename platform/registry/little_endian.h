#pragma once
// Little-endian integers read from untrusted bytes; the caller has checked the bounds.

#include <cstdint>

inline uint16_t ReadLittleEndian16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t ReadLittleEndian32(const uint8_t* p)
{
    return ReadLittleEndian16(p) | static_cast<uint32_t>(ReadLittleEndian16(p + 2)) << 16;
}
inline uint64_t ReadLittleEndian64(const uint8_t* p)
{
    return ReadLittleEndian32(p) | static_cast<uint64_t>(ReadLittleEndian32(p + 4)) << 32;
}
