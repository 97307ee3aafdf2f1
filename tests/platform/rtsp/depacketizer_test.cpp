/*
 * Checks the RTP depacketizers without any network. Each case feeds a list of payloads into a
 * fresh depacketizer through Process, with marker, timestamp and loss flags, and compares every
 * frame appended with the expected list. H264Depacketizer is driven through single NAL units,
 * STAP-A aggregation and FU-A fragmentation, including malformed, interrupted, mismatched and lost
 * fragments. Mpeg4Depacketizer joins payloads until a marker or a timestamp change, and
 * SimpleDepacketizer turns each non-empty payload into one frame. Two tests push one frame past
 * RtpDepacketizer::kMaxFrameSize to show that the frame is dropped and the next one still comes
 * out whole.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/rtsp/rtp_depacketizer.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Frames = std::vector<Bytes>;

// One RTP packet as the depacketizer receives it: the payload after the RTP header, the marker
// bit, the RTP timestamp, and whether the receiver saw packets lost just before this one.
struct Payload {
    Bytes bytes;
    bool bMarker = false;
    uint32_t nTimestamp = 0;
    bool bLossBefore = false;
};

// Every Process call appends to the same list, so the result shows both the frames and their order
// across packet boundaries; a frame that is never completed simply never appears.
Frames Feed(RtpDepacketizer& depacketizer, const std::vector<Payload>& payloads)
{
    Frames frames;
    for (const Payload& p : payloads) {
        depacketizer.Process(p.bytes.data(), p.bytes.size(), p.bMarker, p.nTimestamp, p.bLossBefore, frames);
    }
    return frames;
}

// The payloads fed in one after another and the frames they must give.
struct Case {
    const char* pszName;
    std::vector<Payload> payloads;
    Frames expected;
};

TEST(RtspMediaH264DepacketizerTest, PacketisationModes)
{
    // Worked numbers for the table: in STAP-A each unit follows a two-byte big-endian size, so
    // sizes 2, 1 and 3 split the payload into three units, and a size running past the end drops
    // the whole packet. FU-A rebuilds the NAL header from the top three bits of the indicator and
    // the low five of the FU header, so 0x5C with 0x81 gives 0x40 | 1 = 0x41.
    const Case cases[] = {
        {"single NAL units of types 1-23",
         {{{0x67, 0x42, 0x00}}, {{0x68, 0xCE}}, {{0x65, 1, 2, 3}, true}, {{0x17, 9}}},
         {{0x67, 0x42, 0x00}, {0x68, 0xCE}, {0x65, 1, 2, 3}, {0x17, 9}}},
        {"STAP-A",
         {{{0x18, 0, 2, 0x67, 0x42, 0, 1, 0x68, 0, 3, 0x06, 5, 0x80}}},
         {{0x67, 0x42}, {0x68}, {0x06, 5, 0x80}}},
        {"STAP-A with a size beyond the packet gives nothing", {{{0x18, 0, 2, 0x67, 0x42, 0, 5, 0x68}}}, {}},
        {"STAP-A with a cut size field gives nothing", {{{0x18, 0, 1, 0x67, 0}}}, {}},
        {"STAP-A with a zero size gives nothing", {{{0x18, 0, 0, 0, 1, 0x68}}}, {}},
        {"STAP-A without units gives nothing", {{{0x18}}}, {}},
        {"FU-A reassembled with the original NAL header",
         {{{0x7C, 0x85, 1, 2}, false, 90}, {{0x7C, 0x05, 3}, false, 90}, {{0x7C, 0x45, 4, 5}, true, 90}},
         {{0x65, 1, 2, 3, 4, 5}}},
        {"FU-A keeps the NRI of the indicator",
         {{{0x5C, 0x81, 1}, false, 7}, {{0x5C, 0x41, 2}, true, 7}},
         {{0x41, 1, 2}}},
        {"FU-A after a loss drops the partial unit and the rest",
         {{{0x7C, 0x85, 1}, false, 90},
          {{0x7C, 0x05, 2}, false, 90, true},
          {{0x7C, 0x45, 3}, true, 90},
          {{0x41, 7}, true, 180}},
         {{0x41, 7}}},
        {"FU-A without its start is dropped", {{{0x7C, 0x05, 2}}, {{0x7C, 0x45, 3}, true}}, {}},
        {"FU-A interrupted by a single NAL unit loses the partial unit",
         {{{0x7C, 0x85, 1}}, {{0x67, 9}}, {{0x7C, 0x45, 3}, true}},
         {{0x67, 9}}},
        {"a new FU-A start replaces an unfinished one",
         {{{0x7C, 0x85, 1}}, {{0x7C, 0x81, 2}}, {{0x7C, 0x41, 3}, true}},
         {{0x61, 2, 3}}},
        {"FU-A with start and end bits both set is a whole unit", {{{0x7C, 0xC5, 1}}}, {{0x65, 1}}},
        {"FU-A fragment of another unit type or timestamp drops the partial",
         {{{0x7C, 0x85, 1}, false, 1},
          {{0x7C, 0x41, 2}, false, 1},
          {{0x7C, 0x85, 1}, false, 1},
          {{0x7C, 0x45, 2}, false, 2}},
         {}},
        {"FU-A too short is dropped", {{{0x7C, 0x85}}, {{0x7C}}}, {}},
        {"types 0, 25-27, 29-31 and empty payloads are dropped",
         {{{0x00, 1}},
          {{0x19, 0, 0, 0, 1, 2}},
          {{0x1A, 1}},
          {{0x1B, 1}},
          {{0x1D, 0x80, 1}},
          {{0x1E, 1}},
          {{0x1F, 1}},
          {{}}},
         {}},
    };
    for (const Case& c : cases) {
        // A fresh depacketizer per case, so a partial FU-A or frame left by one case cannot leak
        // into the next.
        H264Depacketizer depacketizer;
        EXPECT_EQ(Feed(depacketizer, c.payloads), c.expected) << c.pszName;
    }
}

TEST(RtspMediaMpeg4DepacketizerTest, FramesEndAtTheMarker)
{
    const Case cases[] = {
        {"one packet per frame",
         {{{0, 0, 1, 0xB6, 1}, true, 1}, {{0, 0, 1, 0xB6, 2}, true, 2}},
         {{0, 0, 1, 0xB6, 1}, {0, 0, 1, 0xB6, 2}}},
        {"payloads concatenated until the marker",
         {{{0, 0, 1, 0xB0}, false, 1}, {{5, 6}, false, 1}, {{7}, true, 1}},
         {{0, 0, 1, 0xB0, 5, 6, 7}}},
        {"a loss inside a frame drops the whole frame",
         {{{0, 0, 1, 0xB6}, false, 1}, {{5}, false, 1, true}, {{6}, true, 1}, {{0, 0, 1, 0xB6, 9}, true, 2}},
         {{0, 0, 1, 0xB6, 9}}},
        {"a loss before a frame's first packet keeps that frame",
         {{{0, 0, 1, 0xB6}, false, 1}, {{0, 0, 1, 0xB6, 3}, false, 2, true}, {{4}, true, 2}},
         {{0, 0, 1, 0xB6, 3, 4}}},
        {"a stream joined inside a frame begins at the next frame",
         {{{5, 6}, false, 1}, {{7}, true, 1}, {{0, 0, 1, 0xB6, 8}, true, 2}},
         {{0, 0, 1, 0xB6, 8}}},
        {"a timestamp change ends a frame without a marker",
         {{{0, 0, 1, 0xB6, 1}, false, 1}, {{0, 0, 1, 0xB6, 2}, true, 2}},
         {{0, 0, 1, 0xB6, 1}, {0, 0, 1, 0xB6, 2}}},
    };
    for (const Case& c : cases) {
        Mpeg4Depacketizer depacketizer;
        EXPECT_EQ(Feed(depacketizer, c.payloads), c.expected) << c.pszName;
    }
}

TEST(RtspMediaMpeg4DepacketizerTest, OversizedFrameIsDroppedUntilItsMarker)
{
    Mpeg4Depacketizer depacketizer;
    // Each 60000-byte payload is far below the limit on its own; only their sum crosses it.
    const Bytes big(60000, 7);
    std::vector<Payload> payloads;
    // The loop runs L / 60000 + 1 times for a limit L, and (L / 60000 + 1) * 60000 > L for any L,
    // so the frame overruns the limit whatever its value is.
    for (size_t n = 0; n <= RtpDepacketizer::kMaxFrameSize / big.size(); ++n) {
        payloads.push_back({big, false, 1});
    }
    // The marker ends the frame that is being dropped, so the byte 1 must not surface anywhere.
    // The frame at timestamp 2 then shows that the depacketizer starts clean again.
    payloads.push_back({{1}, true, 1});
    payloads.push_back({{0, 0, 1, 0xB6}, true, 2});
    EXPECT_EQ(Feed(depacketizer, payloads), (Frames{{0, 0, 1, 0xB6}}));
}

TEST(RtspMediaH264DepacketizerTest, OversizedFragmentedUnitIsDropped)
{
    H264Depacketizer depacketizer;
    Bytes middle(60000, 7);
    // These are the same indicator and header bytes as the middle fragments in the table above, so
    // each payload continues the unit that the first packet starts.
    middle[0] = 0x7C;
    middle[1] = 0x05;
    std::vector<Payload> payloads = {{{0x7C, 0x85, 1}, false, 1}};
    for (size_t n = 0; n <= RtpDepacketizer::kMaxFrameSize / middle.size(); ++n) {
        payloads.push_back({middle, false, 1});
    }
    payloads.push_back({{0x7C, 0x45, 2}, true, 1});
    payloads.push_back({{0x41, 9}, true, 2});
    // Only the single NAL unit at timestamp 2 survives; the end fragment must not release the
    // overrun unit.
    EXPECT_EQ(Feed(depacketizer, payloads), (Frames{{0x41, 9}}));
}

TEST(RtspMediaSimpleDepacketizerTest, EachPayloadIsAFrame)
{
    SimpleDepacketizer depacketizer;
    // An empty payload gives no frame, and the loss flag on the last payload changes nothing,
    // because no state spans payloads here.
    EXPECT_EQ(Feed(depacketizer, {{{1, 2}}, {{}}, {{3}, true, 0, true}}), (Frames{{1, 2}, {3}}));
}

} // namespace
