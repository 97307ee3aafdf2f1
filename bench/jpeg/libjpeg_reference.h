#pragma once
// libjpeg-turbo's decode to B,G,R, kept out of every file that includes our own headers.

#include <cstdint>
#include <vector>

namespace jpeg_bench {

// Decodes the picture into rows of width x 3 bytes (B, G, R). False on failure.
bool LibjpegDecodeBgr(const std::vector<uint8_t>& jpeg, std::vector<uint8_t>* pixels, int32_t* width,
                      int32_t* height);

} // namespace jpeg_bench
