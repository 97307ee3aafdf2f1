#pragma once
// The connection record's time-out, turned into the milliseconds of a wait or a watchdog.

#include <algorithm>
#include <cstdint>

#include "platform/win32/win_types.h"

// The longest time-out in seconds whose milliseconds fit a signed 32-bit count.
inline constexpr LONG kMaxTimeoutSeconds = 2147483;

// nSeconds taken within 1 to kMaxTimeoutSeconds, times dwFactor (1000 for the time-out itself, a
// multiple of it for a watchdog), saturated at the largest 32-bit count.
inline DWORD TimeoutMilliseconds(LONG nSeconds, DWORD dwFactor)
{
    const uint64_t nClamped = static_cast<uint64_t>(std::clamp<LONG>(nSeconds, 1, kMaxTimeoutSeconds));
    return static_cast<DWORD>(std::min<uint64_t>(nClamped * dwFactor, UINT32_MAX));
}
