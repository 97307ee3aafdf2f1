/*
 * Critical-section calls lock the struct's recursive mutex; initialise and delete are empty
 * because the mutex manages itself.
 */
#include "platform/win32/critical_section.h"

void InitializeCriticalSection(CRITICAL_SECTION*) {}

void DeleteCriticalSection(CRITICAL_SECTION*) {}

void EnterCriticalSection(CRITICAL_SECTION* cs) { cs->mutex.lock(); }

void LeaveCriticalSection(CRITICAL_SECTION* cs) { cs->mutex.unlock(); }

bool TryEnterCriticalSection(CRITICAL_SECTION* cs) { return cs->mutex.try_lock(); }
