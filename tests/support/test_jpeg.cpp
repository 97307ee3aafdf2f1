/*
 * Makes JPEG pictures for tests. TestJpeg fills a pixel ramp that depends only on size, component
 * count and seed, and encodes it through the libjpeg oracle at quality 80, so the same arguments
 * always give the same bytes. PaddedJpeg then grows any encoded picture to an exact byte count
 * without touching its pixels.
 */
#include "tests/support/test_jpeg.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include "tests/support/libjpeg_oracle.h"

namespace fake_camera {

std::string TestJpeg(int width, int height, int components, int seed)
{
    // Every row holds the same ramp, shifted by the row number and the seed.
    const size_t rowBytes = static_cast<size_t>(width * components);
    std::vector<uint8_t> pixels(rowBytes * static_cast<size_t>(height));
    for (size_t y = 0; y < static_cast<size_t>(height); ++y)
        for (size_t i = 0; i < rowBytes; ++i)
            pixels[y * rowBytes + i] = static_cast<uint8_t>((i * 7 + y * 3 + static_cast<size_t>(seed) * 29) & 0xFF);
    libjpeg_oracle::EncodeOptions options;
    // One component is encoded as grayscale; any other count is encoded as YCbCr.
    options.space = components == 1 ? libjpeg_oracle::Space::Gray : libjpeg_oracle::Space::YCbCr;
    options.nQuality = 80;
    const std::vector<uint8_t> jpeg = libjpeg_oracle::Encode(pixels.data(), width, height, options);
    return std::string(jpeg.begin(), jpeg.end());
}

std::string PaddedJpeg(const std::string& jpeg, size_t bytes)
{
    constexpr size_t kSegmentHeader = 4;
    constexpr size_t kMostSegmentData = 65533;
    // Rejected cases: no start marker to insert after, shrinking, or a gap of 1 to 3 bytes, which
    // no segment can fill.
    if (jpeg.size() < 2 || bytes < jpeg.size() || (bytes > jpeg.size() && bytes < jpeg.size() + kSegmentHeader))
        throw std::invalid_argument("no padding gives that size");
    std::string segments;
    size_t rest = bytes - jpeg.size();
    while (rest > 0) {
        size_t data = std::min(kMostSegmentData, rest - kSegmentHeader);
        // What is left after this segment must be nothing or a whole segment.
        const size_t left = rest - kSegmentHeader - data;
        // For a gap of 65539 bytes, 65533 data bytes would leave 2; taking 65529 leaves 6, which
        // one more segment with 2 data bytes fills.
        if (left > 0 && left < kSegmentHeader)
            data -= kSegmentHeader;
        // The length field counts its own 2 bytes, so 65533 data bytes give 65535, the field's
        // maximum.
        const size_t length = data + 2;
        segments += "\xFF\xFE";
        segments += static_cast<char>(length >> 8);
        segments += static_cast<char>(length & 0xFF);
        segments.append(data, 'p');
        rest -= kSegmentHeader + data;
    }
    // The segments go right after the 2-byte start marker, ahead of every original segment.
    return jpeg.substr(0, 2) + segments + jpeg.substr(2);
}

} // namespace fake_camera
