// Streams made with ffmpeg, written through the frame FIFO one NAL unit or one VOP at a time as an
// RTP receiver writes them, cut into units and decoded through CUmcVideoDecoder.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>

extern "C" {
#include <libavutil/log.h>
}

#include "decoding/video_decoder.h"
#include "tests/support/video_test_util.h"

namespace {

using namespace video_test;

struct StreamCase {
    std::string name;
    bool bH264;
    int32_t nWidth;
    int32_t nHeight;
    int32_t nFrames;
    std::string options;
};

void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

std::string FileName(const StreamCase& c) { return c.name + (c.bH264 ? ".h264" : ".m4v"); }

// What the decode thread does with a stream: Init with the first unit, Decode every later one.
struct DecodeRun {
    std::vector<Picture> pictures;
    std::vector<size_t> pictureUnits; // for each picture, the index of the unit that gave it
    std::vector<Bytes> units;
    int32_t nWidth = 0;
    int32_t nHeight = 0;
};

DecodeRun RunThroughFifo(const Bytes& stream, bool bH264)
{
    FifoCut cut = CutUnits(stream, bH264);
    EXPECT_EQ(cut.nRefusedWrites, 0);
    CUmcVideoDecoder decoder;
    DecodeRun run;
    run.units = std::move(cut.units);
    Bytes output;
    for (size_t nUnit = 0; nUnit < run.units.size(); ++nUnit) {
        const Bytes& unit = run.units[nUnit];
        const auto nLength = static_cast<uint32_t>(unit.size());
        if (!decoder.m_bInitialized) {
            if (decoder.Init(bH264, unit.data(), nLength)) {
                run.nWidth = decoder.m_params.m_info.m_nWidth;
                run.nHeight = decoder.m_params.m_info.m_nHeight;
                output.assign(static_cast<size_t>(run.nWidth) * static_cast<size_t>(run.nHeight) * 4, 0);
            }
            continue;
        }
        if (decoder.Decode(run.nWidth, run.nHeight, unit.data(), nLength, output.data(),
                           static_cast<uint32_t>(output.size())) == 0) {
            const size_t nSize = RowBytes(run.nWidth) * static_cast<size_t>(run.nHeight);
            run.pictures.push_back(
                {run.nWidth, run.nHeight, Bytes(output.begin(), output.begin() + static_cast<ptrdiff_t>(nSize))});
            run.pictureUnits.push_back(nUnit);
        }
    }
    decoder.Close();
    return run;
}

// Counts libavcodec's reports of error concealment while it lives.
class ConcealmentCount {
public:
    ConcealmentCount()
    {
        s_nCount = 0;
        av_log_set_callback(&ConcealmentCount::Log);
    }
    ~ConcealmentCount() { av_log_set_callback(av_log_default_callback); }
    ConcealmentCount(const ConcealmentCount&) = delete;
    ConcealmentCount& operator=(const ConcealmentCount&) = delete;

    int32_t Count() const { return s_nCount; }

private:
    static void Log(void*, int, const char* pszFormat, va_list)
    {
        if (std::strncmp(pszFormat, "concealing ", 11) == 0)
            ++s_nCount;
    }

    static inline std::atomic<int32_t> s_nCount{0};
};

class VideoDecodePeer : public testing::TestWithParam<StreamCase> {
protected:
    static void SetUpTestSuite() { s_pDir = std::make_unique<TempDir>(); }
    static void TearDownTestSuite() { s_pDir.reset(); }

    // Encodes the case's stream once; skipped when this ffmpeg lacks the encoder.
    std::string Stream(const StreamCase& c)
    {
        const std::string path = s_pDir->Path(FileName(c));
        if (!std::filesystem::exists(path) &&
            !Encode(path, c.nWidth, c.nHeight, c.nFrames, c.options + (c.bH264 ? " -f h264" : " -f m4v")))
            return {};
        return path;
    }

