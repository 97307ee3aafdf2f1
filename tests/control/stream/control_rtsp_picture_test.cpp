// Pictures of an RTSP stream as the decoder gives them, against the scripted server: a stream
// whose first sequence header declares a picture above the size cap goes on to show the good
// pictures that follow, and a stream that changes its picture size is drawn at the new size, scaled
// and cropped, with the reported size following.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "tests/control/stream/rtsp_test_media.h"
#include "tests/control/stream/stream_test_support.h"

namespace {

using namespace stream_test;
using fake_rtsp::FakeRtspServer;

// The connection time-out of the record: a session slow to start on a loaded machine is not
// connected again for its silence.
constexpr LONG kNoSilenceTimeout = 20;

uint8_t NalType(const Nal& nal) { return nal.empty() ? 0 : nal[0] & 0x1F; }

TEST(RtspPictures, AFirstSequenceHeaderAboveTheSizeCapIsSkippedAndTheGoodPicturesAfterItAreShown)
{
    const std::vector<Nal> good = EncodeH264Nals("color=c=red:s=320x240:r=25", 250);
    const auto first = [&](uint8_t nType) {
        return std::find_if(good.begin(), good.end(), [&](const Nal& nal) { return NalType(nal) == nType; });
    };
    ASSERT_NE(first(5), good.end());
    ASSERT_LT(first(7), first(8));
    // 8208 x 8192: above the 8192 x 8192 cap, yet a size the decoder's header parser accepts. With
    // the picture parameters and the first key picture it makes the stream's first unit.
    std::vector<Nal> nals = {WithPictureSize(*first(7), 8208, 8192), *first(8), *first(5)};
    nals.insert(nals.end(), good.begin(), good.end());
    FakeRtspServer server;
    server.SetSdp(H264Sdp());
    server.SetMedia(0, AsRtpMedia(nals, 20));

    ShownControl control;
    control.pObject->m_connectParams.nTimeout = kNoSilenceTimeout;
    ASSERT_EQ(control.PutUrl(ToUtf16(server.Url())), S_OK);
    EXPECT_TRUE(control.PumpUntil([&] { return NearColor(control.CentrePixel(), RGB(255, 0, 0)); }));
    EXPECT_GT(control.pObject->m_nPicturesRendered.load(), 0);
    EXPECT_EQ(control.pObject->SourceSize(), std::make_pair(LONG{320}, LONG{240}));
}

struct SizeCase {
    const char* name;
    bool bEnableResize;
    // The displayed size of a 1280 x 720 picture in the 320 x 240 window, and where its centred
    // 160 x 120 white box and its blue ground show.
    LONG nDisplayWidth, nDisplayHeight;
    POINT insideTheBox, onTheGround;
    // A point of the black bands around the picture, when it has them.
    std::optional<POINT> band;
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

class RtspPictureSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(RtspPictureSize, APictureSizeChangeIsDrawnAtTheNewSizeAndReported)
{
    const SizeCase& c = GetParam();
    std::vector<Nal> nals = EncodeH264Nals("color=c=red:s=640x480:r=25", 25);
    const std::vector<Nal> wide = EncodeH264Nals(
        "color=c=blue:s=1280x720:r=25,drawbox=x=560:y=300:w=160:h=120:color=white:t=fill", 500);
    ASSERT_FALSE(nals.empty());
    ASSERT_FALSE(wide.empty());
    nals.insert(nals.end(), wide.begin(), wide.end());
    FakeRtspServer server;
    server.SetSdp(H264Sdp());
    server.SetMedia(0, AsRtpMedia(nals, 20));

    ShownControl control;
    control.pObject->m_connectParams.nTimeout = kNoSilenceTimeout;
    ASSERT_EQ(control.pControl->put_EnableResize(c.bEnableResize ? VARIANT_TRUE : VARIANT_FALSE), S_OK);
    ASSERT_EQ(control.PutUrl(ToUtf16(server.Url())), S_OK);
    ASSERT_TRUE(control.PumpUntil([&] { return NearColor(control.CentrePixel(), RGB(255, 0, 0)); }))
        << "the first size";
    ASSERT_TRUE(control.PumpUntil([&] { return NearColor(control.CentrePixel(), RGB(255, 255, 255)); }))
        << "the second size";
    EXPECT_EQ(control.pObject->SourceSize(), std::make_pair(LONG{1280}, LONG{720}));
    LONG nWidth = 0;
    LONG nHeight = 0;
    EXPECT_EQ(control.pControl->GetVideoWidth(&nWidth), S_OK);
    EXPECT_EQ(control.pControl->GetVideoHeight(&nHeight), S_OK);
    EXPECT_EQ(nWidth, c.nDisplayWidth);
    EXPECT_EQ(nHeight, c.nDisplayHeight);
    EXPECT_TRUE(NearColor(control.PixelAt(c.insideTheBox.x, c.insideTheBox.y), RGB(255, 255, 255)));
    EXPECT_TRUE(NearColor(control.PixelAt(c.onTheGround.x, c.onTheGround.y), RGB(0, 0, 255)));
    if (c.band) {
        EXPECT_EQ(control.PixelAt(c.band->x, c.band->y), RGB(0, 0, 0));
    }
}

INSTANTIATE_TEST_SUITE_P(ScaledAndCropped, RtspPictureSize,
                         ::testing::Values(
                             // 320 x 180 between black bands of 30 rows; the box 40 x 30 at (140, 105).
                             SizeCase{"Scaled", true, 320, 180, {145, 110}, {160, 45}, POINT{160, 15}},
                             // The centre 320 x 240 of the picture: the box 160 x 120 at (80, 60).
                             SizeCase{"Cropped", false, 320, 240, {85, 65}, {75, 55}, std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
