// The adapter's edge cases on real streams: initialisation data, output sizes and capacities,
// and mutated units.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>

#include "decoding/video_decoder.h"
#include "tests/support/video_test_util.h"

namespace {

using namespace video_test;

// Both fixture streams are encoded at this size, and kGuard fills the bytes that must stay
// unwritten.
constexpr int32_t kWidth = 176;
constexpr int32_t kHeight = 144;
constexpr uint8_t kGuard = 0x5A;

// Offset of the first VOP start code.
size_t FirstVop(const Bytes& unit)
{
    for (size_t i = 0; i + 3 < unit.size(); ++i) {
        if (unit[i] == 0 && unit[i + 1] == 0 && unit[i + 2] == 1 && unit[i + 3] == 0xB6)
            return i;
    }
    // When the unit has no VOP start code, the result is the unit's size.
    return unit.size();
}

// The suite encodes one H.264 and one MPEG-4 stream of 8 frames with ffmpeg and cuts each with
// CutUnits. SetUp fails every test unless each stream has at least 4 units, and the tests index up
// to [2].
class VideoEdgePeer : public testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_pDir = std::make_unique<TempDir>();
        const std::string h264 = s_pDir->Path("edge.h264");
        const std::string mpeg4 = s_pDir->Path("edge.m4v");
        // A failed encode leaves the units empty, so SetUp fails rather than letting the tests
        // read out of range.
        if (Encode(h264, kWidth, kHeight, 8, "-c:v libx264 -preset veryfast -bf 0 -f h264")) {
            s_h264 = CutUnits(ReadFile(h264), true).units;
        }
        if (Encode(mpeg4, kWidth, kHeight, 8, "-c:v mpeg4 -bf 0 -f m4v")) {
            // The whole MPEG-4 stream is kept for the libavcodec reference decode.
            s_mpeg4Stream = ReadFile(mpeg4);
            s_mpeg4 = CutUnits(s_mpeg4Stream, false).units;
        }
    }
    static void TearDownTestSuite() { s_pDir.reset(); }

    void SetUp() override
    {
        ASSERT_GE(s_h264.size(), 4u);
        ASSERT_GE(s_mpeg4.size(), 4u);
    }

    static std::unique_ptr<TempDir> s_pDir;
    static std::vector<Bytes> s_h264;
    static std::vector<Bytes> s_mpeg4;
    static Bytes s_mpeg4Stream;
};

std::unique_ptr<TempDir> VideoEdgePeer::s_pDir;
std::vector<Bytes> VideoEdgePeer::s_h264;
std::vector<Bytes> VideoEdgePeer::s_mpeg4;
Bytes VideoEdgePeer::s_mpeg4Stream;

// The full picture at RowBytes(kWidth) bytes per row, which is the exact capacity each Decode
// gets.
uint32_t Capacity() { return RowBytes(kWidth) * kHeight; }

TEST_F(VideoEdgePeer, H264InitGivesTheSizeAndNoPicture)
{
    CUmcVideoDecoder decoder;
    // Init takes the size from the first unit's headers and gives no picture.
    ASSERT_TRUE(decoder.Init(true, s_h264[0].data(), static_cast<uint32_t>(s_h264[0].size())));
    EXPECT_EQ(decoder.m_params.m_info.m_nWidth, kWidth);
    EXPECT_EQ(decoder.m_params.m_info.m_nHeight, kHeight);
    Bytes output(Capacity());
    // With no data Decode returns -1, and the second unit then decodes to 0.
    EXPECT_EQ(decoder.Decode(kWidth, kHeight, nullptr, 0, output.data(), Capacity()), -1);
    EXPECT_EQ(decoder.Decode(kWidth, kHeight, s_h264[1].data(), static_cast<uint32_t>(s_h264[1].size()), output.data(),
                             Capacity()),
              0);
}

TEST_F(VideoEdgePeer, Mpeg4InitNeedsTheLayerHeader)
{
    const Bytes& first = s_mpeg4[0];
    const size_t nVop = FirstVop(first);
    // The unit must hold headers before its first VOP start code, and it must hold a VOP at all.
    ASSERT_GT(nVop, 0u);
    ASSERT_LT(nVop, first.size());
    const Bytes vopOnly(first.begin() + static_cast<ptrdiff_t>(nVop), first.end());
    CUmcVideoDecoder decoder;
    // A VOP without its layer header cannot initialise the decoder, and the same decoder then
    // initialises from the whole unit.
    EXPECT_FALSE(decoder.Init(false, vopOnly.data(), static_cast<uint32_t>(vopOnly.size())));
    EXPECT_TRUE(decoder.Init(false, first.data(), static_cast<uint32_t>(first.size())));
    EXPECT_EQ(decoder.m_params.m_info.m_nWidth, kWidth);
    EXPECT_EQ(decoder.m_params.m_info.m_nHeight, kHeight);
}

