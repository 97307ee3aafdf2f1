#pragma once
// A wait on a descriptor and on thread or event handles together, for the platform's own calls
// that must end as soon as their owner signals a stop (a socket connect).

#include "platform/win32/win_types.h"

// Waits until nFd reports one of nPollEvents (poll events), one of the nCount handles is signalled,
// or dwMilliseconds have passed (INFINITE: never). Returns WAIT_OBJECT_0 + i for the lowest
// signalled handle (an auto-reset event is consumed, as WaitForMultipleObjects does), which wins
// over a ready descriptor; WAIT_OBJECT_0 + nCount when the descriptor is ready, with what poll
// reported in nRevents; WAIT_TIMEOUT; WAIT_FAILED with errno EINVAL for a bad handle or count, or
// with poll's errno. nCount may be 0.
DWORD WaitForDescriptorAndObjects(int nFd, short nPollEvents, short& nRevents, DWORD nCount, const HANDLE* lpHandles,
                                  DWORD dwMilliseconds);
