/*
 * Keeps receive counters for each SSRC: extended sequence numbers for the expected count, packet
 * and byte totals, the min, max and sum of inter-arrival gaps, RFC 3550 jitter, and the time of
 * the last sender report. RTPReceptionStatsDB owns one RTPReceptionStats per SSRC in a map. It
 * creates an entry on a sender's first packet while fewer than kMaxSenders exist, and sender
 * reports only update existing entries. reset zeroes only the since-reset packet count, and that
 * count alone decides which senders are active.
 */
#include "platform/rtsp/rtp_reception_stats.h"

#include <cmath>

RTPReceptionStats::RTPReceptionStats(uint32_t nSSRC) : m_nSSRC(nSSRC) {}

uint32_t RTPReceptionStats::totNumPacketsExpected() const
{
    // Zero before the first packet. A first packet 100 gives base 99 and highest 100, so 1 is
    // expected.
    return m_bHaveSeenInitialSequenceNumber ? m_nHighestExtSeqNumReceived - m_nBaseExtSeqNumReceived : 0;
}

uint32_t RTPReceptionStats::jitter() const { return static_cast<uint32_t>(m_dJitter); }

void RTPReceptionStats::noteIncomingPacket(uint16_t nSeqNum, uint32_t nRtpTimestamp, uint32_t nTimestampFrequency,
                                           uint32_t nBytes, const timeval& timeNow)
{
    if (!m_bHaveSeenInitialSequenceNumber) {
        m_bHaveSeenInitialSequenceNumber = true;
        // The base is one before the first, so that expected = highest - base counts the first.
        m_nBaseExtSeqNumReceived = static_cast<uint32_t>(nSeqNum) - 1;
        m_nHighestExtSeqNumReceived = nSeqNum;
    } else {
        // Extend with the cycle count of the highest number so far; a number just below
        // 0xFFFF after a wrap belongs to the previous cycle.
        const uint16_t nHighestSeq = static_cast<uint16_t>(m_nHighestExtSeqNumReceived);
        // The delta is the signed 16-bit distance from the low half of the highest. If the highest
        // is 0x1FFFF and the new number is 2, the delta is 3 and the highest becomes 0x20002.
        const auto nDelta = static_cast<int16_t>(static_cast<uint16_t>(nSeqNum - nHighestSeq));
        switch (m_sequenceJump.Check(nSeqNum, nDelta)) {
        case RtpSequenceJump::Verdict::Unconfirmed:
            // A packet after an unconfirmed jump changes no counter, gap or jitter value.
            return;
        case RtpSequenceJump::Verdict::Confirmed: {
            // The sender restarted its sequence: this packet follows the highest so far, and
            // the base moves with the numbering so that the counts stay continuous.
            const uint32_t nNext = m_nHighestExtSeqNumReceived + 1;
            // Suppose the highest is 70000 (nNext 70001 = 0x11171) and the new number is 5. Then
            // 0x10005 = 65541 is below nNext, so it becomes 131077. The base moves by 61076, and
            // the expected count grows by exactly one.
            uint32_t nRebased = (nNext & 0xFFFF0000u) | nSeqNum;
            if (nRebased < nNext) {
                nRebased += 0x10000;
            }
            m_nBaseExtSeqNumReceived += nRebased - nNext;
            m_nHighestExtSeqNumReceived = nRebased;
            break;
        }
        case RtpSequenceJump::Verdict::InRange:
            // A late packet (negative delta) counts as received but leaves the highest unchanged.
            if (nDelta > 0) {
                m_nHighestExtSeqNumReceived += static_cast<uint32_t>(static_cast<int32_t>(nDelta));
            }
            break;
        }
    }
    ++m_nPacketsReceivedSinceLastReset;
    ++m_nTotNumPacketsReceived;
    // Kilobytes are counted as units of 1000 bytes.
    m_dTotNumKBytesReceived += nBytes / 1000.0;

    // Inter-arrival gaps.
    if (m_nTotNumPacketsReceived > 1) {
        // The first packet has no earlier reception time. A negative gap, from a wall clock
        // stepping back, counts as 0, and a gap over 32 bits saturates.
        const int64_t nGapUs = MicrosecondsOf(timeNow) - MicrosecondsOf(m_lastPacketReceptionTime);
        const uint32_t nGap = nGapUs <= 0 ? 0 : nGapUs > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<uint32_t>(nGapUs);
        if (nGap < m_nMinInterPacketGapUS) {
            m_nMinInterPacketGapUS = nGap;
        }
        if (nGap > m_nMaxInterPacketGapUS) {
            m_nMaxInterPacketGapUS = nGap;
        }
        m_totalInterPacketGaps.tv_usec += static_cast<suseconds_t>(nGap % 1000000);
        m_totalInterPacketGaps.tv_sec += static_cast<time_t>(nGap / 1000000);
        // Each addition adds less than 1000000 to tv_usec, so one carry is enough.
        if (m_totalInterPacketGaps.tv_usec >= 1000000) {
            m_totalInterPacketGaps.tv_usec -= 1000000;
            ++m_totalInterPacketGaps.tv_sec;
        }
    }
    m_lastPacketReceptionTime = timeNow;

    // Interarrival jitter (RFC 3550 A.8) in timestamp units.
    if (nTimestampFrequency != 0) {
        const int64_t nNowUs = MicrosecondsOf(timeNow);
        // Arrival time in timestamp units, modulo 2^32 like the RTP timestamp itself.
        const uint64_t nSeconds = static_cast<uint64_t>(nNowUs) / 1000000;
        const uint64_t nMicros = static_cast<uint64_t>(nNowUs) % 1000000;
        // Seconds and microseconds are scaled separately. At 90000 Hz, 1.5 s gives 90000 + 45000 =
        // 135000.
        const auto nArrival = static_cast<uint32_t>(nSeconds * nTimestampFrequency +
                                                    nMicros * nTimestampFrequency / 1000000);
        // Only differences of transit matter, so it is kept as the 32-bit difference read as
        // signed.
        const int64_t nTransit = static_cast<int32_t>(nArrival - nRtpTimestamp);
        if (m_bHaveTransit) {
            // Differences of the 32-bit transit values, taken wrap-safe.
            const int64_t nD = static_cast<int32_t>(static_cast<uint32_t>(nTransit - m_nLastTransit));
            // J += (|D| - J) / 16. Starting from 0 with D = 160, J becomes 10.
            m_dJitter += (std::fabs(static_cast<double>(nD)) - m_dJitter) / 16.0;
        }
        m_bHaveTransit = true;
        m_nLastTransit = nTransit;
    }
}

