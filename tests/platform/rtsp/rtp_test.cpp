/*
 * Checks RTP header parsing and the reorder buffer that releases packets in sequence order.
 * ParseRtpPacketHeader returns an optional header with the fixed fields and the payload offset and
 * length once CSRCs, extension and padding are stripped, or nothing for a damaged packet. RunSteps
 * drives RtpReorderBuffer: it inserts each packet with its time, then drains everything PopReady
 * releases at that time. Each released sequence number is recorded with its loss flag. The
 * scenarios cover gaps held until a time threshold, duplicates, wraparound, lone and confirmed
 * jumps, the next deadline, and the packet and byte limits.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/rtsp/rtp_packet.h"
#include "platform/rtsp/rtp_reorder_buffer.h"

namespace {

using Bytes = std::vector<uint8_t>;

TEST(RtspMediaRtpHeaderTest, ValidHeadersGiveThePayload)
{
    struct Case {
        const char* pszName;
        Bytes packet;
        size_t nOffset;
        size_t nLength;
    };
    // 0x80 is version 2 with no flags. 0xE0 sets the marker with payload type 0x60, followed by
    // sequence 0x1234, timestamp 0x1000 and the SSRC. Cases change only the first byte, so the
    // fixed fields must read the same under every flag.
    const Bytes fixed = {0x80, 0xE0, 0x12, 0x34, 0, 0, 0x10, 0, 0xAA, 0xBB, 0xCC, 0xDD};
    // Copies the fixed header, replaces its first byte and appends the tail.
    auto with = [&](uint8_t nFirst, Bytes tail) {
        Bytes b = fixed;
        b[0] = nFirst;
        b.insert(b.end(), tail.begin(), tail.end());
        return b;
    };
    // Extension: the 4-byte extension header declares 1 word, so 12 + 4 + 4 = 20 and the payload
    // is 7,8. Padding: the last byte 3 strips 0,0,3 and leaves 5,6. 0xB1: a 4-byte CSRC and an
    // empty extension header give offset 20; of {4,1}, count 1 strips itself and leaves 1 byte.
    const Case cases[] = {
        {"plain", with(0x80, {1, 2, 3}), 12, 3},
        {"empty payload", with(0x80, {}), 12, 0},
        {"two CSRCs", with(0x82, {0, 0, 0, 1, 0, 0, 0, 2, 9}), 20, 1},
        {"extension", with(0x90, {0xBE, 0xDE, 0, 1, 1, 2, 3, 4, 7, 8}), 20, 2},
        {"padding", with(0xA0, {5, 6, 0, 0, 3}), 12, 2},
        {"padding is the whole payload", with(0xA0, {0, 2}), 12, 0},
        {"CSRC, extension and padding", with(0xB1, {0, 0, 0, 1, 0, 0, 0, 0, 4, 1}), 20, 1},
    };
    for (const Case& c : cases) {
        const auto header = ParseRtpPacketHeader(c.packet.data(), c.packet.size());
        ASSERT_TRUE(header) << c.pszName;
        EXPECT_TRUE(header->bMarker) << c.pszName;
        EXPECT_EQ(header->nPayloadType, 0x60) << c.pszName;
        EXPECT_EQ(header->nSequenceNumber, 0x1234) << c.pszName;
        EXPECT_EQ(header->nTimestamp, 0x1000u) << c.pszName;
        EXPECT_EQ(header->nSSRC, 0xAABBCCDDu) << c.pszName;
        EXPECT_EQ(header->nPayloadOffset, c.nOffset) << c.pszName;
        EXPECT_EQ(header->nPayloadLength, c.nLength) << c.pszName;
    }
}

TEST(RtspMediaRtpHeaderTest, DamagedHeadersAreRefused)
{
    const Bytes fixed = {0x80, 0x60, 0, 1, 0, 0, 0, 0, 0, 0, 0, 1};
    auto with = [&](uint8_t nFirst, Bytes tail) {
        Bytes b = fixed;
        b[0] = nFirst;
        b.insert(b.end(), tail.begin(), tail.end());
        return b;
    };
    // 0x8F declares 15 CSRCs, 60 bytes, one more than given. 0xFFFF extension words far exceed the
    // packet. 0xB0 with extension length 0 leaves one payload byte, so a padding count of 5 would
    // reach into the extension.
    const Bytes cases[] = {
        Bytes(fixed.begin(), fixed.begin() + 11), // short
        with(0x40, {1}),                          // version 1
        with(0xC0, {1}),                          // version 3
        with(0x81, {0, 0, 0}),                    // CSRC list cut
        with(0x8F, Bytes(59, 0)),                 // 15 CSRCs need 60 bytes
        with(0x90, {0, 0, 0}),                    // extension header cut
        with(0x90, {0, 0, 0, 2, 1, 2, 3, 4}),     // extension body cut
        with(0x90, {0, 0, 0xFF, 0xFF}),           // huge extension length
        with(0xA0, {}),                           // padding without a count byte
        with(0xA0, {1, 2, 0}),                    // padding count 0
        with(0xA0, {1, 2, 4}),                    // padding beyond the payload
        with(0xB0, {0, 0, 0, 0, 5}),              // padding into the extension
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_FALSE(ParseRtpPacketHeader(cases[i].data(), cases[i].size())) << "case " << i;
    }
    // A null buffer with size 0 is refused like a short packet.
    EXPECT_FALSE(ParseRtpPacketHeader(nullptr, 0));
}

// Reorder buffer scenarios: each step inserts a packet at a time or lets time pass; the packets
// released so far (sequence number, loss flag) are compared at the end.
struct Step {
    // Signed and wider than 16 bits, so every sequence number fits and -1 can mark a step without
    // a packet.
    int32_t nSeq; // -1: no packet, only a release check
    int64_t nTimeUs;
};

struct ReleasedPacket {
    uint16_t nSeq;
    bool bLossBefore;
    bool operator==(const ReleasedPacket&) const = default;
};

// Lets gtest print released packets, with L marking a loss before the packet.
void PrintTo(const ReleasedPacket& p, std::ostream* os) { *os << p.nSeq << (p.bLossBefore ? "L" : ""); }

std::vector<ReleasedPacket> RunSteps(RtpReorderBuffer& buffer, const std::vector<Step>& steps)
{
    std::vector<ReleasedPacket> released;
    for (const Step& step : steps) {
        if (step.nSeq >= 0) {
            RtpReorderBuffer::Packet packet;
            packet.nSequenceNumber = static_cast<uint16_t>(step.nSeq);
            // A one-byte payload, the low byte of the sequence number. It is checked on release to
            // show the payload travels with its packet.
            packet.payload = {static_cast<uint8_t>(step.nSeq)};
            buffer.Insert(std::move(packet), step.nTimeUs);
        }
        // Drains until PopReady has nothing more at this time, so each step sees every packet due
        // by then.
        while (auto r = buffer.PopReady(step.nTimeUs)) {
            EXPECT_EQ(r->packet.payload.size(), 1u);
            released.push_back({r->packet.nSequenceNumber, r->bLossBefore});
        }
    }
    return released;
}

TEST(RtspMediaReorderTest, Scenarios)
{
    constexpr int64_t kThreshold = 1000000;
    struct Case {
        const char* pszName;
        std::vector<Step> steps;
        std::vector<ReleasedPacket> expected;
    };
    // The deadline runs from when the oldest waiting packet arrived. 12 at 100 is held until 100 +
    // 1000000, and one microsecond earlier nothing leaves. Once 12 leaves, 14 (arrived 500000) is
    // the oldest, so the gap at 13 is given up at 1500000. In the jump cases 30000 never appears,
    // and 30001 carries the loss flag. A restart first flushes 12 and 13 in order.
    const Case cases[] = {
        {"in order", {{10, 0}, {11, 1}, {12, 2}}, {{10, false}, {11, false}, {12, false}}},
        {"swapped", {{10, 0}, {12, 1}, {11, 2}, {13, 3}}, {{10, false}, {11, false}, {12, false}, {13, false}}},
        {"lost, released only after the threshold",
         {{10, 0}, {12, 100}, {13, 200}, {-1, 100 + kThreshold - 1}, {-1, 100 + kThreshold}},
         {{10, false}, {12, true}, {13, false}}},
        {"lost, a later arrival does not release before the threshold",
         {{10, 0}, {12, 100}, {14, 500000}, {-1, 1000099}, {-1, 1000100}, {-1, 1500100}},
         {{10, false}, {12, true}, {14, true}}},
        {"duplicates and late packets are dropped",
         {{10, 0}, {11, 1}, {11, 2}, {10, 3}, {13, 4}, {13, 5}, {12, 6}, {5, 7}},
         {{10, false}, {11, false}, {12, false}, {13, false}}},
        {"wrap of the sequence number",
         {{65534, 0}, {0, 1}, {65535, 2}, {1, 3}},
         {{65534, false}, {65535, false}, {0, false}, {1, false}}},
        {"a lone jump is dropped, a confirmed jump restarts",
         {{10, 0}, {11, 1}, {20000, 2}, {12, 3}, {30000, 4}, {30001, 5}, {30002, 6}},
         {{10, false}, {11, false}, {12, false}, {30001, true}, {30002, false}}},
        {"a restart flushes the waiting packets in order",
         {{10, 0}, {13, 1}, {12, 2}, {40000, 3}, {40001, 4}},
         {{10, false}, {12, true}, {13, false}, {40001, true}}},
        {"a packet far behind is dropped", {{1000, 0}, {800, 1}, {1001, 2}}, {{1000, false}, {1001, false}}},
    };
    for (const Case& c : cases) {
        // A fresh buffer for each case, so no state carries over.
        RtpReorderBuffer buffer(kThreshold);
        EXPECT_EQ(RunSteps(buffer, c.steps), c.expected) << c.pszName;
    }
}

TEST(RtspMediaReorderTest, DeadlineIsTheOldestWaitingPacketPlusThreshold)
{
    RtpReorderBuffer buffer(1000);
    // An empty buffer has no deadline.
    EXPECT_FALSE(buffer.NextDeadlineUs());
    // 1 passes, while 3, 5 and 4 wait behind the gap at 2. The deadline runs from 3, the oldest
    // waiting: 50 + 1000 = 1050.
    RunSteps(buffer, {{1, 0}, {3, 50}, {5, 70}, {4, 90}});
    ASSERT_TRUE(buffer.NextDeadlineUs());
    EXPECT_EQ(*buffer.NextDeadlineUs(), 1050);
    // A new threshold also moves the deadline of packets already waiting: 50 + 10 = 60.
    buffer.SetThresholdUs(10);
    EXPECT_EQ(*buffer.NextDeadlineUs(), 60);
    // At 60 the gap at 2 is given up, and 3, 4 and 5 then leave in order.
    EXPECT_EQ(RunSteps(buffer, {{-1, 60}}), (std::vector<ReleasedPacket>{{3, true}, {4, false}, {5, false}}));
    EXPECT_FALSE(buffer.NextDeadlineUs());
}

TEST(RtspMediaReorderTest, BoundsInPacketsAndBytesGiveUpTheOldestGap)
{
    // The third argument caps the waiting packets, the fourth the waiting payload bytes.
    RtpReorderBuffer byCount(1000000, 3, 1000);
    // 0 passes; 2, 3, 4 wait behind the gap at 1; 6 makes four: the gap at 1 is given up.
    EXPECT_EQ(RunSteps(byCount, {{0, 0}, {2, 1}, {3, 2}, {4, 3}, {6, 4}}),
              (std::vector<ReleasedPacket>{{0, false}, {2, true}, {3, false}, {4, false}}));
    EXPECT_EQ(byCount.WaitingPackets(), 1u);

    // Payloads are 1 byte each, so after 6 three bytes wait against a cap of 2. Giving up the gap
    // at 1 releases only 2, because 4 still waits behind the gap at 3. That leaves 4 and 6: two
    // packets, two bytes.
    RtpReorderBuffer byBytes(1000000, 100, 2);
    EXPECT_EQ(RunSteps(byBytes, {{0, 0}, {2, 1}, {4, 2}, {6, 3}}),
              (std::vector<ReleasedPacket>{{0, false}, {2, true}}));
    EXPECT_EQ(byBytes.WaitingPackets(), 2u);
    EXPECT_EQ(byBytes.WaitingBytes(), 2u);
}

} // namespace
