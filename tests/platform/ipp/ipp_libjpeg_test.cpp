// Our primitives against libjpeg-turbo on pictures it encodes: entropy-decoded coefficients, the inverse
// DCT, upsampling and colour conversion must all give exactly its results.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "platform/ipp/ipp_jpeg.h"
#include "tests/platform/ipp/coefficient_reader.h"
#include "tests/platform/ipp/test_pictures.h"
#include "tests/support/libjpeg_oracle.h"

namespace {

using ipp_test::DecodedCoefficients;
using libjpeg_oracle::Layout;

// A grey or YCbCr picture; its chroma components are sampled 1x1.
struct Case {
    const char* name;
    int32_t width;
    int32_t height;
    int32_t components;
    libjpeg_oracle::EncodeOptions options;

    // Luma sampling factors. Chroma is sampled 1x1, so these are also the chroma upsampling
    // ratios; for example, 2,2 means 4:2:0.
    int32_t LumaH() const { return options.h[0]; }
    int32_t LumaV() const { return options.v[0]; }
};

// Only the luma factors are set. Chroma factors keep EncodeOptions' defaults, which Case expects
// to be 1x1.
Case Make(const char* name, int32_t w, int32_t h, int32_t comps, int32_t lh, int32_t lv, int32_t quality = 85)
{
    Case c{name, w, h, comps, {}};
    // A single component selects grey; any other count selects YCbCr.
    c.options.space = comps == 1 ? libjpeg_oracle::Space::Gray : libjpeg_oracle::Space::YCbCr;
    c.options.h[0] = lh;
    c.options.v[0] = lv;
    c.options.nQuality = quality;
    return c;
}

std::vector<Case> Cases()
{
    // The list covers 4:2:0, 4:2:2 with an odd width, 4:4:4 at quality 95 and 4:4:0. It also has a
    // grey picture whose sides are not multiples of 8, and a 1x1 picture smaller than one block.
    std::vector<Case> cases = {
        Make("baseline420", 96, 64, 3, 2, 2),     Make("baseline422odd", 333, 45, 3, 2, 1),
        Make("baseline444", 40, 24, 3, 1, 1, 95), Make("baseline440", 24, 40, 3, 1, 2),
        Make("grey17x9", 17, 9, 1, 1, 1),         Make("tiny1x1", 1, 1, 3, 2, 2),
        Make("quality100", 48, 32, 3, 2, 2, 100),
    };
    Case progressive = Make("progressive420", 123, 77, 3, 2, 2);
    progressive.options.bProgressive = true;
    cases.push_back(progressive);
    Case progressiveGrey = Make("progressiveGrey", 50, 30, 1, 1, 1, 90);
    progressiveGrey.options.bProgressive = true;
    cases.push_back(progressiveGrey);
    Case restarts = Make("restarts", 100, 50, 3, 2, 2);
    restarts.options.nRestartInterval = 3;
    cases.push_back(restarts);
    Case progressiveRestarts = Make("progressiveRestarts", 70, 40, 3, 2, 1);
    progressiveRestarts.options.bProgressive = true;
    progressiveRestarts.options.nRestartInterval = 2;
    cases.push_back(progressiveRestarts);
    Case optimized = Make("optimized", 64, 48, 3, 2, 2);
    optimized.options.bOptimize = true;
    cases.push_back(optimized);
    // When baseline is not forced, quality 3 can produce quantiser entries above 255, so the file
    // carries 16-bit tables.
    Case quality3 = Make("quality3wideTables", 32, 32, 3, 2, 2, 3);
    quality3.options.bForceBaseline = false;
    cases.push_back(quality3);
    return cases;
}

// The default seed is 7, and the other tests pass 11 and 5, so each test encodes a different
// picture.
std::vector<uint8_t> Encode(const Case& c, uint32_t seed = 7)
{
    const std::vector<uint8_t> pixels = ipp_test::MakePicture(c.width, c.height, c.components, seed);
    return libjpeg_oracle::Encode(pixels.data(), c.width, c.height, c.options);
}

TEST(IppOracle, CoefficientsEqualLibjpeg)
{
    // For every case, the quantiser table and all 64 coefficients of every block must match
    // libjpeg's.
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        const auto jpeg = Encode(c);
        ASSERT_FALSE(jpeg.empty());
        libjpeg_oracle::Coefficients expected;
        ASSERT_TRUE(libjpeg_oracle::ReadCoefficients(jpeg, expected));
        DecodedCoefficients ours;
        ASSERT_EQ(ipp_test::DecodeCoefficients(jpeg, &ours), 0);
        ASSERT_EQ(ours.components.size(), expected.components.size());
        // Components are paired by index, so our decoder must report them in libjpeg's order.
        for (size_t k = 0; k < expected.components.size(); ++k) {
            const auto& e = expected.components[k];
            const auto& o = ours.components[k];
            EXPECT_EQ(o.quant, e.quant);
            // The loop bounds come from libjpeg's block counts, and each side is indexed with its
            // own row width in blocks.
            for (int32_t by = 0; by < e.nBlocksHigh; ++by) {
                for (int32_t bx = 0; bx < e.nBlocksWide; ++bx) {
                    const int16_t* a = &e.blocks[(static_cast<size_t>(by) * e.nBlocksWide + bx) * 64];
                    const int16_t* b = &o.blocks[(static_cast<size_t>(by) * o.blocksWide + bx) * 64];
                    ASSERT_TRUE(std::equal(a, a + 64, b)) << "component " << k << " block " << bx << "," << by;
                }
            }
        }
    }
}

