/*
 * Reads and writes RTCP compound packets made of big-endian 32-bit words. ParseRtcpCompound walks
 * the datagram one packet at a time by each header's length field. It rejects the whole compound
 * on any inconsistency and keeps only SR sender info and BYE SSRCs. BuildRtcpReceiverReport
 * appends an RR, an SDES with one CNAME and, optionally, a BYE; BeginPacket opens each one and
 * FinishPacket fills in its length once the size is known.
 */
#include "platform/rtsp/rtcp_packet.h"

#include <algorithm>

#include "platform/rtsp/rtsp_types.h"

namespace {

void Put16(std::vector<uint8_t>& out, uint32_t n)
{
    out.push_back(static_cast<uint8_t>(n >> 8));
    out.push_back(static_cast<uint8_t>(n));
}

void Put32(std::vector<uint8_t>& out, uint32_t n)
{
    Put16(out, n >> 16);
    Put16(out, n & 0xFFFF);
}

// First word of a packet; its length field is filled in by FinishPacket.
size_t BeginPacket(std::vector<uint8_t>& out, uint8_t nCount, uint8_t nType)
{
    const size_t nStart = out.size();
    // The top two bits hold version 2 and the padding bit stays clear. The low five bits are the
    // count, so a count above 31 is masked.
    out.push_back(static_cast<uint8_t>(0x80 | (nCount & 0x1F)));
    out.push_back(nType);
    Put16(out, 0);
    return nStart;
}

void FinishPacket(std::vector<uint8_t>& out, size_t nStart)
{
    // The length field counts 32-bit words minus one. For example, an RR with one block is 4+4+24
    // = 32 bytes, which gives 7.
    const size_t nWords = (out.size() - nStart) / 4 - 1;
    out[nStart + 2] = static_cast<uint8_t>(nWords >> 8);
    out[nStart + 3] = static_cast<uint8_t>(nWords);
}

} // namespace

std::optional<RtcpCompound> ParseRtcpCompound(const uint8_t* pPacket, size_t nLength)
{
    if (pPacket == nullptr || nLength < 4) {
        return std::nullopt;
    }
    RtcpCompound compound;
    // A 64-bit offset keeps offset plus packet length from wrapping.
    uint64_t nOffset = 0;
    bool bFirst = true;
    while (nOffset < nLength) {
        if (nOffset + 4 > nLength) {
            return std::nullopt;
        }
        const uint8_t* p = pPacket + nOffset;
        const bool bPadding = (p[0] & 0x20) != 0;
        const uint8_t nCount = p[0] & 0x1F;
        const uint8_t nType = p[1];
        // The largest length field, 0xFFFF, gives (65535+1)*4 = 262144 bytes, and that is checked
        // against the datagram before any byte of the packet is read.
        const uint64_t nPacketLength = (((uint64_t{p[2]} << 8) | p[3]) + 1) * 4;
        if ((p[0] >> 6) != 2 || nOffset + nPacketLength > nLength) {
            return std::nullopt;
        }
        if (bFirst && (bPadding || (nType != kRtcpTypeSR && nType != kRtcpTypeRR))) {
            return std::nullopt;
        }
        uint64_t nBodyLength = nPacketLength;
        if (bPadding) {
            // Only the last packet of a compound may be padded.
            if (nOffset + nPacketLength != nLength) {
                return std::nullopt;
            }
            // The last byte counts the padding including itself. It may not reach into the 4-byte
            // header.
            const uint64_t nPadding = p[nPacketLength - 1];
            if (nPadding == 0 || nPadding > nPacketLength - 4) {
                return std::nullopt;
            }
            nBodyLength -= nPadding;
        }
        if (nType == kRtcpTypeSR) {
            // An SR needs 28 bytes of header, SSRC and sender info, plus 24 per report block; with
            // 2 blocks, that is 76 bytes.
            if (28 + uint64_t{nCount} * 24 > nBodyLength) {
                return std::nullopt;
            }
            RtcpSenderReport report;
            report.nSSRC = ReadBigEndian32(p + 4);
            report.nNtpMsw = ReadBigEndian32(p + 8);
            report.nNtpLsw = ReadBigEndian32(p + 12);
            report.nRtpTimestamp = ReadBigEndian32(p + 16);
            report.nPacketCount = ReadBigEndian32(p + 20);
            report.nOctetCount = ReadBigEndian32(p + 24);
            compound.senderReports.push_back(report);
        } else if (nType == kRtcpTypeRR) {
            // An RR needs 8 bytes of header and SSRC plus 24 per block.
            if (8 + uint64_t{nCount} * 24 > nBodyLength) {
                return std::nullopt;
            }
        } else if (nType == kRtcpTypeBYE) {
            // A BYE needs the header plus 4 bytes per SSRC in its count. Any reason text after
            // them is not read.
            if (4 + uint64_t{nCount} * 4 > nBodyLength) {
                return std::nullopt;
            }
            for (uint8_t i = 0; i < nCount; ++i) {
                compound.byeSSRCs.push_back(ReadBigEndian32(p + 4 + 4 * i));
            }
        }
        // Other packet types, such as SDES, pass only the header and length checks and are then
        // skipped.
        nOffset += nPacketLength;
        bFirst = false;
    }
    return compound;
}

std::vector<uint8_t> BuildRtcpReceiverReport(uint32_t nSSRC, const std::vector<RtcpReportBlock>& blocks,
                                             const std::string& strCName, bool bBye)
{
    std::vector<uint8_t> out;
    const size_t nBlocks = std::min(blocks.size(), kMaxRtcpReportBlocks);

    const size_t nRR = BeginPacket(out, static_cast<uint8_t>(nBlocks), kRtcpTypeRR);
    Put32(out, nSSRC);
    for (size_t i = 0; i < nBlocks; ++i) {
        const RtcpReportBlock& block = blocks[i];
        Put32(out, block.nSSRC);
        // Cumulative loss goes out as 24-bit two's complement beside the 8-bit fraction; for
        // example, -1 becomes 0xFFFFFF.
        const int32_t nLost = std::clamp<int32_t>(block.nCumulativeLost, -0x800000, 0x7FFFFF);
        Put32(out, (uint32_t{block.nFractionLost} << 24) | (static_cast<uint32_t>(nLost) & 0xFFFFFF));
        Put32(out, block.nExtendedHighestSeq);
        Put32(out, block.nJitter);
        Put32(out, block.nLastSR);
        Put32(out, block.nDelaySinceLastSR);
    }
    FinishPacket(out, nRR);

    const size_t nSdes = BeginPacket(out, 1, kRtcpTypeSDES);
    Put32(out, nSSRC);
    const size_t nNameLength = std::min<size_t>(strCName.size(), 255);
    out.push_back(1); // CNAME
    out.push_back(static_cast<uint8_t>(nNameLength));
    out.insert(out.end(), strCName.begin(), strCName.begin() + static_cast<ptrdiff_t>(nNameLength));
    // The item list ends with a null byte and is padded with nulls to a 32-bit boundary.
    out.push_back(0);
    // This pads the whole buffer, which works because the RR before it is a whole number of words.
    // For example, a 5-byte CNAME gives 8+2+5+1 = 16 bytes with no padding, while a 6-byte name
    // gives 17 and pads to 20.
    while (out.size() % 4 != 0) {
        out.push_back(0);
    }
    FinishPacket(out, nSdes);

    if (bBye) {
        const size_t nByePacket = BeginPacket(out, 1, kRtcpTypeBYE);
        // The BYE names only this sender's own SSRC and carries no reason text.
        Put32(out, nSSRC);
        FinishPacket(out, nByePacket);
    }
    return out;
}
