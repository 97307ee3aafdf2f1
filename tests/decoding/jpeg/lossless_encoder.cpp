/*
 * Encodes one-component 16-bit samples as a lossless JPEG stream: SOI, a single DC Huffman table,
 * the SOF3 frame header, an optional DRI and the SOS header, then the coded samples and EOI. Each
 * sample is shifted right by the point transform and predicted from its neighbours. The difference
 * is then coded through one JpegBitWriter as a 5-bit category followed by its extra bits.
 */
#include "tests/decoding/jpeg/lossless_encoder.h"

#include <cstddef>

#include "tests/decoding/jpeg/jpeg_stream_builder.h"
#include "tests/support/jpeg_bit_writer.h"

namespace jpeg_test {
namespace {

void PutSegment(std::vector<uint8_t>& out, uint8_t nMarker, const std::vector<uint8_t>& payload)
{
    const Bytes segment = MakeSegment(nMarker, payload);
    out.insert(out.end(), segment.begin(), segment.end());
}

// Selection values 1 to 6 are the Annex H predictors over left ra, above rb and upper-left rc, and
// any other value averages ra and rb. Predictor 5 with ra 10, rb 20 and rc 4 gives 10 + (16 >> 1)
// = 18.
int32_t Predict(int32_t nPredictor, int32_t ra, int32_t rb, int32_t rc)
{
    switch (nPredictor) {
    case 1:
        return ra;
    case 2:
        return rb;
    case 3:
        return rc;
    case 4:
        return ra + rb - rc;
    case 5:
        return ra + ((rb - rc) >> 1);
    case 6:
        return rb + ((ra - rc) >> 1);
    default:
        return (ra + rb) >> 1;
    }
}

} // namespace

std::vector<uint8_t> EncodeLossless(const uint16_t* pSamples, int32_t nWidth, int32_t nHeight,
                                    const LosslessOptions& options)
{
    const int32_t nPt = options.nPointTransform;
    std::vector<uint8_t> out = {0xFF, 0xD8};
    // Categories 0..16, every code 5 bits long: a complete, valid table.
    std::vector<uint8_t> dht = {0x00};
    // Only code length 5 holds codes, 17 of them, so the canonical codes are 0..16 in order. Each
    // category's code is therefore its own value, which is what Put(nCategory, 5) writes.
    for (int32_t i = 0; i < 16; ++i)
        dht.push_back(i == 4 ? 17 : 0);
    for (int32_t s = 0; s <= 16; ++s)
        dht.push_back(static_cast<uint8_t>(s));
    PutSegment(out, 0xC4, dht);
    PutSegment(out, 0xC3,
               {static_cast<uint8_t>(options.nPrecision), static_cast<uint8_t>(nHeight >> 8),
                static_cast<uint8_t>(nHeight & 0xFF), static_cast<uint8_t>(nWidth >> 8),
                static_cast<uint8_t>(nWidth & 0xFF), 1, 1, 0x11, 0});
    if (options.nRestartRows > 0) {
        // The interval is counted in samples, one per MCU, so 4 rows of width 100 give 400.
        const int32_t nInterval = options.nRestartRows * nWidth;
        PutSegment(out, 0xDD, {static_cast<uint8_t>(nInterval >> 8), static_cast<uint8_t>(nInterval & 0xFF)});
    }
    PutSegment(out, 0xDA, {1, 1, 0x00, static_cast<uint8_t>(options.nPredictor), 0, static_cast<uint8_t>(nPt)});

    JpegBitWriter writer;
    int32_t nRestart = 0;
    int32_t nFirstRow = 0; // first row of the current restart interval
    for (int32_t y = 0; y < nHeight; ++y) {
        if (options.nRestartRows > 0 && y > 0 && y % options.nRestartRows == 0) {
            writer.Marker(static_cast<uint8_t>(0xD0 + (nRestart++ & 7)));
            nFirstRow = y;
        }
        for (int32_t x = 0; x < nWidth; ++x) {
            auto sample = [&](int32_t sx, int32_t sy) {
                return static_cast<int32_t>(pSamples[static_cast<std::size_t>(sy) * nWidth + sx] >> nPt);
            };
            int32_t nPrediction;
            // Each interval's first row restarts prediction: its first sample is predicted as
            // 2^(P-Pt-1), which is 128 at precision 8 without a point transform.
            if (y == nFirstRow)
                nPrediction = x == 0 ? 1 << (options.nPrecision - nPt - 1) : sample(x - 1, y);
            else if (x == 0)
                nPrediction = sample(0, y - 1);
            else
                nPrediction = Predict(options.nPredictor, sample(x - 1, y), sample(x, y - 1), sample(x - 1, y - 1));
            // The difference modulo 2^16, taken in -32767..32768.
            int32_t nDiff = (sample(x, y) - nPrediction) & 0xFFFF;
            if (nDiff > 32768)
                nDiff -= 65536;
            int32_t nCategory = 0;
            for (int32_t a = nDiff < 0 ? -nDiff : nDiff; a != 0; a >>= 1)
                ++nCategory;
            writer.Put(static_cast<uint32_t>(nCategory), 5);
            // A negative difference writes the low bits of diff - 1, so -5 in category 3 gives -6,
            // low bits 010. Category 16 writes no extra bits.
            if (nCategory > 0 && nCategory < 16) {
                const int32_t nExtra = nDiff < 0 ? nDiff - 1 : nDiff;
                writer.Put(static_cast<uint32_t>(nExtra) & ((1u << nCategory) - 1u), nCategory);
            }
        }
    }
    writer.Marker(0xD9);
    out.insert(out.end(), writer.bytes.begin(), writer.bytes.end());
    return out;
}

} // namespace jpeg_test
