// The rectangle copy: every row order on either side, and nothing written for bad arguments.

#include <gtest/gtest.h>

#include "platform/ipp/ipp_image.h"
#include "tests/platform/ipp/test_image.h"

namespace {

using ipp_image_test::TestImage;

// One copy case: the rectangle size and the row order of the source and destination images.
struct CopyCase {
    int32_t width;
    int32_t height;
    bool bSrcUpwards;
    bool bDstUpwards;
};

void PrintTo(const CopyCase& c, std::ostream* os)
{
    *os << c.width << "x" << c.height << (c.bSrcUpwards ? " from upwards rows" : "")
        << (c.bDstUpwards ? " to upwards rows" : "");
}

class IppCopy : public testing::TestWithParam<CopyCase> {};

TEST_P(IppCopy, CopiesEveryRowAndNothingElse)
{
    const CopyCase c = GetParam();
    TestImage src(c.width, c.height, 7, c.bSrcUpwards);
    // The seed comes from the size, e.g. 5x4 gives 5*31+4 = 159, so each case gets its own
    // reproducible content.
    src.FillRandom(static_cast<uint32_t>(c.width * 31 + c.height));
    // The destination is 2 columns and 1 row larger than the copy, so the canary check can see any
    // write past the rectangle.
    TestImage dst(c.width + 2, c.height + 1, 3, c.bDstUpwards);
    ASSERT_EQ(ippCopy8uC3(src.First(), src.Step(), dst.First(), dst.Step(), {c.width, c.height}), ippStsNoErr);
    for (int32_t y = 0; y < c.height; ++y) {
        for (int32_t x = 0; x < c.width; ++x) {
            for (int ch = 0; ch < 3; ++ch) {
                ASSERT_EQ(dst.At(x, y, ch), src.At(x, y, ch)) << x << "," << y;
            }
        }
    }
    EXPECT_TRUE(dst.CanariesIntactOutside(c.width, c.height));
}

INSTANTIATE_TEST_SUITE_P(Steps, IppCopy,
                         testing::Values(CopyCase{5, 4, false, false}, CopyCase{5, 4, true, false},
                                         CopyCase{5, 4, false, true}, CopyCase{5, 4, true, true},
                                         CopyCase{1, 1, true, false}, CopyCase{301, 7, false, true},
                                         CopyCase{640, 3, true, true}));

TEST(IppCopy, BadArgumentsWriteNothing)
{
    TestImage src(4, 4);
    src.FillRandom(3);
    TestImage dst(4, 4);
    const struct {
        const uint8_t* pSrc;
        uint8_t* pDst;
        IppiSize size;
    } cases[] = {
        {nullptr, dst.First(), {4, 4}},     {src.First(), nullptr, {4, 4}},      {src.First(), dst.First(), {0, 4}},
        {src.First(), dst.First(), {4, 0}}, {src.First(), dst.First(), {-1, 4}}, {src.First(), dst.First(), {4, -3}},
    };
    // Each case has a null pointer or a width or height of zero or less; each call must return a
    // negative status and leave dst exactly as it was constructed.
    for (const auto& c : cases) {
        EXPECT_LT(ippCopy8uC3(c.pSrc, src.Step(), c.pDst, dst.Step(), c.size), 0);
        EXPECT_TRUE(dst.Untouched());
    }
}

} // namespace
