#pragma once
// Builds RTP packets (RFC 3550 fixed header, no CSRC) for the tests.

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

struct TestRtpPacket {
    uint16_t nSeq = 0;
    uint32_t nTimestamp = 0;
    uint32_t nSSRC = 0x11223344;
    uint8_t nPayloadType = 96;
    bool bMarker = false;
    std::vector<uint8_t> payload;
};

inline std::vector<uint8_t> BuildRtpPacket(const TestRtpPacket& p)
{
    const uint8_t header[12] = {
        0x80,
        static_cast<uint8_t>((p.bMarker ? 0x80 : 0) | p.nPayloadType),
        static_cast<uint8_t>(p.nSeq >> 8),
        static_cast<uint8_t>(p.nSeq),
        static_cast<uint8_t>(p.nTimestamp >> 24),
        static_cast<uint8_t>(p.nTimestamp >> 16),
        static_cast<uint8_t>(p.nTimestamp >> 8),
        static_cast<uint8_t>(p.nTimestamp),
        static_cast<uint8_t>(p.nSSRC >> 24),
        static_cast<uint8_t>(p.nSSRC >> 16),
        static_cast<uint8_t>(p.nSSRC >> 8),
        static_cast<uint8_t>(p.nSSRC),
    };
    // Sized once: growing a 12-byte vector by insert draws a false -Warray-bounds from GCC 12.
    std::vector<uint8_t> out(sizeof(header) + p.payload.size());
    std::copy(std::begin(header), std::end(header), out.begin());
    std::copy(p.payload.begin(), p.payload.end(), out.begin() + sizeof(header));
    return out;
}
