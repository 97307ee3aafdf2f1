#include "tests/support/test_jpeg.h"

#include <cstddef>
#include <cstdint>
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
    options.space = components == 1 ? libjpeg_oracle::Space::Gray : libjpeg_oracle::Space::YCbCr;
    options.nQuality = 80;
    const std::vector<uint8_t> jpeg = libjpeg_oracle::Encode(pixels.data(), width, height, options);
    return std::string(jpeg.begin(), jpeg.end());
}

} // namespace fake_camera
