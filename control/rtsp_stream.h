#pragma once
// Constants of the RTSP road of the control (rtsp_stream.cpp).

#include "platform/win32/win_types.h"

// The frame FIFO between the RTSP thread and the decode thread, and the decode thread's unit
// buffer.
inline constexpr int32_t kRtspFifoSize = 1000000;
inline constexpr uint32_t kUnitBufferSize = 500000;
// The check for RTP packets after a connect, and how soon a check that found the connection busy
// looks again.
inline constexpr DWORD kRtspCheckDelay = 5000;
inline constexpr DWORD kRtspCheckRetry = 100;
// How long a stop waits for the RTSP thread.
inline constexpr DWORD kRtspThreadWait = 3000;
// How long the decode thread waits for a frame when the FIFO has no unit (a frame wakes it at once;
// the bound lets it see the end of its run).
inline constexpr DWORD kUnitWait = 10;