    static std::unique_ptr<TempDir> s_pDir;
};

std::unique_ptr<TempDir> VideoDecodePeer::s_pDir;

TEST_P(VideoDecodePeer, PicturesEqualLibavcodecWithTheFormula)
{
    const StreamCase& c = GetParam();
    const std::string path = Stream(c);
    if (path.empty())
        GTEST_SKIP() << "ffmpeg cannot encode " << c.name;
    const Bytes stream = ReadFile(path);
    const ReferenceDecode reference = DecodeWithLibavcodec(stream, c.bH264);

    const DecodeRun run = RunThroughFifo(stream, c.bH264);
    EXPECT_EQ(run.nWidth, c.nWidth);
    EXPECT_EQ(run.nHeight, c.nHeight);
    // Every picture plain libavcodec gives for the same units, except the first unit's picture.
    ASSERT_EQ(static_cast<int32_t>(run.pictures.size()) + 1, CountPicturesOfPackets(run.units, c.bH264));
    ASSERT_LE(run.pictures.size() + 1, reference.pictures.size());
    ASSERT_GE(run.pictures.size() + 4, reference.pictures.size());
    for (size_t i = 0; i < run.pictures.size(); ++i) {
        ASSERT_EQ(run.pictures[i].pixels, reference.pictures[i + 1].pixels) << "picture " << i;
    }
}

// ffmpeg's own bgr24 conversion rounds differently: within 3 of each colour value.
TEST_P(VideoDecodePeer, PicturesAgreeWithFfmpegBgr24)
{
    const StreamCase& c = GetParam();
    const std::string path = Stream(c);
    if (path.empty())
        GTEST_SKIP() << "ffmpeg cannot encode " << c.name;
    const std::vector<Bytes> converted = DecodeWithFfmpegBgr24(path, c.nWidth, c.nHeight);
    const DecodeRun run = RunThroughFifo(ReadFile(path), c.bH264);
    ASSERT_FALSE(run.pictures.empty());
    ASSERT_LE(run.pictures.size() + 1, converted.size());
    int nMaxDifference = 0;
    for (size_t i = 0; i < run.pictures.size(); ++i) {
        const Bytes& ours = run.pictures[i].pixels;
        const Bytes& theirs = converted[i + 1];
        for (int32_t row = 0; row < c.nHeight; ++row) {
            for (int32_t col = 0; col < 3 * c.nWidth; ++col) {
                const int nOurs = ours[static_cast<size_t>(row) * RowBytes(c.nWidth) + static_cast<size_t>(col)];
                const int nTheirs =
                    theirs[static_cast<size_t>(row) * 3 * static_cast<size_t>(c.nWidth) + static_cast<size_t>(col)];
                nMaxDifference = std::max(nMaxDifference, std::abs(nOurs - nTheirs));
            }
        }
    }
    EXPECT_LE(nMaxDifference, 3);
}

// Every slice is a unit of its own. Each picture reaches libavcodec whole (given in pieces it
// would be concealed after each piece) and comes out once, from the unit of its last slice
// once the stream's slice layout is known (from the third picture on), not a picture later.
TEST(VideoSlicedPeer, EachPictureIsDecodedWholeAndComesOnceFromItsLastSlice)
{
    const TempDir dir;
    for (const int32_t nSlices : {2, 3, 4}) {
        SCOPED_TRACE(testing::Message() << nSlices << " slices");
        const std::string path = dir.Path("sliced" + std::to_string(nSlices) + ".h264");
        ASSERT_TRUE(Encode(path, 320, 240, 12,
                           "-c:v libx264 -preset veryfast -bf 0 -g 6 -x264-params slices=" + std::to_string(nSlices) +
                               " -f h264"));
        const Bytes stream = ReadFile(path);
        const ReferenceDecode reference = DecodeWithLibavcodec(stream, true);
        const ConcealmentCount concealments;
        const DecodeRun run = RunThroughFifo(stream, true);
        // Only the first unit goes to the decoder alone, to initialise it: a picture given in
        // pieces is concealed after each piece but the last.
        EXPECT_LE(concealments.Count(), 1);
        ASSERT_EQ(run.units.size(), reference.pictures.size() * static_cast<size_t>(nSlices) - 1);
        // Neither the first picture (its first unit initialises the decoder) nor the last (its
        // last slice stays in the FIFO until a next one comes) is shown.
        ASSERT_EQ(run.pictures.size() + 2, reference.pictures.size());
        for (size_t i = 0; i < run.pictures.size(); ++i) {
            ASSERT_EQ(run.pictures[i].pixels, reference.pictures[i + 1].pixels) << "picture " << i;
            if (i >= 1) {
                EXPECT_EQ(run.pictureUnits[i], (i + 2) * static_cast<size_t>(nSlices) - 1) << "picture " << i;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    VideoStreams, VideoDecodePeer,
    testing::Values(StreamCase{"H264OneSlice", true, 176, 144, 12, "-c:v libx264 -preset veryfast -bf 0 -g 6"},
                    StreamCase{"H264FourSlicesWithDelimiters", true, 208, 120, 10,
                               "-c:v libx264 -preset veryfast -bf 0 -g 5 -x264-params slices=4:aud=1"},
                    StreamCase{"H264FourSlices", true, 208, 120, 10,
                               "-c:v libx264 -preset veryfast -bf 0 -g 5 -x264-params slices=4"},
                    StreamCase{"H264SlicesOfAtMost300Bytes", true, 320, 240, 10,
                               "-c:v libx264 -preset veryfast -bf 0 -g 5 -x264-params slice-max-size=300"},
                    StreamCase{"H264BFrames", true, 176, 144, 14, "-c:v libx264 -preset veryfast -bf 2 -g 8"},
                    StreamCase{"Mpeg4", false, 176, 144, 12, "-c:v mpeg4 -bf 0 -g 6"},
                    StreamCase{"Mpeg4BFrames", false, 176, 144, 12, "-c:v mpeg4 -bf 1 -g 6"},
                    StreamCase{"Xvid", false, 176, 144, 12, "-c:v libxvid -bf 2 -g 6"}),
    [](const testing::TestParamInfo<StreamCase>& info) { return info.param.name; });

} // namespace
