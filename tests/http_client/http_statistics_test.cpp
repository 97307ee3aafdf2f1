/*
 * Checks the receive-statistics helpers against hand-worked rates. It covers the byte totals and
 * per-second rates after one chunk and after two, elapsed time taken across the wrap of the 32-bit
 * millisecond clock, the chunk count wrapping at its limit, and frames per second worked out from
 * the JPEG frame count and the start and last times.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "http_client/receive_statistics.h"

namespace {

TEST(HttpReceiveStatistics, BytesAndFrameRates)
{
    ReceiveStatistics statistics{};
    CountReceivedBytes(statistics, 1000, 50000);
    // The first chunk is expected to set the start 100 ms before the chunk time.
    EXPECT_EQ(statistics.dwStartTime, 49900u);
    EXPECT_EQ(statistics.dwLastTime, 50000u);
    EXPECT_EQ(statistics.nTotalBytes, 1000);
    EXPECT_EQ(statistics.nReceiveCount, 1);
    // 1000 bytes over the 100 ms since the start is 10000 bytes per second.
    EXPECT_EQ(statistics.nAverageBytesPerSecond, 10000);
    // With the last time still 0, the first chunk spans 50000 ms: 1000 bytes over that is 20 per
    // second.
    EXPECT_EQ(statistics.dwCurrentBytesPerSecond, 20u);

    CountReceivedBytes(statistics, 500, 50250);
    EXPECT_EQ(statistics.dwCurrentBytesPerSecond, 2000u);
    // 1500 bytes over 350 ms is 4285.7, truncated to 4285.
    EXPECT_EQ(statistics.nAverageBytesPerSecond, 4285);
    EXPECT_EQ(statistics.nReceiveCount, 2);

    // Across the wrap of the millisecond clock.
    ReceiveStatistics wrapped{};
    wrapped.dwStartTime = 0xFFFFFF00u;
    wrapped.dwLastTime = 0xFFFFFF00u;
    CountReceivedBytes(wrapped, 256, 0x100u);
    // From 0xFFFFFF00 to 0x100 is 0x200, or 512 ms; 256 bytes over that is 500 per second.
    EXPECT_EQ(wrapped.dwCurrentBytesPerSecond, 500u);
    EXPECT_EQ(wrapped.nAverageBytesPerSecond, 500);

    // A stream of months wraps the chunk count instead of overflowing it.
    ReceiveStatistics counted{};
    counted.nReceiveCount = INT32_MAX;
    CountReceivedBytes(counted, 10, 1000);
    EXPECT_EQ(counted.nReceiveCount, INT32_MIN);

    ReceiveStatistics frames{};
    frames.nJpegFrames = 49;
    frames.dwStartTime = 1000;
    frames.dwLastTime = 3000;
    CountJpegFrame(frames);
    EXPECT_EQ(frames.nJpegFrames, 50);
    // 50 frames over the 2000 ms between start and last is 25 per second.
    EXPECT_DOUBLE_EQ(frames.dFramesPerSecond, 25.0);
}

} // namespace
