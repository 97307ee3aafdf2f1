#pragma once
// Reference encoder and decoder (libjpeg-turbo) behind a plain interface, so that no test file that
// includes the decoder's headers sees libjpeg's headers.

#include <cstdint>
#include <vector>

namespace jpeg_test
{

enum class Space
{
    YCbCr, // JFIF, three components
    Gray,  // JFIF, one component
    Rgb,   // Adobe transform 0, three components
    Cmyk,  // Adobe transform 0, four components
    Ycck,  // Adobe transform 2, four components
};

struct ScanLayout
{
    std::vector<int32_t> components;
    int32_t nSs = 0;
    int32_t nSe = 0;
    int32_t nAh = 0;
    int32_t nAl = 0;
};

struct EncodeOptions
{
    Space space = Space::YCbCr;
    int32_t nQuality = 85;
    bool bForceBaseline = true;
    int32_t h[4] = {2, 1, 1, 2};
    int32_t v[4] = {2, 1, 1, 2};
    bool bProgressive = false;
    std::vector<ScanLayout> scans; // a custom scan script instead of the default one
    bool bOptimize = false;
    int32_t nRestartInterval = 0; // MCUs
    bool bArithmetic = false;
};

// pPixels: width x height pixels of 1 (Gray), 3 (YCbCr, Rgb: R, G, B) or 4 (Cmyk, Ycck) bytes.
std::vector<uint8_t> Encode(const uint8_t* pPixels, int32_t nWidth, int32_t nHeight, const EncodeOptions& options);

struct Image
{
    int32_t nWidth = 0;
    int32_t nHeight = 0;
    int32_t nChannels = 0; // 1 grey, 3 R, G, B
    std::vector<uint8_t> pixels;
};

// Decodes with default options (accurate integer DCT); bFancy false matches djpeg -nosmooth.
bool Decode(const std::vector<uint8_t>& jpeg, bool bFancy, Image& image);

} // namespace jpeg_test
