// The codec adapter's results without a real stream: missing buffers, unknown stream types,
// repeated Close, and random units that must give statuses only.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "decoding/video_decoder.h"
#include "platform/umc/h264_video_decoder.h"
#include "platform/umc/video_processing.h"

namespace {

// An unknown stream type makes SelectVideoDecoder return -879 and release the decoder it was
// handed, which leaves the pointer null.
TEST(VideoAdapter, UnknownStreamTypeDeletesTheHeldDecoder)
{
    std::unique_ptr<UMC::VideoDecoder> pDecoder = std::make_unique<UMC::H264VideoDecoder>();
    TimedColorConverter converter;
    UMC::VideoStreamInfo info;
    info.m_streamType = static_cast<UMC::VideoStreamType>(0x99);
    EXPECT_EQ(SelectVideoDecoder(info, nullptr, 2, 0, 0, 4, converter, pDecoder), -879);
    EXPECT_EQ(pDecoder, nullptr);
}

// Output descriptions whose rows would leave the buffer: a pitch whose product with the height
// wraps to a small number, and plane 0 placed in front of the buffer.
TEST(VideoAdapter, ConversionRefusesRowsOutsideTheOutputBuffer)
{
    // The input is width 2 and height 5 in YUV420, over 128 bytes all set to 128.
    std::vector<uint8_t> yuv(8 * 8 * 2, 128);
    UMC::VideoData in;
    ASSERT_EQ(in.Init(2, 5, UMC::YUV420, 0), UMC::UMC_OK);
    in.SetBufferPointer(yuv.data(), yuv.size());
    // The storage is filled with 0xEE so that any write by the converter shows.
    std::vector<uint8_t> storage(256, 0xEE);
    TimedColorConverter converter;

    UMC::VideoData wrapping;
    ASSERT_EQ(wrapping.Init(2, 5, UMC::RGB24, 0), UMC::UMC_OK);
    wrapping.SetBufferPointer(storage.data(), 64);
    // With 5 rows the last row starts 4 × 2^62 = 2^64 bytes in, which is 0 in a 64-bit size_t.
    wrapping.SetPlanePitch(size_t{1} << 62, 0);
    EXPECT_EQ(converter.GetFrame(&in, &wrapping), UMC::UMC_ERR_NOT_ENOUGH_BUFFER);

    UMC::VideoData inFront;
    ASSERT_EQ(inFront.Init(2, 5, UMC::RGB24, 0), UMC::UMC_OK);
    // The buffer starts at storage + 128 while plane 0 points at storage, 128 bytes before it.
    inFront.SetBufferPointer(storage.data() + 128, 128);
    inFront.SetPlanePointer(storage.data(), 0);
    EXPECT_EQ(converter.GetFrame(&in, &inFront), UMC::UMC_ERR_NOT_ENOUGH_BUFFER);
    // Neither refused call wrote a single byte.
    EXPECT_EQ(std::count(storage.begin(), storage.end(), 0xEE), 256);

    UMC::VideoData fits;
    ASSERT_EQ(fits.Init(2, 5, UMC::RGB24, 0), UMC::UMC_OK);
    // 38 bytes, four 8-byte row steps plus the last row's 2 × 3 = 6 RGB bytes, is accepted, and 37
    // is refused.
    fits.SetBufferPointer(storage.data(), 8 * 4 + 6);
    EXPECT_EQ(converter.GetFrame(&in, &fits), UMC::UMC_OK);
    fits.SetBufferPointer(storage.data(), 8 * 4 + 5);
    EXPECT_EQ(converter.GetFrame(&in, &fits), UMC::UMC_ERR_NOT_ENOUGH_BUFFER);
}

TEST(VideoAdapter, DecodeWithoutOutputBufferReturnsMinusThree)
{
    CUmcVideoDecoder decoder;
    ASSERT_TRUE(decoder.Init(true, nullptr, 0)); // no data: the default size stands
    EXPECT_EQ(decoder.m_params.m_info.m_nWidth, 640);
    EXPECT_EQ(decoder.m_params.m_info.m_nHeight, 480);
    const uint8_t unit[] = {0, 0, 1, 0x65, 0x88};
    // The header byte 0x65 is an H.264 IDR slice. With no output buffer Decode returns -3, and the
    // decoder stays initialised.
    EXPECT_EQ(decoder.Decode(640, 480, unit, sizeof unit, nullptr, 0), -3);
    EXPECT_TRUE(decoder.m_bInitialized);
}

TEST(VideoAdapter, DecodeWithoutInitAndWithoutDataFailsToInitialise)
{
    CUmcVideoDecoder decoder;
    std::vector<uint8_t> output(64 * 64 * 4);
    // Without Init, Decode must initialise from the unit first. No data and a unit of only a VOP
    // start code both give -11.
    EXPECT_EQ(decoder.Decode(64, 64, nullptr, 0, output.data(), static_cast<uint32_t>(output.size())), -11);
    const uint8_t vopOnly[] = {0, 0, 1, 0xB6, 0x10, 0x20, 0x30, 0x40};
    EXPECT_EQ(decoder.Decode(64, 64, vopOnly, sizeof vopOnly, output.data(), static_cast<uint32_t>(output.size())),
              -11);
    EXPECT_FALSE(decoder.m_bInitialized);
}

TEST(VideoAdapter, Mpeg4UnitWithoutLayerHeaderDoesNotInitialise)
{
    CUmcVideoDecoder decoder;
    const uint8_t vopOnly[] = {0, 0, 1, 0xB6, 0x10, 0x20, 0x30, 0x40};
    // Init fails on a VOP that lacks its layer header, yet the colour converter has already been
    // created.
    EXPECT_FALSE(decoder.Init(false, vopOnly, sizeof vopOnly));
    EXPECT_FALSE(decoder.m_bInitialized);
    EXPECT_NE(decoder.m_pColorConverter, nullptr);
}

TEST(VideoAdapter, CloseTwiceOrWithoutInitChangesNothing)
{
    CUmcVideoDecoder decoder;
    // Close runs twice on a never-initialised decoder, then twice after Init, which must clear the
    // decoder, the converter and the input data.
    decoder.Close();
    decoder.Close();
    EXPECT_FALSE(decoder.m_bInitialized);
    ASSERT_TRUE(decoder.Init(true, nullptr, 0));
    decoder.Close();
    decoder.Close();
    EXPECT_FALSE(decoder.m_bInitialized);
    EXPECT_EQ(decoder.m_pDecoder, nullptr);
    EXPECT_EQ(decoder.m_pColorConverter, nullptr);
    EXPECT_EQ(decoder.m_input.GetDataSize(), 0u);
}

// Random bytes with start codes sprinkled in: every call returns one of its results and nothing
// is written past the output capacity.
TEST(VideoAdapter, RandomUnitsGiveStatusesOnly)
{
    // The fixed seed gives every run the same units.
    std::mt19937 random(7);
    constexpr int32_t kWidth = 96;
    constexpr int32_t kHeight = 64;
    constexpr uint32_t kCapacity = kWidth * kHeight * 4;
    for (bool bH264 : {true, false}) {
        CUmcVideoDecoder decoder;
        // 64 guard bytes of 0x5A follow the capacity passed to Decode.
        std::vector<uint8_t> output(kCapacity + 64, 0x5A);
        for (int i = 0; i < 40; ++i) {
            std::vector<uint8_t> unit(random() % 2000);
            for (uint8_t& b : unit)
                b = static_cast<uint8_t>(random());
            // Start codes are placed at steps of 1 to 300 bytes, each followed by one header byte
            // from values. The test k + 4 < size keeps all four writes inside the unit.
            for (size_t k = 0; k + 4 < unit.size(); k += 1 + random() % 300) {
                static const uint8_t values[] = {0x67, 0x68, 0x65, 0x41, 0x06, 0xB0, 0xB5, 0x00, 0x20, 0xB6, 0xB3};
                unit[k] = 0;
                unit[k + 1] = 0;
                unit[k + 2] = 1;
                unit[k + 3] = values[random() % sizeof values];
            }
            // Until some Init succeeds, each unit goes to Init and its result is ignored; only
            // later units reach Decode.
            if (!decoder.m_bInitialized) {
                decoder.Init(bH264, unit.data(), static_cast<uint32_t>(unit.size()));
                continue;
            }
            const int32_t nResult = decoder.Decode(kWidth, kHeight, unit.data(), static_cast<uint32_t>(unit.size()),
                                                   output.data(), kCapacity);
            EXPECT_TRUE(nResult == 0 || nResult == -1) << nResult;
        }
        // No guard byte past the capacity may change.
        for (size_t k = kCapacity; k < output.size(); ++k)
            ASSERT_EQ(output[k], 0x5A);
    }
}

} // namespace
