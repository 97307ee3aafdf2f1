/*
 * Task memory comes from malloc and goes back through free; zero bytes gives null.
 */
#include "platform/com/task_memory.h"

#include <cstdlib>

void* CoTaskMemAlloc(SIZE_T cb) { return cb == 0 ? nullptr : std::malloc(cb); }

void CoTaskMemFree(void* pv) { std::free(pv); }
