#pragma once
// The calling thread's locale id. Every thread starts with LOCALE_DEFAULT_THREAD; a change stays
// with the thread that made it.

#include "platform/win32/win_types.h"

inline constexpr LCID LOCALE_SYSTEM_DEFAULT = 0x0800;
inline constexpr LCID LOCALE_USER_DEFAULT = 0x0400;
// English (United States), the locale a thread starts with.
inline constexpr LCID LOCALE_DEFAULT_THREAD = 0x0409;

LCID GetThreadLocale();

// FALSE with ERROR_INVALID_PARAMETER for 0 or an id with bits above the sort id (bit 20 and up);
// the thread's locale is then unchanged.
BOOL SetThreadLocale(LCID Locale);