TEST_F(VideoEdgePeer, Mpeg4HeadersAfterTheVopStillInitialise)
{
    const Bytes& first = s_mpeg4[0];
    const auto nVop = static_cast<ptrdiff_t>(FirstVop(first));
    // The unit is rotated so that its VOP comes first and the headers follow it.
    Bytes reordered(first.begin() + nVop, first.end());
    reordered.insert(reordered.end(), first.begin(), first.begin() + nVop);
    CUmcVideoDecoder decoder;
    EXPECT_TRUE(decoder.Init(false, reordered.data(), static_cast<uint32_t>(reordered.size())));
    EXPECT_EQ(decoder.m_params.m_info.m_nWidth, kWidth);
}

TEST_F(VideoEdgePeer, Mpeg4DecodeBeforeInitDecodesTheSameUnit)
{
    const ReferenceDecode reference = DecodeWithLibavcodec(s_mpeg4Stream, false);
    ASSERT_FALSE(reference.pictures.empty());
    CUmcVideoDecoder decoder;
    Bytes output(Capacity());
    // Without a prior Init, Decode both initialises from the first unit and decodes its picture,
    // which must equal libavcodec's first picture.
    ASSERT_EQ(decoder.Decode(kWidth, kHeight, s_mpeg4[0].data(), static_cast<uint32_t>(s_mpeg4[0].size()),
                             output.data(), Capacity()),
              0);
    EXPECT_TRUE(decoder.m_bInitialized);
    EXPECT_EQ(output, reference.pictures[0].pixels);
}

TEST_F(VideoEdgePeer, OutputOfAnotherSizeIsRescaledInsideTheCapacity)
{
    // The sizes are a half size and 641 by 33 rows. Each gets exactly RowBytes(w) × h bytes,
    // followed by guard bytes.
    for (const auto& [w, h] : {std::pair{88, 72}, std::pair{641, 33}}) {
        CUmcVideoDecoder decoder;
        ASSERT_TRUE(decoder.Init(true, s_h264[0].data(), static_cast<uint32_t>(s_h264[0].size())));
        const uint32_t nCapacity = RowBytes(w) * static_cast<uint32_t>(h);
        Bytes output(nCapacity + 64, kGuard);
        EXPECT_EQ(
            decoder.Decode(w, h, s_h264[1].data(), static_cast<uint32_t>(s_h264[1].size()), output.data(), nCapacity),
            0);
        for (size_t k = nCapacity; k < output.size(); ++k)
            ASSERT_EQ(output[k], kGuard);
    }
}

TEST_F(VideoEdgePeer, CapacityTooSmallGivesNoPictureAndNoWrite)
{
    CUmcVideoDecoder decoder;
    ASSERT_TRUE(decoder.Init(true, s_h264[0].data(), static_cast<uint32_t>(s_h264[0].size())));
    Bytes output(Capacity() + 64, kGuard);
    // A capacity one byte short of the picture gives -1 and leaves all of output unwritten,
    // including the part inside the capacity. The next unit, given enough room, still decodes.
    EXPECT_EQ(decoder.Decode(kWidth, kHeight, s_h264[1].data(), static_cast<uint32_t>(s_h264[1].size()), output.data(),
                             Capacity() - 1),
              -1);
    EXPECT_EQ(std::count(output.begin(), output.end(), kGuard), static_cast<ptrdiff_t>(output.size()));
    EXPECT_EQ(decoder.Decode(kWidth, kHeight, s_h264[2].data(), static_cast<uint32_t>(s_h264[2].size()), output.data(),
                             Capacity()),
              0);
}

