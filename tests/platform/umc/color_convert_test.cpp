// The BT.601 conversion: the formula's values, and every processor form bit-exact with it.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "platform/umc/color_convert.h"
#include "tests/support/reference_bgr.h"

namespace {

using video_test::ReferenceYuvToBgr;
using video_test::RowBytes;

// Y, U and V planes of a 4:2:0 picture, each row padded by nPad bytes. Chroma is half the width
// and height, rounded up. For example, w 101 and nPad 5 give nPitchY 106 and nPitchC 56.
struct Planes {
    int32_t nWidth, nHeight;
    int nPitchY, nPitchC;
    std::vector<uint8_t> y, u, v;

    Planes(int32_t w, int32_t h, int nPad) : nWidth(w), nHeight(h), nPitchY(w + nPad), nPitchC((w + 1) / 2 + nPad)
    {
        y.assign(static_cast<size_t>(nPitchY * h), 0);
        u.assign(static_cast<size_t>(nPitchC * ((h + 1) / 2)), 0);
        v = u;
    }
    // U and V share one pitch in the view given to the converter.
    UMC::Yuv420Planes View() const { return {y.data(), u.data(), v.data(), nPitchY, nPitchC, nPitchC}; }
};

// The output is pre-filled with 0xEE, so bytes the converter must not write, such as row padding,
// keep that marker.
std::vector<uint8_t> Convert(const Planes& p, UMC::ColorConvertPath path)
{
    std::vector<uint8_t> out(RowBytes(p.nWidth) * static_cast<size_t>(p.nHeight), 0xEE);
    UMC::ConvertYuv420ToBgr24(p.View(), p.nWidth, p.nHeight, out.data(), RowBytes(p.nWidth), path);
    return out;
}

// Same layout and same fill as Convert, so the comparison covers padding bytes as well.
std::vector<uint8_t> Reference(const Planes& p)
{
    std::vector<uint8_t> out(RowBytes(p.nWidth) * static_cast<size_t>(p.nHeight), 0xEE);
    ReferenceYuvToBgr(p.y.data(), p.u.data(), p.v.data(), p.nPitchY, p.nPitchC, p.nPitchC, p.nWidth, p.nHeight,
                      out.data());
    return out;
}

// Every form this processor runs.
const std::vector<UMC::ColorConvertPath> kPaths = [] {
    // Only the paths ColorConvertSupports accepts on this processor are kept, so an unsupported
    // form is skipped instead of failing.
    std::vector<UMC::ColorConvertPath> paths;
    for (UMC::ColorConvertPath path : {UMC::ColorConvertPath::Scalar, UMC::ColorConvertPath::Avx2,
                                       UMC::ColorConvertPath::Avx512, UMC::ColorConvertPath::Best}) {
        if (UMC::ColorConvertSupports(path))
            paths.push_back(path);
    }
    return paths;
}();

// The Y, Cb, Cr input of a uniform picture and the B, G, R every pixel should get.
struct ColorCase {
    uint8_t y, cb, cr;
    uint8_t b, g, r;
};

class VideoColorValues : public testing::TestWithParam<ColorCase> {};

// Checks every pixel on every supported path; ASSERT stops at the first mismatch.
TEST_P(VideoColorValues, UniformPictureGivesTheFormulaValue)
{
    const ColorCase& c = GetParam();
    Planes p(101, 3, 0); // runs of both wide forms and a tail
    std::fill(p.y.begin(), p.y.end(), c.y);
    std::fill(p.u.begin(), p.u.end(), c.cb);
    std::fill(p.v.begin(), p.v.end(), c.cr);
    for (UMC::ColorConvertPath path : kPaths) {
        const std::vector<uint8_t> out = Convert(p, path);
        for (int32_t row = 0; row < p.nHeight; ++row) {
            for (int32_t col = 0; col < p.nWidth; ++col) {
                const uint8_t* px = out.data() + row * RowBytes(p.nWidth) + 3 * col;
                ASSERT_EQ(px[0], c.b);
                ASSERT_EQ(px[1], c.g);
                ASSERT_EQ(px[2], c.r);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(VideoFormula, VideoColorValues,
                         testing::Values(ColorCase{16, 128, 128, 0, 0, 0}, ColorCase{235, 128, 128, 255, 255, 255},
                                         ColorCase{126, 128, 128, 128, 128, 128}, ColorCase{41, 240, 110, 255, 0, 0},
                                         ColorCase{81, 90, 240, 0, 0, 254}, ColorCase{0, 0, 0, 0, 136, 0},
                                         ColorCase{255, 255, 255, 255, 125, 255}));

TEST(VideoColorForms, RandomPicturesOfManySizesMatchTheFormula)
{
    // A fixed seed makes a failing picture repeat on the next run.
    std::mt19937 random(20240611);
    // One pixel, odd widths and heights, and widths just around 16, 32, 64 and 128.
    const std::pair<int32_t, int32_t> sizes[] = {{1, 1},  {2, 2},  {15, 3},  {16, 2},  {17, 5},  {31, 7},
                                                 {33, 9}, {64, 4}, {100, 3}, {127, 3}, {129, 2}, {641, 3}};
    for (const auto& [w, h] : sizes) {
        SCOPED_TRACE(testing::Message() << w << "x" << h);
        // Padding 5 makes the pitches differ from the widths. The random fill below covers the pad
        // bytes too, which must not leak into the output.
        Planes p(w, h, 5);
        for (auto* plane : {&p.y, &p.u, &p.v}) {
            for (uint8_t& b : *plane)
                b = static_cast<uint8_t>(random());
        }
        const std::vector<uint8_t> expected = Reference(p);
        for (UMC::ColorConvertPath path : kPaths)
            EXPECT_EQ(Convert(p, path), expected);
    }
}

// Every luma value against a grid of chroma pairs that includes both ends of the range.
TEST(VideoColorForms, LumaAndChromaSweepMatchesTheFormula)
{
    // 52 values at steps of 5 reach 5 × 51 = 255.
    constexpr int32_t kChroma = 52; // values 0, 5, ..., 255
    // A 104 × 104 picture has a 52 × 52 chroma plane, so each chroma sample holds its own (Cb, Cr)
    // pair.
    Planes p(2 * kChroma, 2 * kChroma, 0);
    for (int32_t lumaBase = 0; lumaBase < 256; lumaBase += 4) {
        for (int32_t row = 0; row < p.nHeight; ++row) {
            for (int32_t col = 0; col < p.nWidth; ++col) {
                // Within each 2 × 2 block, luma is lumaBase plus 0 to 3. With lumaBase stepping by
                // 4, every value appears; for example, 252 + 1 + 2 = 255 at an odd row and odd
                // column.
                p.y[static_cast<size_t>(row * p.nPitchY + col)] = static_cast<uint8_t>(lumaBase + (col & 1) +
                                                                                       2 * (row & 1));
            }
        }
        for (int32_t row = 0; row < kChroma; ++row) {
            for (int32_t col = 0; col < kChroma; ++col) {
                // Cb follows the chroma column and Cr the chroma row.
                p.u[static_cast<size_t>(row * p.nPitchC + col)] = static_cast<uint8_t>(5 * col);
                p.v[static_cast<size_t>(row * p.nPitchC + col)] = static_cast<uint8_t>(5 * row);
            }
        }
        const std::vector<uint8_t> expected = Reference(p);
        for (UMC::ColorConvertPath path : kPaths)
            ASSERT_EQ(Convert(p, path), expected) << lumaBase;
    }
}

TEST(VideoColorForms, RowsArePaddedToFourBytes)
{
    // 641 pixels × 3 = 1923 bytes, which round up to 1924, so byte 1923 is padding.
    Planes p(641, 2, 0);
    std::fill(p.y.begin(), p.y.end(), 126);
    std::fill(p.u.begin(), p.u.end(), 128);
    std::fill(p.v.begin(), p.v.end(), 128);
    EXPECT_EQ(RowBytes(641), 1924u);
    const std::vector<uint8_t> out = Convert(p, UMC::ColorConvertPath::Best);
    EXPECT_EQ(out[1923], 0xEE); // padding left alone
    EXPECT_EQ(out[1924], 128);  // second row starts after it
}

} // namespace
