#pragma once
// Builds RTP packets (RFC 3550 fixed header, no CSRC) for the tests.

#include <cstdint>
#include <vector>

struct TestRtpPacket {
    uint16_t nSeq = 0;
    uint32_t nTimestamp = 0;
    uint32_t nSSRC = 0x11223344;
    uint8_t nPayloadType = 96;
    bool bMarker = false;
    std::vector<uint8_t> payload;
};

inline std::vector<uint8_t> BuildRtpPacket(const TestRtpPacket& p) {
    std::vector<uint8_t> out = {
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
    out.insert(out.end(), p.payload.begin(), p.payload.end());
    return out;
}
