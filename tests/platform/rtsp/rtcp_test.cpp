/*
 * Checks the RTCP compound parser, the receiver-report builder and the per-source reception
 * statistics. Hand-built packets are joined into compound datagrams and passed to
 * ParseRtcpCompound. It returns an optional result holding the sender reports and BYE sources, or
 * nothing when any rule of the compound is broken. BuildRtcpReceiverReport output is compared byte
 * for byte and then parsed again, so builder and parser must stay in agreement. RTPReceptionStats
 * is driven with sequence numbers, RTP timestamps, sizes and arrival times to check counts, gaps
 * and jitter. RTPReceptionStatsDB is driven with several SSRCs to check its active set, iteration
 * and sender limit.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/rtsp/rtcp_packet.h"
#include "platform/rtsp/rtp_reception_stats.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Sender report with no blocks. 0x80 is version 2 with no padding and a count of 0. Length 6 means
// (6 + 1) * 4 = 28 bytes: header, SSRC and five sender-info words. The octet word 0,0,1,0 reads as
// 256.
const Bytes kSenderReport = {
    0x80, 200,  0,    6,    // SR, no blocks, 7 words
    0x11, 0x22, 0x33, 0x44, // SSRC
    0xE0, 0x00, 0x00, 0x01, // NTP msw
    0x80, 0x00, 0x00, 0x00, // NTP lsw
    0,    0,    0x10, 0,    // RTP timestamp
    0,    0,    0,    5,    // packets
    0,    0,    1,    0,    // octets
};
// Receiver report with no blocks and length 1, so 8 bytes: the header plus sender SSRC 9. It opens
// the compounds below, which need an SR or RR first.
const Bytes kEmptyRR = {0x80, 201, 0, 1, 0, 0, 0, 9};
// BYE with a source count of 1 and length 1: the header plus one SSRC, the same SSRC as the SR.
const Bytes kBye = {0x81, 203, 0, 1, 0x11, 0x22, 0x33, 0x44};
// SDES with one chunk: the SSRC, then item type 1 with length 1 holding 'a', then the zero end
// byte. This fills exactly the 12 bytes that length 2 declares.
const Bytes kSdes = {0x81, 202, 0, 2, 0x11, 0x22, 0x33, 0x44, 1, 1, 'a', 0};

// Joins the packets in order into one datagram; a brace list of bytes can stand as a part.
Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

TEST(RtspMediaRtcpParseTest, SenderReportAndBye)
{
    // The SDES between SR and BYE is accepted but adds neither a sender report nor a BYE source.
    const Bytes compound = Concat({kSenderReport, kSdes, kBye});
    const auto parsed = ParseRtcpCompound(compound.data(), compound.size());
    ASSERT_TRUE(parsed);
    ASSERT_EQ(parsed->senderReports.size(), 1u);
    const RtcpSenderReport& sr = parsed->senderReports[0];
    EXPECT_EQ(sr.nSSRC, 0x11223344u);
    EXPECT_EQ(sr.nNtpMsw, 0xE0000001u);
    EXPECT_EQ(sr.nNtpLsw, 0x80000000u);
    EXPECT_EQ(sr.nRtpTimestamp, 0x1000u);
    EXPECT_EQ(sr.nPacketCount, 5u);
    EXPECT_EQ(sr.nOctetCount, 256u);
    EXPECT_EQ(parsed->byeSSRCs, std::vector<uint32_t>{0x11223344u});

    // A receiver report first, a padded BYE of two sources last.
    const Bytes paddedBye = {0xA2, 203, 0, 3, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 4};
    // 0xA2 sets padding and a source count of 2. Length 3 gives 16 bytes, and the last byte 4
    // marks the final word as padding, so only SSRCs 1 and 2 are reported.
    const Bytes second = Concat({kEmptyRR, paddedBye});
    const auto parsed2 = ParseRtcpCompound(second.data(), second.size());
    ASSERT_TRUE(parsed2);
    // A receiver report yields no sender report.
    EXPECT_TRUE(parsed2->senderReports.empty());
    EXPECT_EQ(parsed2->byeSSRCs, (std::vector<uint32_t>{1, 2}));
}

TEST(RtspMediaRtcpParseTest, InvalidCompoundsAreRefused)
{
    Bytes badVersion = kSenderReport;
    // 0x40 is version 1.
    badVersion[0] = 0x40;
    Bytes shortSr = kSenderReport;
    // Length 5 gives 24 bytes, four short of the 28 an SR needs.
    shortSr[3] = 5;
    shortSr.resize(24);
    Bytes srWithBlock = kSenderReport;
    srWithBlock[0] = 0x81; // claims a report block it does not have
    // The padding bit on the first packet of a compound is refused.
    Bytes paddedFirst = kEmptyRR;
    paddedFirst[0] = 0xA0;
    Bytes byeTooMany = kBye;
    // A source count of 2 needs 12 bytes, but length 1 gives only 8.
    byeTooMany[0] = 0x82;
    Bytes laterBadVersion = kBye;
    // 0x01 is version 0 on a later packet, so the version of every packet is checked.
    laterBadVersion[0] = 0x01;
    // Padding count 0 in the last byte.
    Bytes paddingZero = {0xA1, 203, 0, 2, 0, 0, 0, 1, 0, 0, 0, 0};
    // Padding count 9 exceeds the 8-byte packet.
    Bytes paddingTooLong = {0xA0, 203, 0, 1, 0, 0, 0, 9};
    // The 3-byte entry is shorter than the 4-byte common header. The last six entries have a valid
    // RR first, so only the second packet breaks a rule.
    const Bytes cases[] = {
        {},
        {0x80, 200, 0},
        badVersion,
        shortSr,
        srWithBlock,
        paddedFirst,
        kBye, // BYE alone: not SR or RR first
        kSdes,
        Concat({kSenderReport, {0x80}}),                   // trailing byte
        Concat({kEmptyRR, {0x81, 203, 0, 5, 0, 0, 0, 1}}), // length beyond the datagram
        Concat({kEmptyRR, byeTooMany}),
        Concat({kEmptyRR, laterBadVersion}),
        Concat({kEmptyRR, {0xA1, 203, 0, 2, 0, 0, 0, 1, 0, 0, 0, 4}, kSdes}), // padding not last
        Concat({kEmptyRR, paddingZero}),
        Concat({kEmptyRR, paddingTooLong}),
    };
    for (size_t i = 0; i < std::size(cases); ++i) {
        // The index in the message points at the failing entry.
        EXPECT_FALSE(ParseRtcpCompound(cases[i].data(), cases[i].size())) << "case " << i;
    }
    // A null buffer with size 0 is refused like the empty datagram.
    EXPECT_FALSE(ParseRtcpCompound(nullptr, 0));
}

TEST(RtspMediaRtcpBuildTest, ReceiverReportSdesAndByeLayout)
{
    RtcpReportBlock block;
    block.nSSRC = 0x01020304;
    block.nFractionLost = 0x40;
    // Sent as the 24-bit two's complement FF FF FE after the fraction byte.
    block.nCumulativeLost = -2;
    block.nExtendedHighestSeq = 0x00010005;
    block.nJitter = 0x77;
    block.nLastSR = 0xAABBCCDD;
    block.nDelaySinceLastSR = 0x00018000;
    // The last argument appends a BYE for the reporter's SSRC. RR length 7 is the SSRC word plus
    // six block words, 32 bytes in all.
    const Bytes packet = BuildRtcpReceiverReport(0xCAFEBABE, {block}, "cam", true);
    const Bytes expected = {
        // RR: V=2, RC=1, PT=201, length 7
        0x81,
        201,
        0,
        7,
        0xCA,
        0xFE,
        0xBA,
        0xBE,
        0x01,
        0x02,
        0x03,
        0x04,
        0x40,
        0xFF,
        0xFF,
        0xFE,
        0x00,
        0x01,
        0x00,
        0x05,
        0x00,
        0x00,
        0x00,
        0x77,
        0xAA,
        0xBB,
        0xCC,
        0xDD,
        0x00,
        0x01,
        0x80,
        0x00,
        // SDES: SC=1, PT=202, length 3; CNAME "cam", end, padded to a word
        0x81,
        202,
        0,
        3,
        0xCA,
        0xFE,
        0xBA,
        0xBE,
        1,
        3,
        'c',
        'a',
        'm',
        0,
        0,
        0,
        // BYE: SC=1, PT=203, length 1
        0x81,
        203,
        0,
        1,
        0xCA,
        0xFE,
        0xBA,
        0xBE,
    };
    // SDES length 3 is 16 bytes. The item 1,3,'c','a','m' takes 5 bytes, the end byte makes 6, and
    // two zero bytes pad it to a word.
    EXPECT_EQ(packet, expected);
    // What we send is a valid compound by our own checks.
    EXPECT_TRUE(ParseRtcpCompound(packet.data(), packet.size()));
}

TEST(RtspMediaRtcpBuildTest, EdgesOfTheReport)
{
    // No blocks, a CNAME whose end byte completes a word (needs a whole null word after it).
    const Bytes plain = BuildRtcpReceiverReport(1, {}, "ab", false);
    // The item 1,2,'a','b' fills a whole word, so the end marker takes a full zero word and SDES
    // length is 3. RR length 1 is the SSRC alone, and no BYE is added because the flag is false.
    EXPECT_EQ(plain, (Bytes{0x80, 201, 0, 1, 0, 0, 0, 1, 0x81, 202, 0, 3, 0, 0, 0, 1, 1, 2, 'a', 'b', 0, 0, 0, 0}));

    RtcpReportBlock lost;
    lost.nCumulativeLost = 0x7FFFFFFF;
    // 40 blocks exceed the 5-bit report count, so only 31 go out: RC is 31 and length is 1 + 6 *
    // 31 = 187 words.
    std::vector<RtcpReportBlock> many(40, lost);
    const Bytes big = BuildRtcpReceiverReport(1, many, std::string(300, 'x'), false);
    EXPECT_EQ(big[0], 0x80 | 31);
    EXPECT_EQ(big[3], 1 + 6 * 31);
    // Cumulative loss clamped to 0x7FFFFF.
    EXPECT_EQ(big[13], 0x7F);
    EXPECT_EQ(big[14], 0xFF);
    EXPECT_EQ(big[15], 0xFF);
    // The SDES chunk starts after the 8-byte RR header and SSRC plus 31 blocks of 24 bytes, at
    // 752. Its CNAME length byte is at +9, after the 4-byte header, the SSRC and the item type.
    const size_t nSdes = 8 + 24 * 31;
    EXPECT_EQ(big[nSdes + 9], 255); // CNAME cut to 255 bytes
    EXPECT_EQ(big.size() % 4, 0u);
    // The parser accepts even this maximal report.
    EXPECT_TRUE(ParseRtcpCompound(big.data(), big.size()));

    RtcpReportBlock negative;
    negative.nCumulativeLost = -0x7FFFFFFF;
    const Bytes neg = BuildRtcpReceiverReport(1, {negative}, "", false);
    // -0x7FFFFFFF is clamped to the lowest 24-bit value, -0x800000, which goes out as 80 00 00.
    EXPECT_EQ(neg[13], 0x80);
    EXPECT_EQ(neg[14], 0x00);
    EXPECT_EQ(neg[15], 0x00);
}

// Splits microseconds into whole seconds and the rest: 1035000 gives 1 s and 35000 us.
timeval At(int64_t nUs) { return timeval{static_cast<time_t>(nUs / 1000000), static_cast<suseconds_t>(nUs % 1000000)}; }

TEST(RtspMediaReceptionStatsTest, SequenceNumbersGapsAndJitter)
{
    RTPReceptionStats stats(7);
    // 90 kHz, 10 ms apart in both time and timestamp: no jitter.
    stats.noteIncomingPacket(65534, 0, 90000, 1000, At(1000000));
    stats.noteIncomingPacket(65535, 900, 90000, 1000, At(1010000));
    // 1 after 65535 is taken as the next cycle: extended 65536 + 1 = 65537, with 0 still missing.
    stats.noteIncomingPacket(1, 2700, 90000, 1000, At(1030000)); // 0 lost, across the wrap
    stats.noteIncomingPacket(0, 1800, 90000, 500, At(1035000));  // late: still counted
    EXPECT_EQ(stats.totNumPacketsReceived(), 4u);
    // The base is one below the first sequence number, so expected = 65537 - 65533 = 4 for four
    // received. The late 0 fills the only hole.
    EXPECT_EQ(stats.baseExtSeqNumReceived(), 65533u);
    EXPECT_EQ(stats.highestExtSeqNumReceived(), 65537u);
    EXPECT_EQ(stats.totNumPacketsExpected(), 4u);
    // (3 * 1000 + 500) bytes / 1000 = 3.5.
    EXPECT_DOUBLE_EQ(stats.totNumKBytesReceived(), 3.5);
    // Gaps follow arrival order, including the late packet: 10, 20 and 5 ms, summing to 35 ms.
    EXPECT_EQ(stats.minInterPacketGapUS(), 5000u);
    EXPECT_EQ(stats.maxInterPacketGapUS(), 20000u);
    EXPECT_EQ(stats.totalInterPacketGaps().tv_sec, 0);
    EXPECT_EQ(stats.totalInterPacketGaps().tv_usec, 35000);
    // The late packet arrives 5 ms after the one with a 10 ms later timestamp: its transit
    // differs by 15 ms = 1350 units, J = 1350 / 16.
    EXPECT_EQ(stats.jitter(), 84u);

    // Seq 5 raises the extended highest to 65541, so expected is 65541 - 65533 = 8 while 5
    // arrived.
    stats.noteIncomingPacket(5, 0, 90000, 0, At(1040000));
    EXPECT_EQ(stats.totNumPacketsExpected(), 8u);
    EXPECT_EQ(stats.numPacketsReceivedSinceLastReset(), 5u);
    // Reset clears only the count since the last reset; the totals stay.
    stats.reset();
    EXPECT_EQ(stats.numPacketsReceivedSinceLastReset(), 0u);
    EXPECT_EQ(stats.totNumPacketsReceived(), 5u);

    // Keeps the NTP words of the sender report and its arrival time.
    stats.noteIncomingSR(0x12345678, 0x9ABCDEF0, At(2000000));
    EXPECT_EQ(stats.lastReceivedSR_NTPmsw(), 0x12345678u);
    EXPECT_EQ(stats.lastReceivedSR_NTPlsw(), 0x9ABCDEF0u);
    EXPECT_EQ(stats.lastReceivedSR_time().tv_sec, 2);
}

TEST(RtspMediaReceptionStatsTest, JumpsCountOnlyWhenConfirmed)
{
    RTPReceptionStats stats(7);
    stats.noteIncomingPacket(100, 0, 0, 10, At(0));
    stats.noteIncomingPacket(101, 0, 0, 10, At(1));
    // 40000 is far from 101 and not followed by 40001, so it is neither counted nor taken as the
    // highest.
    stats.noteIncomingPacket(40000, 0, 0, 10, At(2)); // lone jump: not counted
    stats.noteIncomingPacket(102, 0, 0, 10, At(3));
    EXPECT_EQ(stats.totNumPacketsReceived(), 3u);
    // The base is 99, so expected is 102 - 99 = 3.
    EXPECT_EQ(stats.totNumPacketsExpected(), 3u);
    EXPECT_EQ(stats.highestExtSeqNumReceived(), 102u);
    // A restart: 10001 confirms 10000; the numbering goes on from there without a false loss.
    stats.noteIncomingPacket(10000, 0, 0, 10, At(4));
    stats.noteIncomingPacket(10001, 0, 0, 10, At(5));
    stats.noteIncomingPacket(10003, 0, 0, 10, At(6));
    EXPECT_EQ(stats.totNumPacketsReceived(), 5u);
    EXPECT_EQ(stats.totNumPacketsExpected(), 6u);
    EXPECT_EQ(stats.highestExtSeqNumReceived(), 10003u);
    // Backwards past the misorder limit, across the cycle boundary.
    stats.noteIncomingPacket(65000, 0, 0, 10, At(7));
    stats.noteIncomingPacket(65001, 0, 0, 10, At(8));
    EXPECT_EQ(stats.totNumPacketsReceived(), 6u);
    EXPECT_EQ(stats.totNumPacketsExpected(), 7u);
    EXPECT_EQ(stats.highestExtSeqNumReceived(), 65001u);
}

TEST(RtspMediaReceptionStatsTest, DatabaseOfSenders)
{
    RTPReceptionStatsDB db;
    EXPECT_EQ(db.numActiveSourcesSinceLastReset(), 0u);
    // The SSRC comes first; true means the packet was recorded.
    EXPECT_TRUE(db.noteIncomingPacket(1, 10, 0, 90000, 100, At(0)));
    EXPECT_TRUE(db.noteIncomingPacket(2, 10, 0, 90000, 100, At(0)));
    // A sender report from an SSRC never seen in a data packet creates no entry.
    db.noteIncomingSR(3, 1, 2, At(0)); // unknown sender: no entry
    EXPECT_EQ(db.lookup(3), nullptr);
    EXPECT_EQ(db.numActiveSourcesSinceLastReset(), 2u);
    // Reset empties the active set, but the entries stay, as the iteration with True below shows.
    db.reset();
    EXPECT_EQ(db.numActiveSourcesSinceLastReset(), 0u);
    EXPECT_TRUE(db.noteIncomingPacket(2, 11, 0, 90000, 100, At(1)));
    EXPECT_EQ(db.numActiveSourcesSinceLastReset(), 1u);

    // Without an argument, next visits only sources heard since the last reset. next(True) visits
    // every entry, here 1 then 2.
    RTPReceptionStatsDB::Iterator active(db);
    RTPReceptionStats* pFirst = active.next();
    ASSERT_NE(pFirst, nullptr);
    EXPECT_EQ(pFirst->SSRC(), 2u);
    EXPECT_EQ(active.next(), nullptr);
    RTPReceptionStatsDB::Iterator all(db);
    EXPECT_EQ(all.next(True)->SSRC(), 1u);
    EXPECT_EQ(all.next(True)->SSRC(), 2u);
    EXPECT_EQ(all.next(True), nullptr);

    // Fills the table to kMaxSenders entries. A new SSRC is then refused and not stored, while a
    // known one is still accepted.
    for (uint32_t n = 3; n <= RTPReceptionStatsDB::kMaxSenders; ++n) {
        EXPECT_TRUE(db.noteIncomingPacket(n, 0, 0, 0, 1, At(0)));
    }
    EXPECT_FALSE(db.noteIncomingPacket(1000, 0, 0, 0, 1, At(0)));
    EXPECT_EQ(db.lookup(1000), nullptr);
    EXPECT_TRUE(db.noteIncomingPacket(1, 11, 0, 0, 1, At(0)));
}

} // namespace
