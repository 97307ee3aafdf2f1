// A UDP session against GStreamer's RTSP server kept past the server's 60-second session time-out:
// the receiver reports keep it alive, so packets still arrive at the end.

#include <memory>

#include "tests/rtsp_client/rtsp_driver_support.h"
#include "tests/support/gst_rtsp_server.h"

namespace {

using namespace rtsp_test;

constexpr std::chrono::seconds kSessionLength{75};

class RtspSlowPeer : public DriverFixture {};

TEST_F(RtspSlowPeer, AUdpSessionStillReceivesAfter75Seconds)
{
    gst_rtsp::GstRtspServer server;
    ASSERT_TRUE(server.Start()) << server.Error();
    Connect(server.Url("/h264"));
    ASSERT_TRUE(PollUntil([&] { return PacketsArrived(); }, std::chrono::milliseconds(20000)));

    // Drain the FIFO the whole time, noting when bytes last came in.
    const Clock::time_point end = Clock::now() + kSessionLength;
    Clock::time_point lastData = Clock::now();
    std::vector<uint8_t> bytes(1000000);
    PollUntil(
        [&] {
            const int32_t nStored = m_fifo.GetDataSize();
            if (nStored > 0 && m_fifo.Read(bytes.data(), static_cast<uint32_t>(nStored))) {
                lastData = Clock::now();
            }
            return Clock::now() >= end;
        },
        kSessionLength + std::chrono::seconds(5));
    EXPECT_LT(Clock::now() - lastData, std::chrono::seconds(2))
        << "no video for " << std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - lastData).count()
        << " s at the end of the session";
    ExpectStopWithinDeadline();
}

} // namespace
