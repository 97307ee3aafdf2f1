#pragma once
// Fault injection for the HTTP client's failure tests. The test executable defines its own
// _beginthreadex, timeSetEvent, timeKillEvent and winsock::ConnectWithTimeout; calls from the client
// reach these first, and they pass on to the platform library unless a fault is armed. They also
// count live threads and periodic timers, so that a test sees whether anything was left running.

#include <cstddef>

#include "platform/win32/multimedia_timer.h"
#include "platform/win32/synchronization.h"

namespace failure_injection {

// Fails one thread creation: the one that comes after nSkip more creations.
void FailThread(int nSkip);
// Fails every creation of a timer with this callback until disarmed.
void FailTimers(LPTIMECALLBACK pCallback);
// The next connection attempt throws std::bad_alloc.
void ThrowFromConnect();
void Disarm();

// Faults injected since the last Disarm, and the start routine of the last failed thread.
int Injected();
THREAD_START_ROUTINE LastFailedThread();

// Calls that reached the interposers (whether or not they failed).
int ThreadCalls();
int TimerCalls();
int ConnectCalls();

// Threads started here whose routine has not yet returned, and periodic timers created here
// that were not killed.
int LiveThreads();
size_t LiveTimers();

} // namespace failure_injection
