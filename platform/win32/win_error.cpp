/*
 * Keeps one last-error value per thread; each thread starts at 0.
 */
#include "platform/win32/win_error.h"

namespace {
thread_local DWORD t_dwLastError = 0;
}

DWORD GetLastError() { return t_dwLastError; }

void SetLastError(DWORD dwError) { t_dwLastError = dwError; }
