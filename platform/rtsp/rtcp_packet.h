#pragma once
// RTCP compound packets (RFC 3550 section 6): the checks of a received compound and what a
// receiver needs of it (sender reports, BYE), and the receiver's own packets (RR, SDES CNAME, BYE).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct RtcpSenderReport {
    uint32_t nSSRC = 0;
    uint32_t nNtpMsw = 0;
    uint32_t nNtpLsw = 0;
    uint32_t nRtpTimestamp = 0;
    uint32_t nPacketCount = 0;
    uint32_t nOctetCount = 0;
};

struct RtcpCompound {
    std::vector<RtcpSenderReport> senderReports;
    std::vector<uint32_t> byeSSRCs;
};

inline constexpr uint8_t kRtcpTypeSR = 200;
inline constexpr uint8_t kRtcpTypeRR = 201;
inline constexpr uint8_t kRtcpTypeSDES = 202;
inline constexpr uint8_t kRtcpTypeBYE = 203;

// Null unless every packet is version 2, the lengths cover the datagram exactly, the first packet
// is an SR or RR without padding and only the last packet is padded (RFC 3550 appendix A.2).
std::optional<RtcpCompound> ParseRtcpCompound(const uint8_t* pPacket, size_t nLength);

struct RtcpReportBlock {
    uint32_t nSSRC = 0;
    uint8_t nFractionLost = 0;
    int32_t nCumulativeLost = 0; // clamped to the 24-bit signed range when written
    uint32_t nExtendedHighestSeq = 0;
    uint32_t nJitter = 0;
    uint32_t nLastSR = 0;
    uint32_t nDelaySinceLastSR = 0;
};

// At most this many blocks fit the 5-bit count of one RR.
inline constexpr size_t kMaxRtcpReportBlocks = 31;

// RR (blocks beyond kMaxRtcpReportBlocks are left out) followed by SDES with one CNAME item
// (cut to 255 bytes); with bBye a BYE of nSSRC follows.
std::vector<uint8_t> BuildRtcpReceiverReport(uint32_t nSSRC, const std::vector<RtcpReportBlock>& blocks,
                                             const std::string& strCName, bool bBye);
