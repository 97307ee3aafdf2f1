#pragma once
// Basic types and small helpers shared by the RTSP/RTP client library.

#include <sys/time.h>

#include <cstdint>

using Boolean = bool;
inline constexpr Boolean True = true;
inline constexpr Boolean False = false;

// A delayed task or a callback with one client-data pointer.
using TaskFunc = void(void* pClientData);
// Names a pending delayed task; 0 is the null token.
using TaskToken = uint64_t;
// Called when a watched socket is readable.
using BackgroundHandlerProc = void(void* pClientData, int32_t nMask);

inline int64_t MicrosecondsOf(const timeval& t) { return static_cast<int64_t>(t.tv_sec) * 1000000 + t.tv_usec; }

// A 32-bit number in network byte order.
inline uint32_t ReadBigEndian32(const uint8_t* p)
{
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
