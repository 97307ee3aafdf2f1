// Stops that wait neither for the stream threads' queued pictures nor for a camera: with a costly
// picture decoding and more queued, during the probe's connection attempt to an address that drops
// attempts, and during the session's first attempt that put_URL left to its worker. A deadline ends
// the process should a stop hang; the figures (the largest picture's decode cut short among them)
// live in stop_bench.

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "tests/control/stream/stream_test_support.h"
#include "tests/support/dropping_listener.h"
#include "tests/support/libjpeg_oracle.h"

namespace {

using namespace stream_test;
using dropping_listener::DroppingListener;
using fake_camera::FakeCamera;

// Far beyond what a prompt stop takes, far below what waiting for the decodes or the connects does.
constexpr auto kStopDeadline = std::chrono::seconds(10);

// A progressive picture of 2048 x 2048 without subsampling: a costly decode, and small enough for
// the receive buffer to hold many of them.
std::string CostlyPicture()
{
    constexpr int32_t kSide = 2048;
    std::vector<uint8_t> pixels(static_cast<size_t>(kSide) * kSide * 3);
    for (size_t i = 0; i < pixels.size(); i += 3) {
        const size_t nPixel = i / 3;
        pixels[i] = static_cast<uint8_t>(nPixel % kSide / 8);
        pixels[i + 1] = static_cast<uint8_t>(nPixel / kSide / 8);
        pixels[i + 2] = 128;
    }
    libjpeg_oracle::EncodeOptions options;
    options.bProgressive = true;
    options.h[0] = options.v[0] = 1;
    const std::vector<uint8_t> jpeg = libjpeg_oracle::Encode(pixels.data(), kSide, kSide, options);
    return std::string(jpeg.begin(), jpeg.end());
}

enum class StopBy { EmptyUrl, Closing };

class ControlStopWhileDecoding : public ::testing::TestWithParam<StopBy> {};

// The camera sends its pictures as fast as the control takes them, so that the receiver's buffer
// always holds more: the stop must not wait for them, one after the other.
TEST_P(ControlStopWhileDecoding, AStopWaitsForThePictureUnderWayAtMostNotForThoseQueued)
{
    static const std::string picture = CostlyPicture();
    ASSERT_FALSE(picture.empty());
    FakeCamera camera([&](int) { return LiveStream(picture, 400, 0); });
    ShownControl control;
    StreamControl& object = *control.pObject;
    ASSERT_EQ(control.PutUrl(CameraUrl(camera.Port())), S_OK);
    // A hand-over begins once the one before it is shown: the third decodes, more wait behind it.
    ASSERT_TRUE(PollUntil([&] { return object.m_nHandOvers.load() >= 3; }, std::chrono::seconds(120)));
    {
        Deadline deadline("the stop", kStopDeadline);
        if (GetParam() == StopBy::EmptyUrl) {
            EXPECT_EQ(control.PutUrl(u""), S_OK);
        } else {
            ComPtr<IOleObject> pOleObject;
            ASSERT_EQ(control.pControl.As(pOleObject), S_OK);
            EXPECT_EQ(pOleObject->Close(OLECLOSE_NOSAVE), S_OK);
        }
    }
    EXPECT_EQ(control.State(), 0);
    const int nHandOvers = object.m_nHandOvers.load();
    EXPECT_TRUE(PollUntil([&] { return object.m_nCallsInFlight.load() == 0; }, kStopDeadline));
    EXPECT_EQ(object.m_nHandOvers.load(), nHandOvers) << "no picture was handed over after the stop";
}

INSTANTIATE_TEST_SUITE_P(Stops, ControlStopWhileDecoding, ::testing::Values(StopBy::EmptyUrl, StopBy::Closing),
                         [](const auto& info) { return info.param == StopBy::EmptyUrl ? "EmptyUrl" : "Closing"; });

// A shown control and an address that drops connection attempts.
class ControlStop : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!listener.Dropping())
            GTEST_SKIP() << "the kernel completed every loopback connect";
    }
    std::u16string DroppingUrl() const { return CameraUrl(listener.Port()); }

    DroppingListener listener;
    ShownControl control;
    StreamControl& object = *control.pObject;
};

// put_URL on a helper thread probes the address, for a time-out of a minute; a stop from another
// thread ends the probe's attempt, and so put_URL too.
TEST_F(ControlStop, AStopFromAnotherThreadEndsTheProbesConnectionAttempt)
{
    object.m_connectParams.nTimeout = 60;
    HRESULT hrConnect = E_UNEXPECTED;
    std::thread connector([&] { hrConnect = control.PutUrl(DroppingUrl()); });
    // The connector holds the connection lock from its stop to the end of its connect.
    ASSERT_TRUE(PollUntil([&] {
        CCriticalSectionTryGuard connection(object.m_csConnection);
        return !connection.Owns();
    }));
    {
        Deadline deadline("a stop during the probe's connect", kStopDeadline);
        EXPECT_EQ(control.PutUrl(u""), S_OK);
        connector.join();
    }
    EXPECT_EQ(hrConnect, S_OK);
    EXPECT_EQ(control.State(), 0);
}

// The probe's attempt times out, put_URL returns after that one time-out and leaves the session's
// first attempt to its worker; a stop then ends that attempt at once.
TEST_F(ControlStop, AnAddressThatDropsAttemptsHoldsPutUrlForOneTimeOutAndTheWorkersAttemptEndsOnStop)
{
    object.m_connectParams.nTimeout = 10;
    {
        // One time-out and a margin; a second time-out in put_URL would end the process.
        Deadline deadline("put_URL of an address that drops attempts", std::chrono::seconds(17));
        EXPECT_EQ(control.PutUrl(DroppingUrl()), S_OK);
    }
    EXPECT_EQ(control.State(), 1);
    EXPECT_EQ(control.Url(), DroppingUrl());
    EXPECT_TRUE(object.WatchdogArmed());
    {
        Deadline deadline("a stop during the session's first attempt", kStopDeadline);
        EXPECT_EQ(control.PutUrl(u""), S_OK);
    }
    EXPECT_EQ(control.State(), 0);
}

} // namespace
