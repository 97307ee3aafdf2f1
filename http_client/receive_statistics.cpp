/*
 * Updates the receiver statistics: byte totals and rates for each received chunk, and the frame
 * rate for each JPEG picture. Times are milliseconds from a DWORD clock, and intervals are
 * unsigned differences, so they stay right across a wrap.
 */
#include "http_client/receive_statistics.h"

void CountReceivedBytes(ReceiveStatistics& statistics, int32_t nBytes, DWORD dwNow)
{
    statistics.nTotalBytes += nBytes;
    // The 32-bit counters wrap instead of overflowing on a stream that runs for months.
    statistics.nReceiveCount = static_cast<int32_t>(static_cast<uint32_t>(statistics.nReceiveCount) + 1u);
    // Zero marks a start not yet taken. Backdating by 100 ms keeps the first average finite: a
    // first chunk of 5000 bytes gives 5000 × 1000 / 100 = 50000 bytes per second.
    if (statistics.dwStartTime == 0)
        statistics.dwStartTime = dwNow - 100;
    const DWORD dwSinceLast = dwNow - statistics.dwLastTime;
    if (dwSinceLast != 0)
        statistics.dwCurrentBytesPerSecond = static_cast<DWORD>(static_cast<DWORD>(nBytes) * 1000u) / dwSinceLast;
    statistics.dwLastTime = dwNow;
    const DWORD dwSinceStart = dwNow - statistics.dwStartTime;
    if (dwSinceStart != 0)
        statistics.nAverageBytesPerSecond = static_cast<int32_t>(
            static_cast<uint32_t>((statistics.nTotalBytes * 1000) / static_cast<int64_t>(dwSinceStart)));
}

void CountJpegFrame(ReceiveStatistics& statistics)
{
    statistics.nJpegFrames += 1;
    // The frame rate is measured up to the last received chunk, not up to the present.
    const DWORD dwElapsed = statistics.dwLastTime - statistics.dwStartTime;
    if (dwElapsed != 0 && statistics.nJpegFrames > 0)
        statistics.dFramesPerSecond = static_cast<double>(statistics.nJpegFrames) / (dwElapsed * 0.001);
}