// Every component's samples at its own resolution, from our IDCT, cropped to the component's size.
struct Plane {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> samples;
};

// Each component goes through dequantisation and the IDCT block by block into a buffer of whole
// blocks. The buffer is then cropped to the component's own size.
std::vector<Plane> ReconstructPlanes(const DecodedCoefficients& coefs)
{
    // The largest sampling factors fix the full-resolution grid. Each component's size is scaled
    // from the picture size by its factor over these maxima.
    int32_t maxH = 1;
    int32_t maxV = 1;
    for (const auto& c : coefs.components) {
        maxH = std::max(maxH, c.h);
        maxV = std::max(maxV, c.v);
    }
    std::vector<Plane> planes;
    for (const auto& c : coefs.components) {
        const int32_t stride = c.blocksWide * 8;
        std::vector<uint8_t> full(static_cast<size_t>(stride) * c.blocksHigh * 8);
        for (int32_t by = 0; by < c.blocksHigh; ++by) {
            for (int32_t bx = 0; bx < c.blocksWide; ++bx) {
                const int16_t* block = &c.blocks[(static_cast<size_t>(by) * c.blocksWide + bx) * 64];
                // A block at (bx, by) lands at row by*8 and column bx*8 of the full buffer, with
                // stride as the row pitch.
                EXPECT_EQ(ippJpegDequantIdct8x8(block, &full[(static_cast<size_t>(by) * 8 * stride) + bx * 8], stride,
                                                c.quant.data()),
                          0);
            }
        }
        Plane p;
        // This rounds up. For example, 333 wide at 4:2:2 gives luma 333 and chroma (333*1+1)/2 =
        // 167.
        p.width = (coefs.width * c.h + maxH - 1) / maxH;
        p.height = (coefs.height * c.v + maxV - 1) / maxV;
        p.samples.resize(static_cast<size_t>(p.width) * p.height);
        for (int32_t y = 0; y < p.height; ++y) {
            // Only the first p.width samples of each of the first p.height rows are kept; the
            // padding from whole blocks is dropped.
            std::copy_n(&full[static_cast<size_t>(y) * stride], p.width, &p.samples[static_cast<size_t>(y) * p.width]);
        }
        planes.push_back(std::move(p));
    }
    return planes;
}

TEST(IppOracle, InverseDctEqualsLibjpeg)
{
    for (const Case& c : Cases()) {
        // Subsampled YCbCr cases are skipped, so every plane is picture-sized and can be compared
        // directly with libjpeg's unconverted samples. Grey cases stay in.
        if (c.components == 3 && (c.LumaH() != 1 || c.LumaV() != 1)) {
            continue;
        }
        SCOPED_TRACE(c.name);
        const auto jpeg = Encode(c, 11);
        DecodedCoefficients coefs;
        ASSERT_EQ(ipp_test::DecodeCoefficients(jpeg, &coefs), 0);
        const auto planes = ReconstructPlanes(coefs);
        libjpeg_oracle::Image image;
        // Layout YCbCr asks libjpeg for component samples without colour conversion, so only the
        // IDCT is compared.
        ASSERT_TRUE(libjpeg_oracle::Decode(jpeg, true, image, c.components == 1 ? Layout::Gray : Layout::YCbCr));
        const int32_t w = image.nWidth;
        const int32_t h = image.nHeight;
        const int32_t n = image.nChannels;
        const std::vector<uint8_t>& pixels = image.pixels;
        for (int32_t y = 0; y < h; ++y) {
            for (int32_t x = 0; x < w; ++x) {
                for (int32_t k = 0; k < n; ++k) {
                    // Here every plane's width equals w, so one index serves both the plane and
                    // the interleaved pixel.
                    ASSERT_EQ(planes[k].samples[static_cast<size_t>(y) * w + x],
                              pixels[(static_cast<size_t>(y) * w + x) * n + k])
                        << x << "," << y << " component " << k;
                }
            }
        }
    }
}

