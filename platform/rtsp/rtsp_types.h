#pragma once
// Basic types shared by the RTSP/RTP client library.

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
