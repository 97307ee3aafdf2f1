#pragma once
// Puts RTP packets of one stream back into sequence order. A packet in order passes at once; after
// a gap the later packets wait until the oldest of them has waited the reordering threshold, then
// the gap is given up as lost. Duplicates and packets older than the next expected one are
// dropped; a large jump of the sequence numbers, confirmed by the packet that follows it, restarts
// the sequence (RFC 3550 appendix A.1). Times are microseconds of any monotonic clock.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <vector>

#include "platform/rtsp/rtp_packet.h"

class RtpReorderBuffer {
public:
    struct Packet {
        uint16_t nSequenceNumber = 0;
        bool bMarker = false;
        uint32_t nTimestamp = 0;
        std::vector<uint8_t> payload;
    };
    struct Released {
        Packet packet;
        // Packets were lost (or the sequence restarted) just before this one.
        bool bLossBefore = false;
    };

    static constexpr size_t kDefaultMaxPackets = 2048;
    static constexpr size_t kDefaultMaxBytes = 8 * 1024 * 1024;

    explicit RtpReorderBuffer(int64_t nThresholdUs = 100000, size_t nMaxPackets = kDefaultMaxPackets,
                              size_t nMaxBytes = kDefaultMaxBytes);

    void SetThresholdUs(int64_t nThresholdUs) { m_nThresholdUs = nThresholdUs < 0 ? 0 : nThresholdUs; }

    // Takes one packet that arrived at nNowUs; false when it was dropped (duplicate, too old, or
    // an unconfirmed jump).
    bool Insert(Packet packet, int64_t nNowUs);
    // The next packet in order that may leave now, or null.
    std::optional<Released> PopReady(int64_t nNowUs);
    // When the oldest waiting packet's time is up; null when nothing waits behind a gap.
    std::optional<int64_t> NextDeadlineUs() const;

    size_t WaitingPackets() const { return m_waiting.size(); }
    size_t WaitingBytes() const { return m_nWaitingBytes; }

private:
    struct Waiting {
        Packet packet;
        int64_t nArrivalUs;
    };

    void MoveInOrderToReady();
    // Gives up the gap before the lowest waiting packet.
    void SkipGap();

    int64_t m_nThresholdUs;
    size_t m_nMaxPackets;
    size_t m_nMaxBytes;
    bool m_bStarted = false;
    int64_t m_nNextExtSeq = 0; // extended number of the next packet expected
    bool m_bNextHasLossBefore = false;
    RtpSequenceJump m_sequenceJump;
    std::map<int64_t, Waiting> m_waiting;
    // Extended numbers of the waiting packets in arrival order; entries of packets that have left
    // are skipped when met at the front.
    mutable std::deque<int64_t> m_arrivalOrder;
    size_t m_nWaitingBytes = 0;
    std::deque<Released> m_ready;
};
