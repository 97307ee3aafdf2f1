#pragma once
// Constants of the HTTP road of the control. The road itself (Connect's HTTP branch,
// StartHttpSession, the watchdog, the picture hand-over) is in http_stream.cpp.

#include "platform/win32/win_types.h"

inline constexpr UINT kWatchdogPeriod = 100;
// The watchdog's time-out per second of the record's time-out (80 s with the default 20 s).
inline constexpr DWORD kWatchdogTimeoutPerSecond = 4000;
// Status the watchdog reports through OnError when a reconnect failed or was skipped.
inline constexpr DWORD kWatchdogStatus = 0xF0000023u;
// The largest decoded picture the control takes (pixels); larger pictures are dropped.
inline constexpr uint64_t kMaxSourcePixels = uint64_t{8192} * 8192;
