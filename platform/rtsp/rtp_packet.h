#pragma once
// The fixed RTP header (RFC 3550 section 5.1), checked against the datagram that carries it, and
// the check of sequence-number jumps shared by the reception statistics and the reorder buffer.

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

// A jump of the sequence number by kRtpMaxDropout or more forward, or more than kRtpMaxMisorder
// back, counts only when the next packet confirms it (RFC 3550 appendix A.1).
inline constexpr int32_t kRtpMaxDropout = 3000;
inline constexpr int32_t kRtpMaxMisorder = 100;

class RtpSequenceJump {
public:
    enum class Verdict { InRange, Unconfirmed, Confirmed };

    // nDelta: how far nSeq lies from the number its stream expects (wrap-safe). A jump is
    // Unconfirmed unless nSeq directly follows the previous unconfirmed jump.
    Verdict Check(uint16_t nSeq, int16_t nDelta);

private:
    bool m_bHaveCandidate = false;
    uint16_t m_nConfirmingSeq = 0;
};
