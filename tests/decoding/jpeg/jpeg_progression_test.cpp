// The order of a progressive picture's scans: pictures whose scans follow successive approximation
// (ITU-T T.81 G.1.1.1) are shown as the reference decoder shows them; a picture with a scan out of
// that order, or whose scans ask for more passes over its blocks than the decoder grants, is refused
// before the data of any scan is decoded.

#include <gtest/gtest.h>

#include "decoding/jpeg/jpeg_decoder.h"
#include "decoding/jpeg/our_jpeg_decoder.h"
#include "tests/decoding/jpeg/jpeg_stream_builder.h"
#include "tests/decoding/jpeg/jpeg_test_support.h"
#include "tests/decoding/jpeg/zero_progressive_picture.h"

namespace jpeg_test {
namespace {

constexpr int32_t kWidth = 61;
constexpr int32_t kHeight = 45;

// The scans the cases rearrange: DC of luma, then of both chroma components together, luma AC in two
// bands refined as one, chroma AC, the DC refinement and the last bit of every AC coefficient.
const std::vector<ScanLayout> kScript = {
    {{0}, 0, 0, 0, 1},       // 0
    {{1, 2}, 0, 0, 0, 1},    // 1
    {{0}, 1, 5, 0, 2},       // 2
    {{1}, 1, 63, 0, 1},      // 3
    {{2}, 1, 63, 0, 1},      // 4
    {{0}, 6, 63, 0, 2},      // 5
    {{0}, 1, 63, 2, 1},      // 6
    {{0, 1, 2}, 0, 0, 1, 0}, // 7
    {{1}, 1, 63, 1, 0},      // 8
    {{2}, 1, 63, 1, 0},      // 9
    {{0}, 1, 63, 1, 0},      // 10
};

// The picture cut into what precedes its first scan and its scans, each with the table segments that
// precede it, so that the scans can be put together in another order.
struct ScanPieces {
    Bytes head;
    std::vector<Bytes> scans;
};

ScanPieces CutIntoScans(const Bytes& jpeg)
{
    ScanPieces pieces;
    size_t nPos = static_cast<size_t>(FindMarker(jpeg, 0xC2));
    nPos += 2 + ((static_cast<size_t>(jpeg[nPos + 2]) << 8) | jpeg[nPos + 3]);
    pieces.head.assign(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(nPos));
    size_t nStart = nPos;
    while (nPos + 4 <= jpeg.size() && jpeg[nPos] == 0xFF && jpeg[nPos + 1] != 0xD9) {
        const bool bScan = jpeg[nPos + 1] == 0xDA;
        nPos += 2 + ((static_cast<size_t>(jpeg[nPos + 2]) << 8) | jpeg[nPos + 3]);
        if (!bScan)
            continue;
        // The scan's data runs to the next marker other than a stuffed byte or a restart.
        while (nPos + 1 < jpeg.size() &&
               !(jpeg[nPos] == 0xFF && jpeg[nPos + 1] != 0 && (jpeg[nPos + 1] < 0xD0 || jpeg[nPos + 1] > 0xD7)))
            ++nPos;
        pieces.scans.emplace_back(jpeg.begin() + static_cast<std::ptrdiff_t>(nStart),
                                  jpeg.begin() + static_cast<std::ptrdiff_t>(nPos));
        nStart = nPos;
    }
    return pieces;
}

// A scan header rewritten to another band or approximation; its data stays as it was.
struct Rewrite {
    int32_t nScan = -1;
    int32_t nSs = 0;
    int32_t nSe = 0;
    int32_t nAh = 0;
    int32_t nAl = 0;
};

enum class Outcome {
    Shown,      // decoded, equal to the reference decoder's picture
    Refused,    // out of order: refused before any scan's data is decoded
    Incomplete, // in order but ends before its coefficients are complete: refused at the end
};

struct ProgressionCase {
    const char* szName;
    std::vector<int32_t> order; // indexes into kScript
    Outcome outcome;
    Rewrite rewrite = {};
};

const ProgressionCase kCases[] = {
    {"Consistent", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, Outcome::Shown},
    // Luma AC before the chroma DC, chroma refined before its first luma band: in order per component.
    {"ReorderedWithinTheOrder", {0, 2, 5, 6, 1, 4, 9, 3, 8, 10, 7}, Outcome::Shown},
    {"FirstScanAtFullPrecision", {0, 1, 2, 3, 4, 5, 6, 7, 9, 10}, Outcome::Shown, {3, 1, 63, 0, 0}},
    {"RefinementRepeated", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 10}, Outcome::Refused},
    {"DcRefinementRepeated", {0, 1, 2, 3, 4, 5, 6, 7, 7, 8, 9, 10}, Outcome::Refused},
    {"RefinementBeforeFirstScan", {0, 1, 6, 2, 3, 4, 5, 7, 8, 9, 10}, Outcome::Refused},
    // The refinement covers 1..63 when only 1..5 has had its first scan.
    {"RefinementBeforePartOfItsBand", {0, 1, 2, 6, 3, 4, 5, 7, 8, 9, 10}, Outcome::Refused},
    {"DcRefinementBeforeFirstScan", {0, 7, 1, 2, 3, 4, 5, 6, 8, 9, 10}, Outcome::Refused},
    {"AcBeforeDc", {2, 0, 1, 3, 4, 5, 6, 7, 8, 9, 10}, Outcome::Refused},
    {"AcBeforeItsComponentsDc", {0, 3, 1, 2, 4, 5, 6, 7, 8, 9, 10}, Outcome::Refused},
    {"FirstScanRepeated", {0, 1, 2, 2, 3, 4, 5, 6, 7, 8, 9, 10}, Outcome::Refused},
    {"DcFirstScanRepeated", {0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, Outcome::Refused},
    {"FirstScanAtFullPrecisionRepeated", {0, 1, 2, 3, 3, 4, 5, 6, 7, 9, 10}, Outcome::Refused, {3, 1, 63, 0, 0}},
    // Coefficient 5 of luma has a second first scan.
    {"FirstScansOverlap", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, Outcome::Refused, {5, 5, 63, 0, 2}},
    // Luma AC goes from Al 2 to its last bit without the refinement to Al 1.
    {"AlJumpsBetweenScans", {0, 1, 2, 3, 4, 5, 7, 8, 9, 10}, Outcome::Refused},
    {"AlJumpsInARefinement", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, Outcome::Refused, {6, 1, 63, 2, 0}},
    {"EndsBeforeTheLastRefinement", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, Outcome::Incomplete},
};

class JpegProgressionTest : public ::testing::TestWithParam<ProgressionCase> {};

TEST_P(JpegProgressionTest, ShownAsTheReferenceOrRefusedUndecoded)
{
    const ProgressionCase& c = GetParam();
    static const ScanPieces pieces = [] {
        EncodeOptions options;
        options.h[0] = 1;
        options.v[0] = 1;
        options.scans = kScript;
        const Bytes source = MakePicture(kWidth, kHeight, 3, 3);
        return CutIntoScans(Encode(source.data(), kWidth, kHeight, options));
    }();
    ASSERT_EQ(pieces.scans.size(), kScript.size());
    Bytes jpeg = pieces.head;
    for (int32_t nScan : c.order) {
        Bytes scan = pieces.scans[static_cast<size_t>(nScan)];
        if (nScan == c.rewrite.nScan) {
            const size_t nSos = static_cast<size_t>(FindMarker(scan, 0xDA));
            const size_t nEnd = nSos + 2 + ((static_cast<size_t>(scan[nSos + 2]) << 8) | scan[nSos + 3]);
            scan[nEnd - 3] = static_cast<uint8_t>(c.rewrite.nSs);
            scan[nEnd - 2] = static_cast<uint8_t>(c.rewrite.nSe);
            scan[nEnd - 1] = static_cast<uint8_t>((c.rewrite.nAh << 4) | c.rewrite.nAl);
        }
        jpeg.insert(jpeg.end(), scan.begin(), scan.end());
    }
    jpeg.insert(jpeg.end(), kEoi.begin(), kEoi.end());

    COurJPEGDecoder decoder;
    int32_t nWidth = 0;
    int32_t nHeight = 0;
    ASSERT_EQ(ParseHeader(decoder, jpeg, nWidth, nHeight), JpegOk);
    const uint32_t nStep = CJpegDecoder::RowStep(nWidth);
    Bytes out(static_cast<size_t>(nStep) * nHeight, 0);
    SetDestination(decoder, out.data(), nWidth, nHeight, static_cast<int32_t>(nStep), 3, 8);
    const int32_t nStatus = decoder.ParseMarkers(1);
    switch (c.outcome) {
    case Outcome::Shown: {
        ASSERT_EQ(nStatus, JpegOk);
        Image reference;
        ASSERT_TRUE(Decode(jpeg, true, reference));
        EXPECT_EQ(Compare({nWidth, nHeight, nStep, out}, reference, NoMask()), "");
        break;
    }
    case Outcome::Refused:
        EXPECT_EQ(nStatus, JpegErrFrameParams);
        // Refused before the coefficients of the first scan had anywhere to go.
        EXPECT_EQ(decoder.m_pCoefs, nullptr);
        EXPECT_EQ(out, Bytes(out.size(), 0));
        break;
    case Outcome::Incomplete:
        EXPECT_EQ(nStatus, JpegErrEndOfData);
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Progressions, JpegProgressionTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<ProgressionCase>& info) {
                             return std::string(info.param.szName);
                         });

// Runs the decoding walk on a picture of kWidth x kHeight; its status and whether the coefficient
// buffer was ever allocated.
int32_t DecodeWalk(const Bytes& jpeg, bool& bAllocated)
{
    COurJPEGDecoder decoder;
    int32_t nWidth = 0;
    int32_t nHeight = 0;
    int32_t nStatus = ParseHeader(decoder, jpeg, nWidth, nHeight);
    Bytes out(static_cast<size_t>(kWidth) * 3 * kHeight);
    if (nStatus == JpegOk) {
        SetDestination(decoder, out.data(), kWidth, kHeight, kWidth * 3, 3, 8);
        nStatus = decoder.ParseMarkers(1);
    }
    bAllocated = decoder.m_pCoefs != nullptr;
    return nStatus;
}

// A valid progression of one component in nPasses (2..28) passes over its blocks: a DC first scan
// and its refinements, an AC first scan and its refinements.
std::vector<ScanLayout> Passes(int32_t nComponent, int32_t nPasses)
{
    const int32_t nDcBits = (nPasses - 2) / 2;
    const int32_t nAcBits = nPasses - 2 - nDcBits;
    std::vector<ScanLayout> scans = {{{nComponent}, 0, 0, 0, nDcBits}, {{nComponent}, 1, 63, 0, nAcBits}};
    for (int32_t nAl = nDcBits - 1; nAl >= 0; --nAl)
        scans.push_back({{nComponent}, 0, 0, nAl + 1, nAl});
    for (int32_t nAl = nAcBits - 1; nAl >= 0; --nAl)
        scans.push_back({{nComponent}, 1, 63, nAl + 1, nAl});
    return scans;
}

// Three components of 1x1 sampling with the given passes each.
Bytes PassesPicture(std::initializer_list<int32_t> passes)
{
    std::vector<ScanLayout> scans;
    int32_t nComponent = 0;
    for (int32_t nPasses : passes) {
        const std::vector<ScanLayout> component = Passes(nComponent++, nPasses);
        scans.insert(scans.end(), component.begin(), component.end());
    }
    return MakeZeroProgressivePicture(kWidth, kHeight, 3, scans);
}

TEST(JpegProgressionWork, ScansGetAtMostTheirPassesOverTheBlocks)
{
    const int32_t nPasses = COurJPEGDecoder::kMaxBlockPasses;
    // Every pass granted: shown, and as the reference decoder shows it.
    const Bytes granted = PassesPicture({nPasses, nPasses, nPasses});
    bool bAllocated = false;
    EXPECT_EQ(DecodeWalk(granted, bAllocated), JpegOk);
    BgrPicture ours;
    ASSERT_TRUE(DecodeBgr(granted, ours));
    Image reference;
    ASSERT_TRUE(Decode(granted, true, reference));
    EXPECT_EQ(Compare(ours, reference, NoMask()), "");
    // The passes are granted to the picture, not to each component.
    EXPECT_EQ(DecodeWalk(PassesPicture({nPasses + 1, nPasses, nPasses - 1}), bAllocated), JpegOk);
    // One pass more, in the last scan: refused before anything is decoded.
    EXPECT_EQ(DecodeWalk(PassesPicture({nPasses, nPasses, nPasses + 1}), bAllocated), JpegErrUnsupported);
    EXPECT_FALSE(bAllocated);
}

TEST(JpegProgressionWork, RefinementsWithoutTheirFirstScansAreRefusedUndecoded)
{
    // The picture that once cost seconds of decoding at 8192 x 8192, here small.
    bool bAllocated = true;
    EXPECT_EQ(DecodeWalk(MakeRefinementBomb(kWidth, kHeight, 510), bAllocated), JpegErrFrameParams);
    EXPECT_FALSE(bAllocated);
}

} // namespace
} // namespace jpeg_test
