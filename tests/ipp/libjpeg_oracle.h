#pragma once
// libjpeg-turbo as a test oracle. This header names no libjpeg type, so that test files including our
// own headers never see libjpeg's definitions.

#include <array>
#include <cstdint>
#include <vector>

namespace ipp_test {

struct EncodeOptions {
    int32_t width = 0;
    int32_t height = 0;
    int32_t components = 3; // 1 grey or 3 YCbCr
    int32_t quality = 85;
    int32_t lumaH = 2;      // luma sampling factors; chroma is 1x1
    int32_t lumaV = 2;
    bool progressive = false;
    bool optimize = false;
    int32_t restartInterval = 0; // MCUs
    bool forceBaseline = true; // false lets low qualities use 16-bit quantisation tables
};

// Encodes interleaved 8-bit samples (components per pixel).
std::vector<uint8_t> EncodeJpeg(const std::vector<uint8_t>& pixels, const EncodeOptions& options);

struct OracleCoefficients {
    int32_t width = 0;
    int32_t height = 0;
    struct Component {
        int32_t h = 1;
        int32_t v = 1;
        int32_t blocksWide = 0; // blocks that hold picture samples
        int32_t blocksHigh = 0;
        std::vector<int16_t> blocks; // blocksHigh x blocksWide blocks of 64, natural order
        std::array<uint16_t, 64> quant{}; // natural order
    };
    std::vector<Component> components;
};

bool ReadCoefficients(const std::vector<uint8_t>& jpeg, OracleCoefficients* out);

enum class OracleColor { Rgb, YCbCr, Grey };
// Decodes with the library's default options (accurate integer IDCT, fancy upsampling) into
// interleaved samples of the given colour space.
bool DecodePixels(const std::vector<uint8_t>& jpeg, OracleColor color, std::vector<uint8_t>* pixels,
                  int32_t* width, int32_t* height, int32_t* components);

} // namespace ipp_test
