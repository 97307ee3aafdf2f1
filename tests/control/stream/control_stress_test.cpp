// put_URL switched at random between an HTTP camera, an RTSP camera whose UDP brings nothing (so
// that its checks fall back to TCP) and the empty address, while pictures flow and checks fire;
// bounded in rounds and in time.

#include <gtest/gtest.h>

#include <random>

#include "tests/control/stream/rtsp_test_media.h"
#include "tests/control/stream/stream_test_support.h"

namespace {

using namespace stream_test;

constexpr int kRounds = 200;
constexpr auto kTimeBudget = std::chrono::seconds(120);
constexpr auto kProgressWait = std::chrono::seconds(3);

TEST(ControlStress, TwoHundredRoundsOfPutUrlBetweenHttpRtspAndNothing)
{
    const std::string red = SolidJpeg(64, 48, RGB(255, 0, 0));
    fake_camera::FakeCamera camera([&](int) { return LiveStream(red, 3000, 10); });
    fake_rtsp::FakeRtspServer server;
    server.SetSdp(H264Sdp());
    server.SetHandler(NoUdp());
    server.SetMedia(0, EncodedH264(160, 120, 250, 20));

    ShownControl control;
    StreamControl& object = *control.pObject;
    object.SetRtspCheckDelay(100);
    const std::u16string addresses[] = {CameraUrl(camera.Port()), ToUtf16(server.Url()), u""};
    const uint32_t nSeed = 20240611;
    std::mt19937 random(nSeed);
    SCOPED_TRACE(testing::Message() << "seed " << nSeed);

    const auto start = std::chrono::steady_clock::now();
    std::u16string lastAddress;
    int nRounds = 0;
    for (; nRounds < kRounds && std::chrono::steady_clock::now() - start < kTimeBudget; ++nRounds) {
        const int nAddress = static_cast<int>(random() % 3);
        const int nHandOvers = object.m_nHandOvers.load();
        const int nTcpSetups = TcpSetups(server);
        ASSERT_EQ(control.PutUrl(addresses[nAddress]), S_OK) << "round " << nRounds;
        ASSERT_EQ(control.State(), nAddress == 2 ? 0 : nAddress + 1) << "round " << nRounds;
        if (!addresses[nAddress].empty())
            lastAddress = addresses[nAddress];
        // Every other round lets the stream get going (pictures handed over, or the check falling
        // back to TCP); the others stop it in mid-flight.
        if (random() % 2 == 0)
            continue;
        if (nAddress == 0)
            control.PumpUntil([&] { return object.m_nHandOvers.load() > nHandOvers; }, kProgressWait);
        else if (nAddress == 1)
            control.PumpUntil([&] { return TcpSetups(server) > nTcpSetups; }, kProgressWait);
        PumpMessages();
    }
    EXPECT_GE(nRounds, 30) << "rounds done within the time budget";
    EXPECT_GT(object.m_nHandOvers.load(), 0);
    EXPECT_GT(TcpSetups(server), 0) << "checks fired and fell back";

    ASSERT_EQ(control.PutUrl(u""), S_OK);
    EXPECT_EQ(control.State(), 0);
    EXPECT_FALSE(object.WatchdogArmed());
    EXPECT_FALSE(object.CheckArmed());
    EXPECT_TRUE(PollUntil([&] { return object.m_nCallsInFlight.load() == 0; }));
    EXPECT_EQ(control.Url(), lastAddress);
}

} // namespace
