#pragma once
// Reception statistics of one RTP source, kept per sender (SSRC), as RFC 3550 section 6.4.1 and
// appendix A.3 count them.

#include <sys/time.h>

#include <cstdint>
#include <map>
#include <memory>

#include "platform/rtsp/rtp_packet.h"
#include "platform/rtsp/rtsp_types.h"

class RTPReceptionStats {
public:
    explicit RTPReceptionStats(uint32_t nSSRC);

    uint32_t SSRC() const { return m_nSSRC; }
    uint32_t numPacketsReceivedSinceLastReset() const { return m_nPacketsReceivedSinceLastReset; }
    uint32_t totNumPacketsReceived() const { return m_nTotNumPacketsReceived; }
    double totNumKBytesReceived() const { return m_dTotNumKBytesReceived; }
    // Highest extended sequence number received minus the one before the first.
    uint32_t totNumPacketsExpected() const;
    uint32_t baseExtSeqNumReceived() const { return m_nBaseExtSeqNumReceived; }
    uint32_t highestExtSeqNumReceived() const { return m_nHighestExtSeqNumReceived; }
    uint32_t jitter() const;
    uint32_t minInterPacketGapUS() const { return m_nMinInterPacketGapUS; }
    uint32_t maxInterPacketGapUS() const { return m_nMaxInterPacketGapUS; }
    timeval totalInterPacketGaps() const { return m_totalInterPacketGaps; }
    // Middle 32 bits of the NTP time of the last sender report, and when it arrived (for LSR/DLSR).
    uint32_t lastReceivedSR_NTPmsw() const { return m_nLastReceivedSR_NTPmsw; }
    uint32_t lastReceivedSR_NTPlsw() const { return m_nLastReceivedSR_NTPlsw; }
    timeval lastReceivedSR_time() const { return m_lastReceivedSR_time; }

    // One packet of nBytes (header included) with sequence number nSeqNum and RTP timestamp
    // nRtpTimestamp, arriving at timeNow; nTimestampFrequency feeds the jitter. A packet after an
    // unconfirmed jump is not counted.
    void noteIncomingPacket(uint16_t nSeqNum, uint32_t nRtpTimestamp, uint32_t nTimestampFrequency, uint32_t nBytes,
                            const timeval& timeNow);
    void noteIncomingSR(uint32_t nNtpTimestampMSW, uint32_t nNtpTimestampLSW, const timeval& timeNow);
    void reset() { m_nPacketsReceivedSinceLastReset = 0; }

private:
    uint32_t m_nSSRC;
    bool m_bHaveSeenInitialSequenceNumber = false;
    RtpSequenceJump m_sequenceJump;
    uint32_t m_nPacketsReceivedSinceLastReset = 0;
    uint32_t m_nTotNumPacketsReceived = 0;
    double m_dTotNumKBytesReceived = 0.0;
    uint32_t m_nBaseExtSeqNumReceived = 0;
    uint32_t m_nHighestExtSeqNumReceived = 0;
    double m_dJitter = 0.0;
    bool m_bHaveTransit = false;
    int64_t m_nLastTransit = 0;
    uint32_t m_nMinInterPacketGapUS = 0xFFFFFFFFu;
    uint32_t m_nMaxInterPacketGapUS = 0;
    timeval m_totalInterPacketGaps{};
    timeval m_lastPacketReceptionTime{};
    uint32_t m_nLastReceivedSR_NTPmsw = 0;
    uint32_t m_nLastReceivedSR_NTPlsw = 0;
    timeval m_lastReceivedSR_time{};
};

class RTPReceptionStatsDB {
public:
    // Senders are kept up to this many; packets of further SSRCs are not counted.
    static constexpr size_t kMaxSenders = 64;

    RTPReceptionStats* lookup(uint32_t nSSRC) const;
    // Counts one packet of nSSRC; false when the table is full and nSSRC is new.
    bool noteIncomingPacket(uint32_t nSSRC, uint16_t nSeqNum, uint32_t nRtpTimestamp, uint32_t nTimestampFrequency,
                            uint32_t nBytes, const timeval& timeNow);
    void noteIncomingSR(uint32_t nSSRC, uint32_t nNtpTimestampMSW, uint32_t nNtpTimestampLSW, const timeval& timeNow);
    // Senders with a packet since the last reset.
    uint32_t numActiveSourcesSinceLastReset() const;
    void reset();

    class Iterator {
    public:
        explicit Iterator(const RTPReceptionStatsDB& db);
        // The next sender's statistics, or null; inactive senders only when bIncludeInactive.
        RTPReceptionStats* next(Boolean bIncludeInactive = False);

    private:
        const RTPReceptionStatsDB& m_db;
        std::map<uint32_t, std::unique_ptr<RTPReceptionStats>>::const_iterator m_it;
    };

private:
    std::map<uint32_t, std::unique_ptr<RTPReceptionStats>> m_senders;
};
