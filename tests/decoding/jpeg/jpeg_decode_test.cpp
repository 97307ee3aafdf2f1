// Decoded B,G,R pictures against the reference decoder, sample for sample outside the stated masks.

#include <gtest/gtest.h>

#include "tests/decoding/jpeg/jpeg_test_support.h"

namespace jpeg_test {
namespace {

// The comparison rule for one case, named after how chroma is sampled relative to luma. ChromaMask
// turns it into excluded pixels, and the test also passes it to the reference decoder as a flag.
enum class Chroma {
    Full,       // no subsampling: compared everywhere
    Half,       // 2x1: last column masked when the width is even and not a multiple of 16
    Quarter,    // 2x2: last row of every MCU row, and the last column and row as 2x1 masks its column
    HalfHeight, // 1x2: rows duplicated, compared with the reference's plain (unsmoothed) upsampling
};

// One row of kCases. szName becomes the gtest parameter name, so each must be unique and made only
// of letters, digits and underscores.
struct DecodeCase {
    const char* szName;
    int32_t nWidth;
    int32_t nHeight;
    // Encoder settings. The test also reads h[0] and v[0] back to size the MCUs for the mask, at 8
    // pixels per factor.
    EncodeOptions options;
    Chroma chroma;
};

// The pixels a chroma layout leaves out of the comparison, for MCUs of nMcuWidth x nMcuHeight.
Mask ChromaMask(Chroma chroma, int32_t nWidth, int32_t nHeight, int32_t nMcuWidth, int32_t nMcuHeight)
{
    // Example: with 16-pixel-wide MCUs, a width of 334 is even and 334 % 16 = 14, so its last
    // column is masked. A width of 333 (odd) or 320 (a multiple of 16) is compared in full.
    if (chroma == Chroma::Half)
        return LastColumnIfEven(nWidth, nMcuWidth);
    // The three masks are combined, so a pixel picked by any one of them is skipped. The column
    // and row masks take the MCU width and height separately.
    if (chroma == Chroma::Quarter)
        return Either(
            {LastRowOfMcuRows(nMcuHeight), LastColumnIfEven(nWidth, nMcuWidth), LastRowIfEven(nHeight, nMcuHeight)});
    // Full and HalfHeight exclude nothing. HalfHeight is matched instead by asking the reference
    // decoder for plain upsampling.
    return NoMask();
}

// Only the first component's factors are set. Every other component keeps the EncodeOptions
// default, which the rows below overwrite where chroma must differ.
EncodeOptions Sampled(int32_t h, int32_t v)
{
    EncodeOptions options;
    options.h[0] = h;
    options.v[0] = v;
    return options;
}

// The options are taken by value so the lambda edits a copy, which lets each table row build its
// settings in one expression.
EncodeOptions With(EncodeOptions options, const std::function<void(EncodeOptions&)>& change)
{
    change(options);
    return options;
}

// Luma 2x2 with both chroma components 1x2 halves chroma only horizontally, so that row is
// compared as Half. Luma 1x2 over chroma 1x2 keeps chroma at full resolution and is compared as
// Full.
const DecodeCase kCases[] = {
    {"Baseline444", 333, 245, Sampled(1, 1), Chroma::Full},
    {"Baseline422", 333, 245, Sampled(2, 1), Chroma::Half},
    {"Baseline422EvenWidth", 334, 245, Sampled(2, 1), Chroma::Half},
    {"Baseline422WidthOf16", 320, 240, Sampled(2, 1), Chroma::Half},
    {"Baseline440", 333, 245, Sampled(1, 2), Chroma::HalfHeight},
    {"Baseline420", 333, 245, Sampled(2, 2), Chroma::Quarter},
    {"Baseline420Vga", 640, 480, Sampled(2, 2), Chroma::Quarter},
    {"Ratio422As2x2And1x2", 150, 91, With(Sampled(2, 2), [](EncodeOptions& o) { o.v[1] = o.v[2] = 2; }), Chroma::Half},
    {"Ratio444As1x2", 150, 91, With(Sampled(1, 2), [](EncodeOptions& o) { o.v[1] = o.v[2] = 2; }), Chroma::Full},
    {"Gray", 333, 245, With({}, [](EncodeOptions& o) { o.space = Space::Gray; }), Chroma::Full},
    {"RgbAdobe", 201, 67, With(Sampled(1, 1), [](EncodeOptions& o) { o.space = Space::Rgb; }), Chroma::Full},
    {"Optimized420", 333, 245, With(Sampled(2, 2), [](EncodeOptions& o) { o.bOptimize = true; }), Chroma::Quarter},
    {"Restart420", 333, 245, With(Sampled(2, 2), [](EncodeOptions& o) { o.nRestartInterval = 7; }), Chroma::Quarter},
    {"RestartEveryMcu444", 97, 41, With(Sampled(1, 1), [](EncodeOptions& o) { o.nRestartInterval = 1; }), Chroma::Full},
    {"Progressive420", 333, 245, With(Sampled(2, 2), [](EncodeOptions& o) { o.bProgressive = true; }), Chroma::Quarter},
    {"Progressive444", 120, 77, With(Sampled(1, 1), [](EncodeOptions& o) { o.bProgressive = true; }), Chroma::Full},
    {"ProgressiveGray", 131, 59,
     With({},
          [](EncodeOptions& o) {
              o.space = Space::Gray;
              o.bProgressive = true;
          }),
     Chroma::Full},
    {"ProgressiveRestart", 150, 90,
     With(Sampled(2, 2),
          [](EncodeOptions& o) {
              o.bProgressive = true;
              o.nRestartInterval = 3;
          }),
     Chroma::Quarter},
    {"ProgressiveDcScanPerComponent", 150, 90,
     With(Sampled(2, 2), [](EncodeOptions& o) { o.scans = OneScanPerComponent(true); }), Chroma::Quarter},
    {"SequentialScanPerComponent", 150, 90,
     With(Sampled(2, 2), [](EncodeOptions& o) { o.scans = OneScanPerComponent(false); }), Chroma::Quarter},
    {"SequentialScanPerComponentRestart", 150, 90,
     With(Sampled(2, 1),
          [](EncodeOptions& o) {
              o.scans = OneScanPerComponent(false);
              o.nRestartInterval = 5;
          }),
     Chroma::Half},
    {"Quality3SixteenBitTables", 160, 96,
     With(Sampled(2, 2),
          [](EncodeOptions& o) {
              o.nQuality = 3;
              o.bForceBaseline = false;
          }),
     Chroma::Quarter},
    {"OnePixel", 1, 1, Sampled(2, 2), Chroma::Quarter},
    {"Odd17x9", 17, 9, Sampled(2, 2), Chroma::Quarter},
    {"Even62x30", 62, 30, Sampled(2, 2), Chroma::Quarter},
    {"Even2x2", 2, 2, Sampled(2, 2), Chroma::Quarter},
    {"Odd150x91", 150, 91, Sampled(2, 2), Chroma::Quarter},
    {"Odd44x37Half", 44, 37, Sampled(2, 1), Chroma::Half},
    {"Odd45x38HalfHeight", 45, 38, Sampled(1, 2), Chroma::HalfHeight},
    {"Odd17x9Progressive", 17, 9, With(Sampled(2, 1), [](EncodeOptions& o) { o.bProgressive = true; }), Chroma::Half},
};

class JpegDecodeTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(JpegDecodeTest, MatchesReferenceOutsideMasks)
{
    const DecodeCase& c = GetParam();
    // Gray cases get a one-channel source. Every other colour space, RGB included, is encoded from
    // three channels made with the same seed 7.
    const int32_t nChannels = c.options.space == Space::Gray ? 1 : 3;
    const Bytes source = MakePicture(c.nWidth, c.nHeight, nChannels, 7);
    const Bytes jpeg = Encode(source.data(), c.nWidth, c.nHeight, c.options);
    // An empty result means the encoder refused the settings, and stopping here keeps such a case
    // from reaching either decoder.
    ASSERT_FALSE(jpeg.empty());