// Two streams of different sizes one after the other, as a camera that changes its profile sends
// them: each picture comes out at its own size, equal to libavcodec's, and a picture given no
// buffer is skipped without holding up the next.
TEST(VideoSizeChangePeer, EachPictureIsWrittenAtItsOwnSizeAndOneWithoutBufferIsSkipped)
{
    TempDir dir;
    Bytes stream;
    // Two 6-frame streams of 176×144 and 320×176 are joined into one, so libavcodec gives 12
    // pictures.
    for (const auto& [nWidth, nHeight] : {std::pair{176, 144}, std::pair{320, 176}}) {
        const std::string path = dir.Path(std::to_string(nWidth) + ".h264");
        ASSERT_TRUE(Encode(path, nWidth, nHeight, 6, "-c:v libx264 -preset veryfast -bf 0 -f h264"));
        const Bytes part = ReadFile(path);
        stream.insert(stream.end(), part.begin(), part.end());
    }
    const ReferenceDecode reference = DecodeWithLibavcodec(stream, true);
    ASSERT_EQ(reference.pictures.size(), 12u);
    const std::vector<Bytes> units = CutUnits(stream, true).units;

    CUmcVideoDecoder decoder;
    ASSERT_TRUE(decoder.Init(true, units[0].data(), static_cast<uint32_t>(units[0].size())));
    // The first unit only initialises the decoder: the pictures asked for are those of the
    // reference from its second on; the third is given no buffer.
    constexpr size_t kSkipped = 3;
    std::vector<Picture> expected(reference.pictures.begin() + 1, reference.pictures.end());
    // Index kSkipped - 1 removes the third picture asked for, the one given no buffer.
    expected.erase(expected.begin() + (kSkipped - 1));
    std::vector<Picture> pictures;
    size_t nAsked = 0;
    for (size_t i = 1; i < units.size(); ++i) {
        Picture picture;
        bool bSkipped = false;
        const int32_t nResult = decoder.DecodeAtPictureSize(
            units[i].data(), static_cast<uint32_t>(units[i].size()), [&](int32_t nWidth, int32_t nHeight) {
                picture = Picture{nWidth, nHeight, Bytes(RowBytes(nWidth) * static_cast<size_t>(nHeight))};
                bSkipped = ++nAsked == kSkipped;
                return CUmcVideoDecoder::PictureBuffer{bSkipped ? nullptr : picture.pixels.data(),
                                                       static_cast<uint32_t>(picture.pixels.size())};
            });
        // The skipped picture gives -3, and other nonzero results are not counted as pictures.
        if (bSkipped) {
            EXPECT_EQ(nResult, -3);
        } else if (nResult == 0) {
            pictures.push_back(std::move(picture));
        }
    }
    // The last picture may wait for what would follow it.
    ASSERT_GE(pictures.size(), expected.size() - 1);
    for (size_t k = 0; k < pictures.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(pictures[k].nWidth, expected[k].nWidth);
        EXPECT_EQ(pictures[k].nHeight, expected[k].nHeight);
        EXPECT_EQ(pictures[k].pixels, expected[k].pixels);
    }
    // The last picture shown must come from the 320-wide second stream.
    EXPECT_EQ(pictures.back().nWidth, 320);
}

// Seeded mutations of real units through Init and Decode: statuses only, no write past capacity.
TEST_F(VideoEdgePeer, MutatedUnitsGiveStatusesOnly)
{
    // The fixed seed runs four rounds per codec, each with a fresh decoder and guard-filled
    // output.
    std::mt19937 random(12345);
    for (bool bH264 : {true, false}) {
        const std::vector<Bytes>& units = bH264 ? s_h264 : s_mpeg4;
        for (int round = 0; round < 4; ++round) {
            CUmcVideoDecoder decoder;
            Bytes output(Capacity() + 64, kGuard);
            for (size_t i = 0; i < units.size(); ++i) {
                Bytes unit = units[i];
                // Each unit gets one of four mutations: eight bytes XORed with a nonzero value,
                // truncation to 1..size bytes, up to 32 bytes overwritten with 0xFF from a random
                // offset, or another unit appended, possibly itself.
                switch (random() % 4) {
                case 0:
                    for (int k = 0; k < 8; ++k)
                        unit[random() % unit.size()] ^= static_cast<uint8_t>(1 + random() % 255);
                    break;
                case 1:
                    unit.resize(1 + random() % unit.size());
                    break;
                case 2: {
                    const size_t nFrom = random() % unit.size();
                    std::fill(unit.begin() + static_cast<ptrdiff_t>(nFrom),
                              unit.begin() + static_cast<ptrdiff_t>(std::min(unit.size(), nFrom + 32)), 0xFF);
                    break;
                }
                default: {
                    const Bytes& other = units[random() % units.size()];
                    unit.insert(unit.end(), other.begin(), other.end());
                }
                }
                // Mutated units go to Init until one succeeds, and after that Decode may return
                // only 0 or -1.
                if (!decoder.m_bInitialized) {
                    decoder.Init(bH264, unit.data(), static_cast<uint32_t>(unit.size()));
                    continue;
                }
                const int32_t nResult = decoder.Decode(kWidth, kHeight, unit.data(), static_cast<uint32_t>(unit.size()),
                                                       output.data(), Capacity());
                EXPECT_TRUE(nResult == 0 || nResult == -1) << nResult;
            }
            // Every byte past the capacity must keep the guard value.
            for (size_t k = Capacity(); k < output.size(); ++k)
                ASSERT_EQ(output[k], kGuard);
        }
    }
}

} // namespace
