#pragma once
// Statistics of the HTTP receiver, carried by the session from one receiver to the next.

#include <cstdint>

#include "platform/win32/win_types.h"

struct ReceiveStatistics {
    int32_t nReconnects;
    int64_t nJpegFrames;
    DWORD dwStartTime;
    DWORD dwLastTime;
    int64_t nTotalBytes;
    int32_t nReceiveCount;
    DWORD dwCurrentBytesPerSecond;
    int32_t nAverageBytesPerSecond;
    double dFramesPerSecond;
};

// Counts body bytes of one received chunk at time dwNow.
void CountReceivedBytes(ReceiveStatistics& statistics, int32_t nBytes, DWORD dwNow);

// Counts one JPEG picture handed over.
void CountJpegFrame(ReceiveStatistics& statistics);
