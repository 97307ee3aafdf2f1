#pragma once
// The allocator for memory that crosses an interface and is freed by the receiver.

#include "platform/com/com_types.h"

// Null when cb is 0 or memory is short.
void* CoTaskMemAlloc(SIZE_T cb);
void CoTaskMemFree(void* pv);
