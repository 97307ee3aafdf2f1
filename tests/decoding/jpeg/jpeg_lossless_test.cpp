// Lossless pictures: exact round trips for every predictor, point transform, precision and restart
// layout, 8-bit grey and B,G,R output.

#include <gtest/gtest.h>

#include <cstring>

#include "decoding/jpeg/our_jpeg_decoder.h"
#include "tests/decoding/jpeg/jpeg_test_support.h"
#include "tests/decoding/jpeg/lossless_encoder.h"

namespace jpeg_test {
namespace {

// Deterministic samples in 0 .. 2^nPrecision - 1: a left-to-right ramp plus pseudo-random noise,
// with every eleventh diagonal forced to 0 or the maximum.
std::vector<uint16_t> MakeSamples(int32_t nWidth, int32_t nHeight, int32_t nPrecision, uint32_t nSeed)
{
    std::vector<uint16_t> samples(static_cast<size_t>(nWidth) * nHeight);
    // For precision 16 this is 65535, and for precision 2 it is 3. The 1u keeps the shift
    // unsigned.
    const uint32_t nMax = (1u << nPrecision) - 1u;
    uint32_t nState = nSeed;
    for (int32_t y = 0; y < nHeight; ++y) {
        for (int32_t x = 0; x < nWidth; ++x) {
            // A linear congruential step. Unsigned wrap-around makes the sequence repeat exactly
            // for a given seed.
            nState = nState * 1664525u + 1013904223u;
            // Smooth areas, extremes and noise, so that small and large differences both occur.
            uint32_t nValue = ((static_cast<uint32_t>(x) * nMax) / nWidth + (nState >> 20)) & nMax;
            if ((x + y) % 11 == 0)
                nValue = (x % 2) != 0 ? nMax : 0;
            samples[static_cast<size_t>(y) * nWidth + x] = static_cast<uint16_t>(nValue);
        }
    }
    return samples;
}

// Decodes through the decoder with a one-sample-per-pixel destination of nDstPrecision bits.
int32_t DecodeGray(const Bytes& jpeg, int32_t nDstPrecision, std::vector<uint8_t>& out, int32_t& nWidth,
                   int32_t& nHeight)
{
    COurJPEGDecoder decoder;
    const int32_t nStatus = ParseHeader(decoder, jpeg, nWidth, nHeight);
    if (nStatus != JpegOk)
        return nStatus;
    // Samples take two bytes above 8 bits. For example, 23 pixels at 16 bits make a 46-byte row.
    const int32_t nStep = nWidth * (nDstPrecision > 8 ? 2 : 1);
    out.assign(static_cast<size_t>(nStep) * nHeight, 0);
    SetDestination(decoder, out.data(), nWidth, nHeight, nStep, 1, nDstPrecision);
    // The decode status is returned as is, so callers compare it with JpegOk.
    return decoder.ParseMarkers(1);
}

TEST(JpegLossless, RoundTripsEveryPredictorPointTransformPrecisionAndRestartLayout)
{
    const int32_t nWidth = 23;
    const int32_t nHeight = 13;
    for (int32_t nPrecision : {2, 8, 12, 16}) {
        for (int32_t nPredictor = 1; nPredictor <= 7; ++nPredictor) {
            // Pt takes 0, 1 and the largest allowed value, P - 1. For precision 2 the list is 0,
            // 1, 1, so that setting simply runs twice.
            for (int32_t nPt : {0, 1, nPrecision - 1}) {
                for (int32_t nRestartRows : {0, 1, 4}) {
                    SCOPED_TRACE(::testing::Message() << "P " << nPrecision << " predictor " << nPredictor << " Pt "
                                                      << nPt << " restart rows " << nRestartRows);
                    const std::vector<uint16_t> samples = MakeSamples(nWidth, nHeight, nPrecision,
                                                                      static_cast<uint32_t>(nPredictor * 31 + nPt));
                    const Bytes jpeg = EncodeLossless(samples.data(), nWidth, nHeight,
                                                      {nPrecision, nPredictor, nPt, nRestartRows});
                    std::vector<uint8_t> out;
                    int32_t w = 0, h = 0;
                    // The destination is always 16-bit, so even precision 2 is read back without
                    // scaling.
                    ASSERT_EQ(DecodeGray(jpeg, 16, out, w, h), JpegOk);
                    ASSERT_EQ(w, nWidth);
                    ASSERT_EQ(h, nHeight);
                    for (size_t i = 0; i < samples.size(); ++i) {
                        uint16_t nDecoded = 0;
                        // memcpy reads the two bytes in host byte order without an unaligned
                        // 16-bit load.
                        std::memcpy(&nDecoded, out.data() + 2 * i, 2);
                        // The point transform drops the low Pt bits. For example, precision 12
                        // with Pt 11 decodes sample 0x0FFF as 0x0800.
                        ASSERT_EQ(nDecoded, (samples[i] >> nPt) << nPt) << "sample " << i;
                    }
                }
            }
        }
    }
}

TEST(JpegLossless, EightBitOutputs)
{
    const int32_t nWidth = 31;
    const int32_t nHeight = 7;
    // Precision 8 to one byte a pixel: the samples themselves.
    const std::vector<uint16_t> samples8 = MakeSamples(nWidth, nHeight, 8, 3);
    std::vector<uint8_t> out;
    int32_t w = 0, h = 0;
    // Settings are precision, predictor, point transform and restart rows; here that is predictor
    // 4 without restarts.
    ASSERT_EQ(DecodeGray(EncodeLossless(samples8.data(), nWidth, nHeight, {8, 4, 0, 0}), 8, out, w, h), JpegOk);
    for (size_t i = 0; i < samples8.size(); ++i)
        ASSERT_EQ(out[i], samples8[i]);
    // Precision 12 to one byte a pixel (grey destination): saturated at 255.
    const std::vector<uint16_t> samples12 = MakeSamples(nWidth, nHeight, 12, 4);
    // Predictor 7 at precision 12, with restart rows set to 2.
    const Bytes jpeg12 = EncodeLossless(samples12.data(), nWidth, nHeight, {12, 7, 0, 2});
    ASSERT_EQ(DecodeGray(jpeg12, 8, out, w, h), JpegOk);
    for (size_t i = 0; i < samples12.size(); ++i)
        ASSERT_EQ(out[i], samples12[i] > 255 ? 255 : samples12[i]);
    // Through the wrapper into B,G,R: every sample in all three bytes, scaled to 8 bits by shifting.
    for (int32_t nPrecision : {8, 12, 16}) {
        const std::vector<uint16_t> samples = MakeSamples(nWidth, nHeight, nPrecision, 5);
        BgrPicture picture;
        // Predictor 6 is used at each precision.
        ASSERT_TRUE(DecodeBgr(EncodeLossless(samples.data(), nWidth, nHeight, {nPrecision, 6, 0, 0}), picture));
        for (int32_t y = 0; y < nHeight; ++y) {
            for (int32_t x = 0; x < nWidth; ++x) {
                // A 12-bit sample 0xABC becomes 0xAB; at precision 8 the shift is 0.
                const uint8_t nExpected = static_cast<uint8_t>(samples[static_cast<size_t>(y) * nWidth + x] >>
                                                               (nPrecision - 8));
                // Rows are addressed through nStep, which the wrapper chooses, rather than through
                // 3 * width.
                const uint8_t* p = picture.pixels.data() + static_cast<size_t>(y) * picture.nStep + 3 * x;
                ASSERT_EQ(p[0], nExpected);
                ASSERT_EQ(p[1], nExpected);
                ASSERT_EQ(p[2], nExpected);
            }
        }
    }
}

TEST(JpegLossless, DamagedAndTruncatedScansFail)
{
    const std::vector<uint16_t> samples = MakeSamples(40, 20, 12, 9);
    const Bytes jpeg = EncodeLossless(samples.data(), 40, 20, {12, 1, 0, 0});
    BgrPicture picture;
    ASSERT_TRUE(DecodeBgr(jpeg, picture));
    // Dropping the last 40 bytes cuts into the scan data, and the wrapper must then report failure
    // instead of returning a picture.
    EXPECT_FALSE(DecodeBgr(Bytes(jpeg.begin(), jpeg.end() - 40), picture));
    // A category above 16 (code 17 is not in the table) makes the row fail.
    Bytes bad = jpeg;
    const int64_t nScan = FindMarker(bad, 0xDA);
    // A one-component scan header is the 2-byte marker plus 8 length-counted bytes. So offsets 10
    // and 11 from the marker are the first two entropy-coded bytes.
    bad[static_cast<size_t>(nScan) + 10] = 0xFF;
    bad[static_cast<size_t>(nScan) + 11] = 0xD9;
    EXPECT_FALSE(DecodeBgr(bad, picture));
}

} // namespace
} // namespace jpeg_test
