#pragma once
// A small one-component lossless JPEG encoder (ITU-T T.81 Annex H) for round-trip tests: every
// predictor, point transform, precision 2..16 and restart intervals of whole rows.

#include <cstdint>
#include <vector>

namespace jpeg_test {

struct LosslessOptions {
    int32_t nPrecision = 8;
    int32_t nPredictor = 1;
    int32_t nPointTransform = 0;
    int32_t nRestartRows = 0; // 0: no restart intervals
};

// pSamples: width x height samples below 2^precision.
std::vector<uint8_t> EncodeLossless(const uint16_t* pSamples, int32_t nWidth, int32_t nHeight,
                                    const LosslessOptions& options);

} // namespace jpeg_test