    BgrPicture ours;
    ASSERT_TRUE(DecodeBgr(jpeg, ours));
    Image reference;
    // The flag is false only for HalfHeight, the one layout compared against the reference's
    // unsmoothed upsampling.
    ASSERT_TRUE(Decode(jpeg, c.chroma != Chroma::HalfHeight, reference));

    // The MCU size is 8 pixels times the luma factor: 2x2 gives 16x16, 1x2 gives 8x16 and 1x1
    // gives 8x8.
    const Mask mask = ChromaMask(c.chroma, c.nWidth, c.nHeight, 8 * c.options.h[0], 8 * c.options.v[0]);
    // Compare yields an empty string on a match; otherwise it yields a description that gtest
    // prints in the failure.
    EXPECT_EQ(Compare(ours, reference, mask), "");
}

INSTANTIATE_TEST_SUITE_P(Pictures, JpegDecodeTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DecodeCase>& info) {
                             return std::string(info.param.szName);
                         });

// Every small size in every chroma layout. Besides the masks above: the reference decoder replicates
// horizontally subsampled chroma that is at most 2 samples wide (pictures up to 4 pixels wide)
// instead of filtering it, which the design does not; such pictures are not compared.
class JpegDecodeSizesTest : public ::testing::TestWithParam<bool> {};

TEST_P(JpegDecodeSizesTest, MatchReferenceOutsideMasks)
{
    // Luma {h, v} factors: 4:4:4, 4:2:2, 4:4:0 and 4:2:0, in that order.
    const int32_t kFactors[4][2] = {{1, 1}, {2, 1}, {1, 2}, {2, 2}};
    for (const auto& factors : kFactors) {
        // Widths run 1, 4, 7 ... 40, fourteen in all, crossing the 8- and 16-pixel MCU edges at
        // several offsets.
        for (int32_t nWidth = 1; nWidth <= 40; nWidth += 3) {
            // Heights sit on both sides of the 8- and 16-row MCU boundaries.
            for (int32_t nHeight : {1, 2, 5, 9, 16, 17, 30, 33}) {
                const int32_t h = factors[0];
                const int32_t v = factors[1];
                const Chroma chroma = h == 1 ? (v == 1 ? Chroma::Full : Chroma::HalfHeight)
                                             : (v == 1 ? Chroma::Half : Chroma::Quarter);
                // With a width step of 3, this drops widths 1 and 4 for h = 2, so the first width
                // compared for 4:2:2 or 4:2:0 is 7.
                if (h == 2 && nWidth <= 4)
                    continue;
                SCOPED_TRACE(::testing::Message() << h << "x" << v << " " << nWidth << "x" << nHeight);
                EncodeOptions options = Sampled(h, v);
                options.bProgressive = GetParam();
                // The seed follows the size, so each size sees a different picture. For example,
                // 7x9 gives 7 * 64 + 9 = 457.
                const Bytes source = MakePicture(nWidth, nHeight, 3, static_cast<uint32_t>(nWidth * 64 + nHeight));
                const Bytes jpeg = Encode(source.data(), nWidth, nHeight, options);
                BgrPicture ours;
                // ASSERT returns from the whole test, so the first failing size ends all remaining
                // loops.
                ASSERT_TRUE(DecodeBgr(jpeg, ours));
                Image reference;
                ASSERT_TRUE(Decode(jpeg, chroma != Chroma::HalfHeight, reference));
                ASSERT_EQ(Compare(ours, reference, ChromaMask(chroma, nWidth, nHeight, 8 * h, 8 * v)), "");
            }
        }
    }
}

// Bool() runs the size sweep twice, with bProgressive false and then true.
INSTANTIATE_TEST_SUITE_P(SequentialAndProgressive, JpegDecodeSizesTest, ::testing::Bool());

} // namespace
} // namespace jpeg_test