// Upsamples a chroma plane by its factors to the picture height with the true neighbouring rows (edge
// rows repeated), as libjpeg does over a whole picture.
Plane Upsample(const Plane& p, int32_t hFactor, int32_t vFactor, int32_t height)
{
    // The width is p.width * hFactor, which can exceed the picture by one column. For example, 167
    // chroma columns give 334 for a 333-wide picture.
    Plane out;
    out.width = p.width * hFactor;
    out.height = height;
    out.samples.resize(static_cast<size_t>(out.width) * std::max(height, p.height * vFactor));
    // The row index is clamped, so the first and last rows act as their own outer neighbours.
    auto row = [&](int32_t y) { return &p.samples[static_cast<size_t>(std::clamp(y, 0, p.height - 1)) * p.width]; };
    for (int32_t y = 0; y < p.height; ++y) {
        // A vertical factor of 2 always uses the H2V2 filter. The test only passes it together
        // with a horizontal factor of 2.
        if (vFactor == 2) {
            // Half 0 is the upper output row and blends with the row above; half 1 blends with the
            // row below. With an odd height such as 77, chroma row 38 writes only output row 76.
            for (int32_t half = 0; half < 2 && 2 * y + half < height; ++half) {
                uint8_t* dst = &out.samples[static_cast<size_t>(2 * y + half) * out.width];
                EXPECT_EQ(ippJpegUpsampleH2V2(row(y), row(half == 0 ? y - 1 : y + 1), p.width, dst), 0);
            }
        } else {
            uint8_t* dst = &out.samples[static_cast<size_t>(y) * out.width];
            if (hFactor == 2) {
                EXPECT_EQ(ippJpegUpsampleH2V1(row(y), p.width, dst), 0);
            } else {
                std::copy_n(row(y), p.width, dst);
            }
        }
    }
    return out;
}

TEST(IppOracle, UpsamplingAndColourEqualLibjpeg)
{
    for (const Case& c : Cases()) {
        // The test skips grey, vertical factors above 2 and 4:4:0, because Upsample has no filter
        // for horizontal 1 with vertical 2.
        if (c.components != 3 || c.LumaV() > 2 || (c.LumaH() == 1 && c.LumaV() == 2)) {
            continue;
        }
        SCOPED_TRACE(c.name);
        const auto jpeg = Encode(c, 5);
        DecodedCoefficients coefs;
        ASSERT_EQ(ipp_test::DecodeCoefficients(jpeg, &coefs), 0);
        auto planes = ReconstructPlanes(coefs);
        const int32_t w = coefs.width;
        const int32_t h = coefs.height;
        // Only the two chroma planes are upsampled; luma is already full size.
        for (int k = 1; k < 3; ++k) {
            planes[k] = Upsample(planes[k], c.LumaH(), c.LumaV(), h);
        }
        // All three source planes share one step, so luma is copied into a buffer with the
        // chroma's possibly wider stride.
        const int32_t step = planes[1].width;
        std::vector<uint8_t> y(static_cast<size_t>(step) * h);
        for (int32_t r = 0; r < h; ++r) {
            std::copy_n(&planes[0].samples[static_cast<size_t>(r) * w], w, &y[static_cast<size_t>(r) * step]);
        }
        const uint8_t* src[3] = {y.data(), planes[1].samples.data(), planes[2].samples.data()};
        std::vector<uint8_t> rgb(static_cast<size_t>(w) * h * 3);
        ASSERT_EQ(ippJpegYCbCrToRGB(src, step, rgb.data(), w * 3, w, h), 0);
        std::vector<uint8_t> bgr(rgb.size());
        ASSERT_EQ(ippJpegYCbCrToBGR(src, step, bgr.data(), w * 3, w, h), 0);

        libjpeg_oracle::Image image;
        // Layout Rgb gives libjpeg's complete decode, including its own upsampling and colour
        // conversion, for comparison with our chain.
        ASSERT_TRUE(libjpeg_oracle::Decode(jpeg, true, image, Layout::Rgb));
        const std::vector<uint8_t>& expected = image.pixels;
        ASSERT_EQ(expected.size(), rgb.size());
        for (size_t i = 0; i < rgb.size(); ++i) {
            ASSERT_EQ(rgb[i], expected[i]) << "pixel " << i / 3 << " channel " << i % 3;
            // The index maps channel c of each pixel to 2 - c. For example, i = 3 (red of pixel 1)
            // reads bgr[5], and i = 4 (green) reads bgr[4].
            ASSERT_EQ(bgr[i - i % 3 + (2 - i % 3)], expected[i]);
        }
    }
}

} // namespace