void RTPReceptionStats::noteIncomingSR(uint32_t nNtpTimestampMSW, uint32_t nNtpTimestampLSW, const timeval& timeNow)
{
    m_nLastReceivedSR_NTPmsw = nNtpTimestampMSW;
    m_nLastReceivedSR_NTPlsw = nNtpTimestampLSW;
    m_lastReceivedSR_time = timeNow;
}

RTPReceptionStats* RTPReceptionStatsDB::lookup(uint32_t nSSRC) const
{
    const auto it = m_senders.find(nSSRC);
    // The stats object stays owned by the map; callers get a non-owning pointer.
    return it == m_senders.end() ? nullptr : it->second.get();
}

bool RTPReceptionStatsDB::noteIncomingPacket(uint32_t nSSRC, uint16_t nSeqNum, uint32_t nRtpTimestamp,
                                             uint32_t nTimestampFrequency, uint32_t nBytes, const timeval& timeNow)
{
    RTPReceptionStats* pStats = lookup(nSSRC);
    if (pStats == nullptr) {
        // The packet is not counted, and RTPSource drops it entirely when this returns false.
        if (m_senders.size() >= kMaxSenders) {
            return false;
        }
        auto created = std::make_unique<RTPReceptionStats>(nSSRC);
        pStats = created.get();
        // The map is keyed by SSRC, so the iterator visits senders in ascending SSRC order.
        m_senders.emplace(nSSRC, std::move(created));
    }
    pStats->noteIncomingPacket(nSeqNum, nRtpTimestamp, nTimestampFrequency, nBytes, timeNow);
    return true;
}

void RTPReceptionStatsDB::noteIncomingSR(uint32_t nSSRC, uint32_t nNtpTimestampMSW, uint32_t nNtpTimestampLSW,
                                         const timeval& timeNow)
{
    // Only senders whose packets were counted: an SR alone does not take a table slot.
    if (RTPReceptionStats* pStats = lookup(nSSRC)) {
        pStats->noteIncomingSR(nNtpTimestampMSW, nNtpTimestampLSW, timeNow);
    }
}

uint32_t RTPReceptionStatsDB::numActiveSourcesSinceLastReset() const
{
    uint32_t nActive = 0;
    for (const auto& [nSSRC, pStats] : m_senders) {
        if (pStats->numPacketsReceivedSinceLastReset() > 0) {
            ++nActive;
        }
    }
    return nActive;
}

void RTPReceptionStatsDB::reset()
{
    for (auto& [nSSRC, pStats] : m_senders) {
        // Entries and their totals stay; each sender becomes inactive until its next counted
        // packet.
        pStats->reset();
    }
}

RTPReceptionStatsDB::Iterator::Iterator(const RTPReceptionStatsDB& db) : m_db(db), m_it(db.m_senders.begin()) {}

RTPReceptionStats* RTPReceptionStatsDB::Iterator::next(Boolean bIncludeInactive)
{
    while (m_it != m_db.m_senders.end()) {
        RTPReceptionStats* pStats = m_it->second.get();
        // It advances before returning, so the next call resumes after the sender just returned.
        ++m_it;
        if (bIncludeInactive || pStats->numPacketsReceivedSinceLastReset() > 0) {
            return pStats;
        }
    }
    return nullptr;
}
