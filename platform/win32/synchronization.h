#pragma once
// Threads, events and waits with Windows names and meanings.
//
// A HANDLE names a thread or an event in a process-wide handle table. Handles are never reused, so
// a closed handle is refused (FALSE / WAIT_FAILED) instead of reaching another object. Closing a
// handle while another thread waits on it, or closing the handle of a running thread, is safe: the
// object lives on until the last waiter and the thread itself are done with it.

#include "platform/win32/win_types.h"

struct SECURITY_ATTRIBUTES;
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

inline constexpr DWORD INFINITE = 0xFFFFFFFFu;
inline constexpr DWORD WAIT_OBJECT_0 = 0x00000000u;
inline constexpr DWORD WAIT_TIMEOUT = 0x00000102u;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;
inline constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;
inline constexpr DWORD STILL_ACTIVE = 0x00000103u;

// Closes a thread or event handle. FALSE for a handle that is not open.
BOOL CloseHandle(HANDLE hObject);

// Event: manual-reset events stay signalled until ResetEvent; auto-reset events release exactly
// one waiter per signal and reset as that waiter returns. A signal set while nobody waits is kept.
// Named events are not supported (a non-null name gives a null handle). Null on failure.
HANDLE CreateEventW(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset, BOOL bInitialState, LPCWSTR lpName);
inline HANDLE CreateEvent(LPSECURITY_ATTRIBUTES lpEventAttributes, BOOL bManualReset, BOOL bInitialState,
                          LPCWSTR lpName)
{
    return CreateEventW(lpEventAttributes, bManualReset, bInitialState, lpName);
}
BOOL SetEvent(HANDLE hEvent);
BOOL ResetEvent(HANDLE hEvent);

// Waits for a thread to end or an event to be signalled. dwMilliseconds may be INFINITE (the wait
// clock is the system's steady clock, not the multimedia timers' clock). Returns WAIT_OBJECT_0,
// WAIT_TIMEOUT, or WAIT_FAILED for a handle that is not open.
DWORD WaitForSingleObject(HANDLE hHandle, DWORD dwMilliseconds);

// Waits for any (bWaitAll FALSE: WAIT_OBJECT_0 + the lowest index that is signalled) or all
// (bWaitAll TRUE: WAIT_OBJECT_0, every auto-reset event consumed at once) of 1 to
// MAXIMUM_WAIT_OBJECTS handles. WAIT_TIMEOUT, or WAIT_FAILED for a bad count or handle.
DWORD WaitForMultipleObjects(DWORD nCount, const HANDLE* lpHandles, BOOL bWaitAll, DWORD dwMilliseconds);

// Thread procedure: returns the thread's exit code. Return from it to end the thread; an
// exception that leaves it is caught at the thread's top frame and ends the thread with exit code
// 0xFFFFFFFF.
using THREAD_START_ROUTINE = UINT (*)(void* pArgument);

inline constexpr UINT CREATE_SUSPENDED = 0x00000004u;

// Starts a thread running pStartAddress(pArgList) at once. Returns the thread's handle (cast it to
// HANDLE; wait on it and close it with CloseHandle), 0 on failure. Security and stack size are
// ignored; CREATE_SUSPENDED is not supported (gives 0). If pThreadId is not null it receives the
// thread's id, a number that no other thread started here has.
uintptr_t _beginthreadex(void* pSecurity, UINT nStackSize, THREAD_START_ROUTINE pStartAddress, void* pArgList,
                         UINT nInitFlag, UINT* pThreadId);

// Exit code of a thread: STILL_ACTIVE while it runs. FALSE for a handle that is not a thread.
BOOL GetExitCodeThread(HANDLE hThread, DWORD* pExitCode);

void Sleep(DWORD dwMilliseconds);
