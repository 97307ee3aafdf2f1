#pragma once
// A small marker walker over our entropy decoders, for tests: decodes the coefficients of a baseline,
// extended or progressive Huffman JPEG into one block array per component (MCU-padded).

#include <array>
#include <cstdint>
#include <vector>

namespace ipp_test {

struct DecodedCoefficients {
    int32_t width = 0;
    int32_t height = 0;
    int32_t mcusPerRow = 0;
    int32_t mcuRows = 0;
    struct Component {
        int32_t id = 0;
        int32_t h = 1;
        int32_t v = 1;
        int32_t quantId = 0;
        int32_t blocksWide = 0; // padded to whole MCUs
        int32_t blocksHigh = 0;
        std::vector<int16_t> blocks;
        std::array<uint16_t, 64> quant{}; // natural order, from our table builder
    };
    std::vector<Component> components;
};

// Returns 0 on success, otherwise the first failing primitive's status (or -100 for a format the
// reader does not handle).
int32_t DecodeCoefficients(const std::vector<uint8_t>& jpeg, DecodedCoefficients* out);

} // namespace ipp_test
