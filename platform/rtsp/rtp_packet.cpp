/*
 * Parses the fixed RTP header of one datagram and finds the payload between the CSRC list or
 * extension and any padding. It returns null as soon as a length read from the packet would run
 * past nLength. RtpSequenceJump reports a jump outside the window as Unconfirmed first. It reports
 * Confirmed only when the next packet carries the number right after that jump. Any in-range
 * packet cancels the pending candidate.
 */
#include "platform/rtsp/rtp_packet.h"

#include "platform/rtsp/rtsp_types.h"

std::optional<RtpPacketHeader> ParseRtpPacketHeader(const uint8_t* pPacket, size_t nLength)
{
    constexpr size_t kFixedHeaderSize = 12;
    // The version sits in the top two bits of byte 0, and the 12-byte fixed header must be present
    // before any field is read.
    if (pPacket == nullptr || nLength < kFixedHeaderSize || (pPacket[0] >> 6) != 2) {
        return std::nullopt;
    }
    const bool bPadding = (pPacket[0] & 0x20) != 0;
    const bool bExtension = (pPacket[0] & 0x10) != 0;
    const uint64_t nCsrcCount = pPacket[0] & 0x0F;

    RtpPacketHeader header;
    header.bMarker = (pPacket[1] & 0x80) != 0;
    header.nPayloadType = pPacket[1] & 0x7F;
    header.nSequenceNumber = static_cast<uint16_t>((pPacket[2] << 8) | pPacket[3]);
    header.nTimestamp = ReadBigEndian32(pPacket + 4);
    header.nSSRC = ReadBigEndian32(pPacket + 8);

    // This uses 64 bits, so adding the CSRC and extension lengths cannot wrap before the
    // comparison with nLength.
    uint64_t nOffset = kFixedHeaderSize + nCsrcCount * 4;
    if (nOffset > nLength) {
        return std::nullopt;
    }
    if (bExtension) {
        if (nOffset + 4 > nLength) {
            return std::nullopt;
        }
        // Extension header: a 16-bit profile word, then its length in 32-bit words, not counting
        // these 4 bytes. A length of 2 skips 4 + 8 = 12 bytes.
        const uint64_t nExtensionWords = (uint64_t{pPacket[nOffset + 2]} << 8) | pPacket[nOffset + 3];
        nOffset += 4 + nExtensionWords * 4;
        if (nOffset > nLength) {
            return std::nullopt;
        }
    }
    uint64_t nEnd = nLength;
    if (bPadding) {
        // The last byte counts the padding bytes, itself included.
        const uint64_t nPadding = pPacket[nLength - 1];
        // The padding may use up the whole payload but never the header. With 20 bytes and offset
        // 12, a count of 8 leaves an empty payload and 9 returns null.
        if (nPadding == 0 || nPadding > nEnd - nOffset) {
            return std::nullopt;
        }
        nEnd -= nPadding;
    }
    header.nPayloadOffset = static_cast<size_t>(nOffset);
    header.nPayloadLength = static_cast<size_t>(nEnd - nOffset);
    return header;
}

RtpSequenceJump::Verdict RtpSequenceJump::Check(uint16_t nSeq, int16_t nDelta)
{
    // The window runs from 100 back to 2999 ahead; such a packet also drops any pending candidate.
    if (nDelta < kRtpMaxDropout && nDelta >= -kRtpMaxMisorder) {
        m_bHaveCandidate = false;
        return Verdict::InRange;
    }
    if (!m_bHaveCandidate || nSeq != m_nConfirmingSeq) {
        m_bHaveCandidate = true;
        // A jump to 5000 records 5001. The jump is confirmed only if the very next out-of-window
        // packet is 5001.
        m_nConfirmingSeq = static_cast<uint16_t>(nSeq + 1);
        return Verdict::Unconfirmed;
    }
    m_bHaveCandidate = false;
    return Verdict::Confirmed;
}
