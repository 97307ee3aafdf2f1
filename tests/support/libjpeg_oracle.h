#pragma once
// libjpeg-turbo as the reference encoder and decoder of tests and benchmarks. This header names no
// libjpeg type, so that files including our own headers never see libjpeg's definitions.

#include <array>
#include <cstdint>
#include <vector>

namespace libjpeg_oracle {

enum class Space {
    YCbCr, // JFIF, three components
    Gray,  // JFIF, one component
    Rgb,   // Adobe transform 0, three components
    Cmyk,  // Adobe transform 0, four components
    Ycck,  // Adobe transform 2, four components
};

struct ScanLayout {
    std::vector<int32_t> components;
    int32_t nSs = 0;
    int32_t nSe = 0;
    int32_t nAh = 0;
    int32_t nAl = 0;
};

struct EncodeOptions {
    Space space = Space::YCbCr;
    int32_t nQuality = 85;
    bool bForceBaseline = true;  // false lets low qualities use 16-bit quantisation tables
    int32_t h[4] = {2, 1, 1, 2}; // sampling factors per component; a grey picture is always 1x1
    int32_t v[4] = {2, 1, 1, 2};
    bool bProgressive = false;
    std::vector<ScanLayout> scans; // a custom scan script instead of the default one
    bool bOptimize = false;
    int32_t nRestartInterval = 0; // MCUs
    bool bArithmetic = false;
};

// pPixels: width x height pixels of 1 (Gray), 3 (YCbCr, Rgb: R, G, B) or 4 (Cmyk, Ycck) bytes.
// Empty on failure.
std::vector<uint8_t> Encode(const uint8_t* pPixels, int32_t nWidth, int32_t nHeight, const EncodeOptions& options);

// The samples Decode delivers for each pixel.
enum class Layout {
    Natural, // grey for a one-component picture, else R, G, B
    Rgb,
    Bgr,
    YCbCr, // the picture's own samples, without colour conversion
    Gray,
};

struct Image {
    int32_t nWidth = 0;
    int32_t nHeight = 0;
    int32_t nChannels = 0;
    std::vector<uint8_t> pixels; // rows of nWidth x nChannels bytes
};

// Decodes with default options (accurate integer DCT); bFancy false matches djpeg -nosmooth. The storage
// of image.pixels is reused when large enough. On failure image is emptied.
bool Decode(const std::vector<uint8_t>& jpeg, bool bFancy, Image& image, Layout layout = Layout::Natural);

struct Coefficients {
    int32_t nWidth = 0;
    int32_t nHeight = 0;
    struct Component {
        int32_t h = 1;
        int32_t v = 1;
        int32_t nBlocksWide = 0; // blocks that hold picture samples
        int32_t nBlocksHigh = 0;
        std::vector<int16_t> blocks;      // nBlocksHigh x nBlocksWide blocks of 64, natural order
        std::array<uint16_t, 64> quant{}; // natural order
    };
    std::vector<Component> components;
};

// The quantised DCT coefficients and quantisation tables of every component, as entropy-decoded.
bool ReadCoefficients(const std::vector<uint8_t>& jpeg, Coefficients& coefficients);

} // namespace libjpeg_oracle
