/*
 * Keeps one locale id per thread and checks each new id before storing it.
 */
#include "platform/win32/thread_locale.h"

#include "platform/win32/win_error.h"

namespace {
thread_local LCID t_lcid = LOCALE_DEFAULT_THREAD;
}

LCID GetThreadLocale() { return t_lcid; }

BOOL SetThreadLocale(LCID Locale)
{
    // 0x100409 has bit 20 set, so it is refused.
    if (Locale == 0 || (Locale >> 20) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    t_lcid = Locale;
    return TRUE;
}
