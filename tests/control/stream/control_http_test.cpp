// The HTTP road end to end: pictures of a loopback camera in the window's pixels, pictures that
// change size, a failed probe, and cameras that come up late or go away and come back.

#include <gtest/gtest.h>

#include "tests/control/stream/stream_test_support.h"

namespace {

using namespace stream_test;
using fake_camera::FakeCamera;
using fake_camera::Script;

constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kGreen = RGB(0, 255, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);

// A failed GetVideoWidth is recorded by the EXPECT but does not end the test; the 0 it then
// returns keeps a PumpUntil condition such as "== 160" false instead of passing by chance.
LONG VideoWidth(ShownControl& control)
{
    LONG nWidth = 0;
    EXPECT_EQ(control.pControl->GetVideoWidth(&nWidth), S_OK);
    return nWidth;
}

LONG VideoHeight(ShownControl& control)
{
    LONG nHeight = 0;
    EXPECT_EQ(control.pControl->GetVideoHeight(&nHeight), S_OK);
    return nHeight;
}

// A 160 x 120 picture in the 320 x 240 window: with EnableResize at its default it fills the
// window, so even the corner pixel (2, 2) is red and the reported video size is the window's, not
// the picture's.
TEST(ControlHttp, PicturesOfTheCameraAreScaledIntoTheWindowAndCroppedOnceEnableResizeIsOff)
{
    const std::string red = SolidJpeg(160, 120, kRed);
    FakeCamera camera([&](int) { return LiveStream(red); });
    ShownControl control;
    ASSERT_EQ(control.PutUrl(CameraUrl(camera.Port())), S_OK);
    ASSERT_TRUE(control.PumpUntil([&] { return NearColor(control.CentrePixel(), kRed); }));
    EXPECT_TRUE(NearColor(control.PixelAt(2, 2), kRed)) << "scaled to the whole 320 x 240 window";
    EXPECT_EQ(VideoWidth(control), 320);
    EXPECT_EQ(VideoHeight(control), 240);

    // The switch takes effect with the next picture, not the one on screen, which is why the
    // checks below pump until the new size shows rather than asserting at once.
    ASSERT_EQ(control.pControl->put_EnableResize(VARIANT_FALSE), S_OK);
    ASSERT_TRUE(control.PumpUntil([&] { return VideoWidth(control) == 160; })) << "the next picture is cropped";
    // Drawn at its own 160 x 120 size, the picture no longer reaches the corner, so (2, 2) turns
    // black while the centre stays red.
    ASSERT_TRUE(control.PumpUntil([&] { return control.PixelAt(2, 2) == RGB(0, 0, 0); }));
    EXPECT_TRUE(NearColor(control.CentrePixel(), kRed));
    EXPECT_EQ(VideoHeight(control), 120);
}

// One connection sends pictures of a first size and then of a later size; nShownWidth x
// nShownHeight is the video size expected with EnableResize off, e.g. a later 640 x 480 shows as
// the 320 x 240 window and a later 96 x 64 as 96 x 64.
struct SizeChange {
    const char* name;
    int32_t nFirstWidth, nFirstHeight;
    int32_t nLaterWidth, nLaterHeight;
    LONG nShownWidth, nShownHeight;
};

void PrintTo(const SizeChange& c, std::ostream* os) { *os << c.name; }

class ControlHttpSizeChange : public ::testing::TestWithParam<SizeChange> {};

// Every picture is decoded at its own size, whatever the probe saw: a larger picture must not
// overflow the decoded-picture buffer (the sanitizer watches), a smaller one is not shown stretched.
TEST_P(ControlHttpSizeChange, APictureOfAnotherSizeThanTheProbedOneIsShownAtItsOwnSize)
{
    const SizeChange& c = GetParam();
    const std::string first = SolidJpeg(c.nFirstWidth, c.nFirstHeight, kRed);
    const std::string later = SolidJpeg(c.nLaterWidth, c.nLaterHeight, kGreen);
    // The two scripts are spliced into one connection: the first loses its last step and the
    // second its first, so the later pictures follow the first ones on the same stream.
    FakeCamera camera([&](int) {
        Script script = LiveStream(first, 10);
        script.steps.pop_back();
        const Script rest = LiveStream(later);
        script.steps.insert(script.steps.end(), rest.steps.begin() + 1, rest.steps.end());
        return script;
    });
    ShownControl control;
    // Time enough for the probe to see the first picture on a slow machine.
    control.pObject->m_connectParams.nTimeout = 10;
    // With resizing off the reported video size is the picture's own size, cut to the window,
    // which lets the shown size reveal what size was decoded.
    ASSERT_EQ(control.pControl->put_EnableResize(VARIANT_FALSE), S_OK);
    ASSERT_EQ(control.PutUrl(CameraUrl(camera.Port())), S_OK);
    // The probe records the size of the first picture only; the pictures shown later are of the
    // other size.
    EXPECT_EQ(control.pObject->m_connectParams.nWidth, c.nFirstWidth) << "the probe saw the first size";
    ASSERT_TRUE(control.PumpUntil([&] { return NearColor(control.CentrePixel(), kGreen); }));
    // The source size follows the picture actually decoded, not the probed one.
    EXPECT_EQ(control.pObject->SourceSize(), std::make_pair(LONG{c.nLaterWidth}, LONG{c.nLaterHeight}));
    EXPECT_EQ(VideoWidth(control), c.nShownWidth);
    EXPECT_EQ(VideoHeight(control), c.nShownHeight);
}

INSTANTIATE_TEST_SUITE_P(Sizes, ControlHttpSizeChange,
                         ::testing::Values(SizeChange{"larger", 160, 120, 640, 480, 320, 240},
                                           SizeChange{"smaller", 640, 480, 96, 64, 96, 64}),
                         [](const auto& info) { return std::string(info.param.name); });

// A picture whose frame header claims nWidth x nHeight (its scan stays that of the real picture).
std::string ClaimingSize(std::string jpeg, uint16_t nWidth, uint16_t nHeight)
{
    // Looks for the baseline frame header marker FF C0. After the marker come two length bytes and
    // one precision byte, so the height is big-endian at +5 and +6 and the width at +7 and +8; the
    // +9 check makes sure all four bytes exist, and an empty string comes back when they do not.
    // For example, 16000 is 0x3E80 and is written as 0x3E then 0x80.
    const size_t nSof = jpeg.find("\xFF\xC0");
    if (nSof == std::string::npos || nSof + 9 > jpeg.size())
        return {};
    jpeg[nSof + 5] = static_cast<char>(nHeight >> 8);
    jpeg[nSof + 6] = static_cast<char>(nHeight & 0xFF);
    jpeg[nSof + 7] = static_cast<char>(nWidth >> 8);
    jpeg[nSof + 8] = static_cast<char>(nWidth & 0xFF);
    return jpeg;
}

// Parts that are no picture the control can take are dropped; the pictures after them are shown.
TEST(ControlHttp, HostilePartsAreDroppedAndThePicturesAfterThemShown)
{
    const std::string green = SolidJpeg(64, 48, kGreen);
    // Text that is no JPEG, two pictures claiming huge sizes, and one claiming a zero width, each
    // sent as its own part between good green pictures.
    const std::string hostile[] = {std::string("not a picture at all"), ClaimingSize(green, 16000, 16000),
                                   ClaimingSize(green, 65535, 65535), ClaimingSize(green, 0, 48)};
    FakeCamera camera([&](int) {
        Script script = LiveStream(green, 3);
        Script rest = LiveStream(green);
        script.steps.pop_back();
        for (const std::string& part : hostile)
            script.steps.push_back(fake_camera::Send(fake_camera::Part("--frame", part)));
        script.steps.insert(script.steps.end(), rest.steps.begin() + 1, rest.steps.end());
        return script;
    });
    ShownControl control;
    ASSERT_EQ(control.PutUrl(CameraUrl(camera.Port())), S_OK);
    ASSERT_TRUE(control.PumpUntil([&] { return NearColor(control.CentrePixel(), kGreen); }));
    // Three pictures and four hostile parts make seven; waiting for more than ten hand-overs means
    // the control has gone on past the hostile parts.
    ASSERT_TRUE(control.PumpUntil([&] { return control.pObject->m_nHandOvers.load() > 10; }));
    // None of the claimed sizes took hold: the source size is still that of the real 64 x 48
    // pictures.
    EXPECT_EQ(control.pObject->SourceSize(), std::make_pair(LONG{64}, LONG{48}));
    EXPECT_TRUE(NearColor(control.CentrePixel(), kGreen));
}

TEST(ControlHttp, AFailedProbeDoesNotDropThePicturesOfTheSession)
{
    const std::string blue = SolidJpeg(64, 48, kBlue);
    // Connection 0, the probe, is closed at once without a reply; every later connection streams
    // blue.
    FakeCamera camera([&](int n) { return n == 0 ? Script{{}, {fake_camera::Close()}} : LiveStream(blue); });
    ShownControl control;
    ASSERT_EQ(control.PutUrl(CameraUrl(camera.Port())), S_OK);
    EXPECT_EQ(control.pObject->m_connectParams.nWidth, 0) << "the probe failed";
    // A failed probe still leaves the control in state 1, the state these HTTP tests expect while
    // streaming, and the session's pictures then arrive.
    EXPECT_EQ(control.State(), 1);
    EXPECT_TRUE(control.PumpUntil([&] { return NearColor(control.CentrePixel(), kBlue); }));
}

TEST(ControlHttp, ACameraThatIsOffWhenUrlIsSetIsShownOnceItComesUp)
{
    const std::string red = SolidJpeg(64, 48, kRed);
    FakeCamera camera([&](int) { return LiveStream(red); });
    // Nothing listens when the URL is set, yet the put succeeds and the watchdog is armed to try
    // again.
    camera.StopListening();
    ShownControl control;
    ASSERT_EQ(control.PutUrl(CameraUrl(camera.Port())), S_OK);
    EXPECT_EQ(control.State(), 1);
    EXPECT_TRUE(control.pObject->WatchdogArmed());
    EXPECT_EQ(control.CentrePixel(), ShownControl::kIdleColor);

    ASSERT_TRUE(control.PumpUntil([&] { return control.pObject->m_nWatchdogReports.load() >= 1; }))
        << "the watchdog retried while the camera was off";
    ASSERT_TRUE(camera.ResumeListening());
    EXPECT_TRUE(control.PumpUntil([&] { return NearColor(control.CentrePixel(), kRed); }));
}

TEST(ControlHttp, ACameraThatStallsAndThenRefusesForAWhileIsShownAgainByTheWatchdog)
{
    const std::string red = SolidJpeg(64, 48, kRed);
    const std::string green = SolidJpeg(64, 48, kGreen);
    // The probe and the session see red; the session's connection then goes silent. Later
    // connections show green.
    FakeCamera camera([&](int n) { return n <= 1 ? LiveStream(red, n == 0 ? 3000 : 20) : LiveStream(green); });
    ShownControl control;
    ASSERT_EQ(control.PutUrl(CameraUrl(camera.Port())), S_OK);
    ASSERT_TRUE(control.PumpUntil([&] { return NearColor(control.CentrePixel(), kRed); }));
    camera.StopListening();

    // The receiver's and the session's own reconnects fail; then the watchdog retries, backing off.
    ASSERT_TRUE(
        control.PumpUntil([&] { return control.pObject->m_nWatchdogReports.load() >= 2; }, std::chrono::seconds(30)));
    // While the camera is not listening, no further connection is counted, so only the probe and
    // the first session got through.
    EXPECT_EQ(camera.Connections(), 2);
    EXPECT_TRUE(NearColor(control.CentrePixel(), kRed)) << "the last picture stays";

    ASSERT_TRUE(camera.ResumeListening());
    // The 30 s allowance covers the watchdog's back-off between its retries.
    EXPECT_TRUE(control.PumpUntil([&] { return NearColor(control.CentrePixel(), kGreen); }, std::chrono::seconds(30)));
    EXPECT_EQ(control.State(), 1);
}

TEST(ControlHttp, AStopPaintsTheIdlePictureKeepsTheSizeAndTheNextStreamStartsBlack)
{
    const std::string red = SolidJpeg(160, 120, kRed);
    FakeCamera camera([&](int) { return LiveStream(red); });
    // Sends only the response header and then stalls, so no picture ever arrives from it.
    FakeCamera silent([](int) {
        return Script{{}, {fake_camera::Send(fake_camera::ResponseHeader("frame")), fake_camera::Stall()}};
    });
    ShownControl control;
    const std::u16string url = CameraUrl(camera.Port());
    ASSERT_EQ(control.PutUrl(url), S_OK);
    ASSERT_TRUE(control.PumpUntil([&] { return NearColor(control.CentrePixel(), kRed); }));

    // An empty URL stops the stream but keeps the last displayed size and the earlier address.
    ASSERT_EQ(control.PutUrl(u""), S_OK);
    EXPECT_EQ(control.CentrePixel(), ShownControl::kIdleColor);
    EXPECT_EQ(VideoWidth(control), 320);
    EXPECT_EQ(control.Url(), url);

    ASSERT_EQ(control.PutUrl(CameraUrl(silent.Port())), S_OK);
    // Until the silent camera's first picture comes, the window is black at the 320 x 240 size
    // kept from before.
    EXPECT_EQ(control.CentrePixel(), RGB(0, 0, 0)) << "black at the last displayed size until a picture comes";
}

TEST(ControlHttp, PartsOfOtherKindsAreIgnored)
{
    ShownControl control;
    const BYTE data[4] = {1, 2, 3, 4};
    // The state is entered directly, without any connection, so only OnFrameReceived's handling of
    // part kinds 2 and 3 is exercised.
    control.pObject->EnterStreamState(VormelMP4IPCameraControl::kStreamHttp);
    EXPECT_EQ(control.pObject->OnFrameReceived(data, 4, 2), 1);
    EXPECT_EQ(control.pObject->OnFrameReceived(data, 4, 3), 2);
    // Neither part changed the source size, so their data was not decoded as a picture.
    EXPECT_EQ(control.pObject->SourceSize(), std::make_pair(LONG{0}, LONG{0}));
    // Puts the control back into its idle state, the state it was in before the test.
    control.pObject->EnterStreamState(VormelMP4IPCameraControl::kStreamIdle);
}

} // namespace
