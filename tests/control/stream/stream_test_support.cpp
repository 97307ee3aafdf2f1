/*
 * Makes the cameras' solid-colour JPEG pictures with the libjpeg reference encoder and builds the
 * UTF-16 camera URL handed to the control.
 */
#include "tests/control/stream/stream_test_support.h"

#include <vector>

#include "tests/support/libjpeg_oracle.h"

namespace stream_test {

std::string SolidJpeg(int32_t nWidth, int32_t nHeight, COLORREF color)
{
    std::vector<uint8_t> pixels(static_cast<size_t>(nWidth) * static_cast<size_t>(nHeight) * 3);
    for (size_t i = 0; i < pixels.size(); i += 3) {
        // COLORREF keeps red in the low byte, so each pixel is written as R, G, B in that order.
        pixels[i] = static_cast<uint8_t>(color & 0xFF);
        pixels[i + 1] = static_cast<uint8_t>((color >> 8) & 0xFF);
        pixels[i + 2] = static_cast<uint8_t>((color >> 16) & 0xFF);
    }
    const std::vector<uint8_t> jpeg = libjpeg_oracle::Encode(pixels.data(), nWidth, nHeight, {});
    return std::string(jpeg.begin(), jpeg.end());
}

// Widens each char to one UTF-16 unit, which matches for ASCII text such as these URLs.
std::u16string ToUtf16(const std::string& text) { return std::u16string(text.begin(), text.end()); }

std::u16string CameraUrl(uint16_t port) { return ToUtf16("http://127.0.0.1:" + std::to_string(port) + "/video"); }

} // namespace stream_test
