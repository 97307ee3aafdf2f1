#include <gtest/gtest.h>

#include <climits>

#include "control/picture_geometry.h"

namespace {

struct FitCase {
    int32_t nPictureWidth, nPictureHeight, nAreaWidth, nAreaHeight;
    int32_t nWidth, nHeight;
};

void PrintTo(const FitCase& c, std::ostream* os)
{
    *os << c.nPictureWidth << "x" << c.nPictureHeight << " into " << c.nAreaWidth << "x" << c.nAreaHeight;
}

class AspectRatioFit : public ::testing::TestWithParam<FitCase> {};

TEST_P(AspectRatioFit, GivesTheTruncatedLargestFit)
{
    const FitCase& c = GetParam();
    CAspectRatio aspect;
    aspect.m_nPictureWidth = c.nPictureWidth;
    aspect.m_nPictureHeight = c.nPictureHeight;
    aspect.m_nAreaWidth = c.nAreaWidth;
    aspect.m_nAreaHeight = c.nAreaHeight;
    int32_t nWidth = -1;
    int32_t nHeight = -1;
    aspect.Fit(nWidth, nHeight);
    EXPECT_EQ(nWidth, c.nWidth);
    EXPECT_EQ(nHeight, c.nHeight);
}

INSTANTIATE_TEST_SUITE_P(
    Table, AspectRatioFit,
    ::testing::Values(FitCase{640, 480, 800, 600, 800, 600}, FitCase{640, 480, 1000, 600, 800, 600},
                      FitCase{640, 480, 800, 1000, 800, 600}, FitCase{1280, 720, 640, 480, 640, 360},
                      FitCase{1920, 1080, 1366, 768, 1365, 768}, FitCase{640, 360, 853, 480, 853, 479},
                      // One pixel short although the area matches the picture.
                      FitCase{780, 582, 780, 582, 779, 582}, FitCase{176, 144, 300, 200, 244, 200},
                      // Equal ratios keep the area's height.
                      FitCase{640, 480, 320, 240, 320, 240}, FitCase{1, 16384, 16384, 1, 0, 1},
                      FitCase{16384, 1, 1, 16384, 1, 0}, FitCase{0, 480, 800, 600, 0, 0},
                      FitCase{640, 0, 800, 600, 0, 0}, FitCase{640, 480, 0, 600, 0, 0}, FitCase{640, 480, 800, 0, 0, 0},
                      FitCase{-640, 480, 800, 600, 0, 0}, FitCase{640, -480, 800, 600, 0, 0},
                      FitCase{640, 480, -800, 600, 0, 0}, FitCase{640, 480, 800, -600, 0, 0},
                      FitCase{INT_MIN, INT_MIN, INT_MIN, INT_MIN, 0, 0},
                      FitCase{INT_MAX, 1, INT_MAX, INT_MAX, INT_MAX, 1},
                      FitCase{1, INT_MAX, INT_MAX, INT_MAX, 1, INT_MAX}));

TEST(PictureGeometry, RowStepsPadRowsOfThreeBytesToFour)
{
    const std::pair<int32_t, uint32_t> cases[] = {{1, 4},     {2, 8},      {3, 12},     {4, 12}, {5, 16},
                                                  {301, 904}, {640, 1920}, {779, 2340}, {0, 0},  {16384, 49152}};
    for (const auto& [nWidth, nStep] : cases)
        EXPECT_EQ(RowStep(nWidth), nStep) << nWidth;
}

TEST(PictureGeometry, PictureBytesAreCheckedAgainstTheSideCap)
{
    EXPECT_EQ(PictureBytes(640, 480), size_t{640 * 480 * 4});
    EXPECT_EQ(PictureBytes(640, -480), size_t{640 * 480 * 4});
    EXPECT_EQ(PictureBytes(0, 480), size_t{0});
    EXPECT_EQ(PictureBytes(16384, -16384), size_t{16384} * 16384 * 4) << "beyond 32 bits";
    EXPECT_EQ(PictureBytes(16385, 1), std::nullopt);
    EXPECT_EQ(PictureBytes(1, 16385), std::nullopt);
    EXPECT_EQ(PictureBytes(1, -16385), std::nullopt);
    EXPECT_EQ(PictureBytes(-1, 1), std::nullopt);
    EXPECT_EQ(PictureBytes(1, INT_MIN), std::nullopt);
    EXPECT_EQ(PictureBytes(INT_MAX, INT_MAX), std::nullopt);
}

TEST(PictureGeometry, CropCutsTheCentreAndLeavesAnOddExcessAtTheRightAndBottom)
{
    struct CropCase {
        int32_t nPictureWidth, nPictureHeight, nClientWidth, nClientHeight;
        CropWindow expected;
    };
    const CropCase cases[] = {
        {640, 480, 301, 201, {301, 201, 169, 139}}, {640, 480, 800, 600, {640, 480, 0, 0}},
        {640, 480, 639, 479, {639, 479, 0, 0}},     {640, 480, 637, 477, {637, 477, 1, 1}},
        {641, 481, 640, 480, {640, 480, 0, 0}},     {640, 480, 700, 100, {640, 100, 0, 190}},
        {640, 480, 0, 0, {0, 0, 320, 240}},         {640, 480, -5, INT_MIN, {0, 0, 320, 240}},
    };
    for (const CropCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.nPictureWidth << "x" << c.nPictureHeight << " into " << c.nClientWidth
                                        << "x" << c.nClientHeight);
        const CropWindow crop = CentreCrop(c.nPictureWidth, c.nPictureHeight, c.nClientWidth, c.nClientHeight);
        EXPECT_EQ(crop.nWidth, c.expected.nWidth);
        EXPECT_EQ(crop.nHeight, c.expected.nHeight);
        EXPECT_EQ(crop.nColumn, c.expected.nColumn);
        EXPECT_EQ(crop.nRow, c.expected.nRow);
    }
}

TEST(PictureGeometry, CentringTruncatesTowardZeroOnBothSides)
{
    struct PlaceCase {
        int32_t nBoundsWidth, nBoundsHeight, nPictureWidth, nPictureHeight, x, y;
    };
    const PlaceCase cases[] = {
        {800, 600, 640, 480, 80, 60},
        {320, 240, 320, 240, 0, 0},
        {301, 201, 300, 200, 0, 0},
        {300, 200, 301, 203, 0, -1},
        {100, 50, 640, 480, -270, -215},
        {320, 240, 0, 0, 160, 120},
        {INT_MAX, INT_MAX, INT_MIN, INT_MIN, INT_MAX, INT_MAX},
        {INT_MIN, 0, INT_MAX, 0, INT_MIN + 1, 0},
    };
    for (const PlaceCase& c : cases) {
        const PicturePlacement at = CentrePicture(c.nBoundsWidth, c.nBoundsHeight, c.nPictureWidth, c.nPictureHeight);
        EXPECT_EQ(at.x, c.x) << c.nBoundsWidth << " " << c.nPictureWidth;
        EXPECT_EQ(at.y, c.y) << c.nBoundsHeight << " " << c.nPictureHeight;
    }
}

} // namespace
