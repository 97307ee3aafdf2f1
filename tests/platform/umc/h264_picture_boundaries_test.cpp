// Where the H.264 decoder's input is cut into pictures: decoding units of one slice each, as the
// frame FIFO gives them, and the plan for each (send what was collected before it, send it now).
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/umc/h264_picture_boundaries.h"
#include "tests/support/h264_bits.h"

namespace {

using Bytes = std::vector<uint8_t>;
using h264_test::BitWriter;
using UMC::H264PictureBoundaries;

// A slice NAL unit (header byte included) whose header starts at the given macroblock.
Bytes Slice(uint64_t nFirstMb, uint8_t nType = 1)
{
    BitWriter writer;
    writer.Ue(nFirstMb);
    writer.Ue(nType == 5 ? 7 : 5); // slice type I or P
    writer.Bits(0x2A5, 10);        // the rest of a header and some data
    Bytes nal{static_cast<uint8_t>(0x60 | nType)};
    const Bytes payload = writer.Finish();
    nal.insert(nal.end(), payload.begin(), payload.end());
    return nal;
}

Bytes Nal(uint8_t nType) { return {static_cast<uint8_t>(0x60 | nType), 0x8C, 0x40}; }

// A decoding unit as the FIFO cuts it: 00 00 01, the NAL units behind 4-byte start codes, and the
// leading zero of the next unit's start code.
Bytes Unit(const std::vector<Bytes>& nals)
{
    Bytes unit{0, 0, 1};
    for (size_t i = 0; i < nals.size(); ++i) {
        if (i > 0)
            unit.insert(unit.end(), {0, 0, 0, 1});
        unit.insert(unit.end(), nals[i].begin(), nals[i].end());
    }
    unit.push_back(0);
    return unit;
}

// One letter a unit: '-' collect it, 'b' send what was collected before it, 'a' send it at once,
// 'B' both.
std::string Plans(const std::vector<Bytes>& units)
{
    H264PictureBoundaries boundaries;
    std::string plans;
    for (const Bytes& unit : units) {
        const UMC::H264UnitPlan plan = boundaries.Plan(unit.data(), unit.size());
        plans += plan.bSendBefore ? (plan.bSendAfter ? 'B' : 'b') : (plan.bSendAfter ? 'a' : '-');
    }
    return plans;
}

std::vector<Bytes> Slices(const std::vector<uint64_t>& firstMbs)
{
    std::vector<Bytes> units;
    for (uint64_t nMb : firstMbs)
        units.push_back(Unit({Slice(nMb)}));
    return units;
}

struct BoundaryCase {
    std::string name;
    std::vector<Bytes> units;
    std::string plans;
};

void PrintTo(const BoundaryCase& c, std::ostream* os) { *os << c.name; }

class H264Boundaries : public testing::TestWithParam<BoundaryCase> {};

TEST_P(H264Boundaries, PicturesGoToTheDecoderWhole) { EXPECT_EQ(Plans(GetParam().units), GetParam().plans); }

INSTANTIATE_TEST_SUITE_P(
    Streams, H264Boundaries,
    testing::Values(
        // Once the first picture's end is known, a picture goes out with its last slice.
        BoundaryCase{
            "OneSliceAPicture", {Unit({Nal(7), Nal(8), Slice(0, 5)}), Unit({Slice(0)}), Unit({Slice(0)})}, "-BB"},
        BoundaryCase{"FourSlicesAPicture", Slices({0, 30, 60, 90, 0, 30, 60, 90, 0, 30, 60, 90, 0}), "----b--ab--ab"},
        // A delimiter, parameter set or SEI message behind a slice ends its picture at once.
        BoundaryCase{"DelimiterBehindTheLastSlice",
                     {Unit({Slice(0, 5)}), Unit({Slice(40, 5), Nal(9)}), Unit({Slice(0)}), Unit({Slice(40), Nal(6)}),
                      Unit({Slice(0)})},
                     "-a-a-"},
        BoundaryCase{"ParameterSetsInFrontOfASlice",
                     {Unit({Slice(0)}), Unit({Slice(40)}), Unit({Nal(7), Nal(8), Slice(0, 5)})},
                     "--b"},
        BoundaryCase{"EndOfSequenceBehindTheLastSlice", {Unit({Slice(0)}), Unit({Slice(40), Nal(10)})}, "-a"},
        // Filler data, partitions B and C and unknown types neither begin nor end a picture.
        BoundaryCase{"OtherNalUnitsContinueThePicture",
                     {Unit({Slice(0, 2)}), Unit({Nal(3)}), Unit({Nal(4), Nal(12)}), Unit({Slice(40, 2), Nal(22)}),
                      Unit({Slice(0, 2)})},
                     "----b"},
        // The last slice lost: the picture goes out when the next one begins, and the guess for
        // the next picture comes too early once.
        BoundaryCase{"LastSliceLost", Slices({0, 30, 60, 90, 0, 30, 60, 0, 30, 60, 90}), "----b--b-aa"},
        // The first slice lost: a slice not beyond the one before it begins a picture too.
        BoundaryCase{"FirstSliceLost", Slices({0, 30, 60, 90, 30, 60, 90, 0}), "----b-ab"},
        // A picture longer than the one before goes out with each slice beyond the guess.
        BoundaryCase{"MoreSlicesThanBefore", Slices({0, 50, 0, 30, 60, 90, 0}), "--b-aab"},
        // A slice header cut short decides nothing.
        BoundaryCase{"TruncatedSliceHeader",
                     {Unit({Slice(0)}), Unit({Slice(40)}), Unit({{0x61}}), Unit({{0x61, 0x00}}), Unit({Slice(0)})},
                     "----b"}),
    [](const testing::TestParamInfo<BoundaryCase>& info) { return info.param.name; });

TEST(H264Boundaries, FirstMacroblockPassesOverEmulationPrevention)
{
    // Large first macroblocks have 16 and more leading zero bits: 00 00 03 inside the code.
    for (const uint64_t nMb : {0ull, 1ull, 2ull, 8159ull, 65535ull, 4194303ull, 4294967294ull}) {
        const Bytes nal = Slice(nMb);
        EXPECT_EQ(H264PictureBoundaries::FirstMacroblock(nal.data(), nal.size()), static_cast<int64_t>(nMb)) << nMb;
    }
    const Bytes large = Slice(4194303);
    ASSERT_EQ(Bytes(large.begin() + 1, large.begin() + 4), (Bytes{0, 0, 3}));
}

TEST(H264Boundaries, FirstMacroblockOfBadBytesIsUnknown)
{
    const Bytes zeros(12, 0); // a code longer than 32 bits
    EXPECT_EQ(H264PictureBoundaries::FirstMacroblock(zeros.data(), zeros.size()), -1);
    const Bytes cut{0x61, 0x00, 0x00}; // ends inside the code
    EXPECT_EQ(H264PictureBoundaries::FirstMacroblock(cut.data(), cut.size()), -1);
    EXPECT_EQ(H264PictureBoundaries::FirstMacroblock(cut.data(), 1), -1);
}

} // namespace
