/*
 * Builds the quadrant test picture once as RGB pixels, encodes it with the reference libjpeg
 * encoder, and keeps the JPEG bytes and their decoded pixels in function-local statics that every
 * camera script and comparison reuses. The stream helpers wrap that JPEG in the fake camera's HTTP
 * header and multipart parts. CompareQuadrants maps each sampled window pixel back into the
 * reference, by scaling or by centring, and skips the blurred quadrant borders. CompareColourBars
 * checks one sample per bar. Both return an empty string on a match, or else a readable
 * description of the first mismatch.
 */
#include "tests/host/camera_pictures.h"

#include "tests/host/host_test_support.h"
#include "tests/support/fake_camera.h"
#include "tests/support/libjpeg_oracle.h"

namespace {

constexpr int32_t kWidth = 320;
constexpr int32_t kHeight = 240;

// Colours are 0xRRGGBB: top-left red, top-right green, bottom-left blue, bottom-right white. For
// example, (200, 50) has bRight true and bBottom false, so it gives 0x00FF00. Column 160 and row
// 120 already belong to the right and bottom halves.
uint32_t QuadrantColour(int32_t x, int32_t y)
{
    const bool bRight = x >= kWidth / 2;
    const bool bBottom = y >= kHeight / 2;
    return bBottom ? (bRight ? 0xFFFFFF : 0x0000FF) : (bRight ? 0x00FF00 : 0xFF0000);
}

// Six upper-case hex digits, so 0x0000FF prints as "0000FF".
std::string Hex(uint32_t clr)
{
    char sz[16];
    std::snprintf(sz, sizeof sz, "%06X", clr);
    return sz;
}

} // namespace

const std::string& QuadrantJpeg()
{
    static const std::string jpeg = [] {
        std::vector<uint8_t> rgb(size_t(kWidth) * kHeight * 3);
        for (int32_t y = 0; y < kHeight; ++y)
            for (int32_t x = 0; x < kWidth; ++x) {
                const uint32_t clr = QuadrantColour(x, y);
                // Pixels are packed row by row, three bytes each in R, G, B order, which is why
                // the colour is split by shifts of 16, 8 and 0.
                uint8_t* p = &rgb[(size_t(y) * kWidth + size_t(x)) * 3];
                p[0] = uint8_t(clr >> 16);
                p[1] = uint8_t(clr >> 8);
                p[2] = uint8_t(clr);
            }
        libjpeg_oracle::EncodeOptions options;
        options.nQuality = 95;
        options.h[0] = options.v[0] = 1;
        const std::vector<uint8_t> bytes = libjpeg_oracle::Encode(rgb.data(), kWidth, kHeight, options);
        return std::string(bytes.begin(), bytes.end());
    }();
    return jpeg;
}

const ScreenPicture& QuadrantReference()
{
    static const ScreenPicture reference = [] {
        const std::string& jpeg = QuadrantJpeg();
        libjpeg_oracle::Image image;
        ScreenPicture picture;
        // If decoding fails, the picture keeps its default fields, and CompareQuadrants treats any
        // width other than 320 as that failure.
        if (!libjpeg_oracle::Decode(std::vector<uint8_t>(jpeg.begin(), jpeg.end()), true, image,
                                    libjpeg_oracle::Layout::Rgb))
            return picture;
        picture.nWidth = image.nWidth;
        picture.nHeight = image.nHeight;
        picture.rgb = image.pixels;
        return picture;
    }();
    return reference;
}

std::string QuadrantStreamStart() { return fake_camera::ResponseHeader("frame"); }

std::string QuadrantPart() { return fake_camera::Part("--frame", QuadrantJpeg()); }

std::string CompareQuadrants(const ScreenPicture& shown, int32_t nOffsetX, int32_t nOffsetY, const RECT& area,
                             bool bCrop, int nTolerance)
{
    const ScreenPicture& reference = QuadrantReference();
    if (reference.nWidth != kWidth)
        return "the reference picture cannot be decoded";
    const int32_t nAreaWidth = area.right - area.left;
    const int32_t nAreaHeight = area.bottom - area.top;
    // Only every third row and column is sampled.
    for (int32_t y = 0; y < nAreaHeight; y += 3)
        for (int32_t x = 0; x < nAreaWidth; x += 3) {
            // In scaled mode a 640-wide area maps x = 300 to 300 * 320 / 640 = 150. In crop mode a
            // 200-wide area starts at (320 - 200) / 2 = 60, so x = 0 maps to picture column 60.
            // The product is taken in 64 bits before dividing.
            const int32_t sx = bCrop ? x + (kWidth - nAreaWidth) / 2 : int32_t(int64_t(x) * kWidth / nAreaWidth);
            const int32_t sy = bCrop ? y + (kHeight - nAreaHeight) / 2 : int32_t(int64_t(y) * kHeight / nAreaHeight);
            // Scaling and the codec blur the edges between quadrants.
            if (std::abs(sx - kWidth / 2) < 8 || std::abs(sy - kHeight / 2) < 8)
                continue;
            const uint32_t expected = reference.At(sx, sy);
            // The offset places the window on a larger screenshot, and area.left/top place the
            // picture inside the window.
            const uint32_t actual = shown.At(nOffsetX + area.left + x, nOffsetY + area.top + y);
            if (ColourDistance(expected, actual) > nTolerance)
                return "at (" + std::to_string(area.left + x) + ", " + std::to_string(area.top + y) + ") " +
                       Hex(actual) + " instead of " + Hex(expected) + " (picture pixel " + std::to_string(sx) + ", " +
                       std::to_string(sy) + ")";
        }
    return {};
}

std::string CompareColourBars(const ScreenPicture& shown, const RECT& area, uint8_t nLevel, int nTolerance)
{
    // Each channel is 0 or 1, so multiplying by nLevel lights each channel without carries:
    // 0x010100 * 0xBF = 0xBFBF00.
    uint32_t kBars[] = {0x010101, 0x010100, 0x000101, 0x000100, 0x010001, 0x010000, 0x000001};
    for (uint32_t& clr : kBars)
        clr *= nLevel;
    const int32_t nWidth = area.right - area.left;
    const int32_t y = area.top + (area.bottom - area.top) / 3;
    for (int32_t i = 0; i < 7; ++i) {
        // The middle of bar i is at (2i + 1)/14 of the width. For width 640, bar 0 is at x = 45
        // and bar 6 at x = 594.
        const int32_t x = area.left + int32_t((2 * i + 1) * int64_t(nWidth) / 14);
        if (ColourDistance(shown.At(x, y), kBars[i]) > nTolerance)
            return "bar " + std::to_string(i) + " at (" + std::to_string(x) + ", " + std::to_string(y) + ") is " +
                   Hex(shown.At(x, y)) + " instead of " + Hex(kBars[i]);
    }
    return {};
}
