// The bilinear resize against exact bilinear interpolation on the corner-aligned grid, and its edge
// rules: corners, constant pictures, one-pixel sources, the destination clip and bad arguments.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/ipp/ipp_image.h"
#include "tests/platform/ipp/test_image.h"

namespace {

using ipp_image_test::TestImage;

// Resizes the whole source (a ROI at 0,0 of its full size) into dst, with linear interpolation
// unless another mode is given.
IppStatus Resize(const TestImage& src, TestImage& dst, int32_t width, int32_t height, double xFactor, double yFactor,
                 int32_t interpolation = IPPI_INTER_LINEAR)
{
    return ippResize8uC3(src.First(), {src.Width(), src.Height()}, src.Step(), {0, 0, src.Width(), src.Height()},
                         dst.First(), dst.Step(), {width, height}, xFactor, yFactor, interpolation);
}

IppStatus ResizeTo(const TestImage& src, TestImage& dst, int32_t width, int32_t height)
{
    // The factors make the clipped destination exactly width x height, e.g. 1920 to 1280 gives
    // 2/3.
    return Resize(src, dst, width, height, static_cast<double>(width) / src.Width(),
                  static_cast<double>(height) / src.Height());
}

// Source position sampled by destination index d: d * (S - 1) / (factor * S - 1).
double GridPosition(int32_t d, int32_t srcExtent, double factor)
{
    // With S = 4 and factor 2, scaled is 8 and d = 7 maps to 7*3/7 = 3, the last source pixel, so
    // the end pixels of both images line up. A scaled extent of 1 or less samples position 0 only.
    const double scaled = factor * srcExtent;
    return scaled > 1.0 ? d * (srcExtent - 1) / (scaled - 1.0) : 0.0;
}

// Exact bilinear interpolation of channel c at (px, py).
double Bilinear(const TestImage& src, double px, double py, int c)
{
    // The small epsilon keeps a position computed as 2.9999999 from flooring to 2. The index is
    // clamped to the last pixel, where the fraction is 0, so no pixel past the edge gets any
    // weight.
    const auto neighbours = [](double p, int32_t extent, int32_t* i) {
        *i = std::min(static_cast<int32_t>(std::floor(p + 0.0000001)), extent - 1);
        return *i == extent - 1 ? 0.0 : std::max(0.0, p - *i);
    };
    int32_t ix = 0;
    int32_t iy = 0;
    const double fx = neighbours(px, src.Width(), &ix);
    const double fy = neighbours(py, src.Height(), &iy);
    const int32_t ix1 = std::min(ix + 1, src.Width() - 1);
    const int32_t iy1 = std::min(iy + 1, src.Height() - 1);
    // Blends horizontally within the top and bottom rows, then blends those two results
    // vertically.
    const double top = src.At(ix, iy, c) * (1 - fx) + src.At(ix1, iy, c) * fx;
    const double bottom = src.At(ix, iy1, c) * (1 - fx) + src.At(ix1, iy1, c) * fx;
    return top * (1 - fy) + bottom * fy;
}

struct ResizeCase {
    int32_t srcWidth;
    int32_t srcHeight;
    int32_t dstWidth;
    int32_t dstHeight;
    bool bSrcUpwards;
    bool bDstUpwards;
};

void PrintTo(const ResizeCase& c, std::ostream* os)
{
    *os << c.srcWidth << "x" << c.srcHeight << (c.bSrcUpwards ? " upwards" : "") << " to " << c.dstWidth << "x"
        << c.dstHeight << (c.bDstUpwards ? " upwards" : "");
}

class IppResize : public testing::TestWithParam<ResizeCase> {};

TEST_P(IppResize, MatchesBilinearOnTheCornerGridWithExactCorners)
{
    const ResizeCase c = GetParam();
    TestImage src(c.srcWidth, c.srcHeight, 2, c.bSrcUpwards);
    src.FillRandom(static_cast<uint32_t>(c.srcWidth * 7 + c.dstWidth));
    // One spare column and one spare row let CanariesIntactOutside detect writes past the
    // requested size.
    TestImage dst(c.dstWidth + 1, c.dstHeight + 1, 4, c.bDstUpwards);
    ASSERT_EQ(ResizeTo(src, dst, c.dstWidth, c.dstHeight), ippStsNoErr);
    EXPECT_TRUE(dst.CanariesIntactOutside(c.dstWidth, c.dstHeight));

    const double xFactor = static_cast<double>(c.dstWidth) / c.srcWidth;
    const double yFactor = static_cast<double>(c.dstHeight) / c.srcHeight;
    for (int32_t y = 0; y < c.dstHeight; ++y) {
        const double py = GridPosition(y, c.srcHeight, yFactor);
        for (int32_t x = 0; x < c.dstWidth; ++x) {
            const double px = GridPosition(x, c.srcWidth, xFactor);
            for (int ch = 0; ch < 3; ++ch) {
                const double exact = Bilinear(src, px, py, ch);
                // A difference of up to one level from the exact value is allowed for rounding.
                ASSERT_LE(std::abs(dst.At(x, y, ch) - exact), 1.0) << x << "," << y << " channel " << ch;
            }
        }
    }
    // The four corner pixels must equal the source corners exactly, with no interpolation error.
    for (const auto& [dx, dy, sx, sy] : {std::tuple{0, 0, 0, 0},
                                         {c.dstWidth - 1, 0, c.srcWidth - 1, 0},
                                         {0, c.dstHeight - 1, 0, c.srcHeight - 1},
                                         {c.dstWidth - 1, c.dstHeight - 1, c.srcWidth - 1, c.srcHeight - 1}}) {
        for (int ch = 0; ch < 3; ++ch) {
            EXPECT_EQ(dst.At(dx, dy, ch), src.At(sx, sy, ch)) << "corner " << dx << "," << dy;
        }
    }
}

// The cases cover down- and upscaling, a one-pixel width change, non-integer factors, two-pixel
// extents and every pair of row orders.
INSTANTIATE_TEST_SUITE_P(
    Sizes, IppResize,
    testing::Values(ResizeCase{1920, 1080, 1280, 720, true, false}, ResizeCase{640, 480, 1366, 768, true, false},
                    ResizeCase{780, 582, 779, 582, true, false}, ResizeCase{176, 144, 244, 200, false, false},
                    ResizeCase{640, 360, 853, 479, false, true}, ResizeCase{1280, 720, 640, 360, true, true},
                    ResizeCase{2, 2, 9, 7, false, false}, ResizeCase{7, 5, 3, 2, true, false},
                    ResizeCase{3, 3, 2, 2, false, false}, ResizeCase{33, 17, 2, 2, false, false},
                    ResizeCase{5, 9, 41, 3, true, true}, ResizeCase{100, 2, 37, 250, false, true}));

TEST(IppResize, ConstantPictureStaysConstant)
{
    // A blend of equal values must return that value exactly; 0, 1, 254 and 255 test the ends, and
    // 127 and 128 the middle.
    for (const uint8_t value : {0, 1, 127, 128, 254, 255}) {
        for (const auto& [sw, sh, dw, dh] :
             {std::tuple{1920, 1080, 1280, 720}, {640, 480, 1366, 768}, {13, 11, 29, 5}, {3, 2, 2, 3}}) {
            TestImage src(sw, sh);
            for (int32_t y = 0; y < sh; ++y) {
                std::fill(src.Row(y), src.Row(y) + 3 * sw, value);
            }
            TestImage dst(dw, dh);
            ASSERT_EQ(ResizeTo(src, dst, dw, dh), ippStsNoErr);
            for (int32_t y = 0; y < dh; ++y) {
                ASSERT_TRUE(std::all_of(dst.Row(y), dst.Row(y) + 3 * dw, [&](uint8_t v) { return v == value; }))
                    << sw << "x" << sh << " row " << y << " value " << int{value};
            }
        }
    }
}

TEST(IppResize, IdentityIsACopy)
{
    // Factors of exactly 1 must reproduce each source row byte for byte, here with the source
    // built with the upwards flag.
    TestImage src(301, 201, 3, true);
    src.FillRandom(9);
    TestImage dst(301, 201);
    ASSERT_EQ(ResizeTo(src, dst, 301, 201), ippStsNoErr);
    for (int32_t y = 0; y < 201; ++y) {
        ASSERT_TRUE(std::equal(src.Row(y), src.Row(y) + 3 * 301, dst.Row(y))) << y;
    }
}

// A source of one pixel in a direction is replicated in that direction, and the other direction is
// resized by nearest neighbour with exact end pixels.
TEST(IppResize, OnePixelSourcesAreReplicated)
{
    for (const auto& [sw, sh, dw, dh] :
         {std::tuple{1, 1, 5, 4}, {1, 6, 4, 11}, {6, 1, 11, 4}, {1, 2, 3, 8}, {9, 1, 2, 2}}) {
        TestImage src(sw, sh);
        src.FillRandom(static_cast<uint32_t>(sw + 10 * sh));
        TestImage dst(dw, dh);
        ASSERT_EQ(ResizeTo(src, dst, dw, dh), ippStsNoErr) << sw << "x" << sh;
        for (int32_t y = 0; y < dh; ++y) {
            for (int32_t x = 0; x < dw; ++x) {
                // The expected source index is the grid position rounded to nearest, e.g. sw 6, dw
                // 11: x 10 maps to 10*5/10 = 5, the last pixel.
                const int32_t sx = sw == 1 ? 0 : static_cast<int32_t>(GridPosition(x, sw, double(dw) / sw) + 0.5);
                const int32_t sy = sh == 1 ? 0 : static_cast<int32_t>(GridPosition(y, sh, double(dh) / sh) + 0.5);
                for (int ch = 0; ch < 3; ++ch) {
                    ASSERT_EQ(dst.At(x, y, ch), src.At(sx, sy, ch)) << sw << "x" << sh << " at " << x << "," << y;
                }
            }
        }
    }
}

// The destination is clipped to factor * source extent; the rest of the requested size is not touched.
TEST(IppResize, DestinationClippedToTheScaledSource)
{
    TestImage src(40, 30);
    src.FillRandom(4);
    TestImage dst(100, 100);
    // Only 40*0.75 = 30 columns and 30*0.5 = 15 rows of the requested 100x100 are written.
    ASSERT_EQ(Resize(src, dst, 100, 100, 0.75, 0.5), ippStsNoErr);
    EXPECT_TRUE(dst.CanariesIntactOutside(30, 15));
    // These two checks hold only if column 29 and row 14 were written, so the clipped area is not
    // smaller than 30x15.
    EXPECT_FALSE(dst.CanariesIntactOutside(29, 15));
    EXPECT_FALSE(dst.CanariesIntactOutside(30, 14));
}

TEST(IppResize, SourceRectangleIsResizedOnItsOwn)
{
    TestImage src(20, 20);
    src.FillRandom(5);
    TestImage crop(10, 8);
    // The reference crop copies the 10x8 rectangle at x 2, y 3; Row(3) + 2*3 steps over two
    // three-byte pixels.
    ASSERT_EQ(ippCopy8uC3(src.Row(3) + 2 * 3, src.Step(), crop.First(), crop.Step(), {10, 8}), ippStsNoErr);
    TestImage a(23, 13);
    TestImage b(23, 13);
    // The factors 2.3 and 13/8 turn the 10x8 rectangle into exactly 23x13.
    ASSERT_EQ(ippResize8uC3(src.First(), {20, 20}, src.Step(), {2, 3, 10, 8}, a.First(), a.Step(), {23, 13}, 2.3,
                            13.0 / 8, IPPI_INTER_LINEAR),
              ippStsNoErr);
    ASSERT_EQ(Resize(crop, b, 23, 13, 2.3, 13.0 / 8), ippStsNoErr);
    // Resizing the rectangle in place must equal resizing its copy byte for byte, so pixels
    // outside the ROI never enter the result.
    for (int32_t y = 0; y < 13; ++y) {
        ASSERT_TRUE(std::equal(a.Row(y), a.Row(y) + 3 * 23, b.Row(y))) << y;
    }
}

TEST(IppResize, BadArgumentsWriteNothing)
{
    TestImage src(8, 6);
    src.FillRandom(6);
    TestImage dst(8, 6);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // Each row breaks one argument: a null pointer, a non-positive size, a factor that is zero,
    // negative or NaN, interpolation 1, or a ROI that starts outside the source or has zero width.
    const struct {
        const uint8_t* pSrc;
        uint8_t* pDst;
        IppiSize srcSize;
        IppiRect roi;
        IppiSize dstSize;
        double xFactor;
        double yFactor;
        int32_t interpolation;
    } cases[] = {
        {nullptr, dst.First(), {8, 6}, {0, 0, 8, 6}, {8, 6}, 1, 1, 2},
        {src.First(), nullptr, {8, 6}, {0, 0, 8, 6}, {8, 6}, 1, 1, 2},
        {src.First(), dst.First(), {0, 6}, {0, 0, 8, 6}, {8, 6}, 1, 1, 2},
        {src.First(), dst.First(), {8, -6}, {0, 0, 8, 6}, {8, 6}, 1, 1, 2},
        {src.First(), dst.First(), {8, 6}, {0, 0, 8, 6}, {0, 6}, 1, 1, 2},
        {src.First(), dst.First(), {8, 6}, {0, 0, 8, 6}, {8, -1}, 1, 1, 2},
        {src.First(), dst.First(), {8, 6}, {0, 0, 8, 6}, {8, 6}, 0, 1, 2},
        {src.First(), dst.First(), {8, 6}, {0, 0, 8, 6}, {8, 6}, 1, -0.5, 2},
        {src.First(), dst.First(), {8, 6}, {0, 0, 8, 6}, {8, 6}, nan, 1, 2},
        {src.First(), dst.First(), {8, 6}, {0, 0, 8, 6}, {8, 6}, 1, 1, 1},
        {src.First(), dst.First(), {8, 6}, {8, 0, 4, 6}, {8, 6}, 1, 1, 2},
        {src.First(), dst.First(), {8, 6}, {0, -6, 8, 6}, {8, 6}, 1, 1, 2},
        {src.First(), dst.First(), {8, 6}, {0, 0, 0, 6}, {8, 6}, 1, 1, 2},
        // A factor so small that the clipped destination is empty.
        {src.First(), dst.First(), {8, 6}, {0, 0, 8, 6}, {8, 6}, 0.1, 1, 2},
    };
    for (const auto& c : cases) {
        EXPECT_LT(ippResize8uC3(c.pSrc, c.srcSize, src.Step(), c.roi, c.pDst, dst.Step(), c.dstSize, c.xFactor,
                                c.yFactor, c.interpolation),
                  0);
        // Every failing call must leave the destination exactly as it was constructed.
        EXPECT_TRUE(dst.Untouched());
    }
}

// Huge factors sample position 0 everywhere without overflow; a tiny destination still works.
TEST(IppResize, ExtremeFactors)
{
    TestImage src(8, 6);
    src.FillRandom(7);
    TestImage dst(3, 2);
    // An infinite x factor and 1e300 must both be accepted, unlike the NaN, zero and negative
    // factors that are refused.
    ASSERT_EQ(Resize(src, dst, 3, 2, std::numeric_limits<double>::infinity(), 1e300), ippStsNoErr);
    for (int32_t y = 0; y < 2; ++y) {
        for (int32_t x = 0; x < 3; ++x) {
            for (int ch = 0; ch < 3; ++ch) {
                EXPECT_EQ(dst.At(x, y, ch), src.At(0, 0, ch));
            }
        }
    }
    EXPECT_TRUE(dst.CanariesIntactOutside(3, 2));
}

} // namespace
