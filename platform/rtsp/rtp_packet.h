#pragma once
// The fixed RTP header (RFC 3550 section 5.1), checked against the datagram that carries it.

#include <cstddef>
#include <cstdint>
#include <optional>

struct RtpPacketHeader {
    bool bMarker = false;
    uint8_t nPayloadType = 0;
    uint16_t nSequenceNumber = 0;
    uint32_t nTimestamp = 0;
    uint32_t nSSRC = 0;
    // The payload inside the packet, after the CSRC list and the header extension and before
    // any padding.
    size_t nPayloadOffset = 0;
    size_t nPayloadLength = 0;
};

// Null when the packet is not version 2 or its CSRC list, extension or padding do not fit.
std::optional<RtpPacketHeader> ParseRtpPacketHeader(const uint8_t* pPacket, size_t nLength);
