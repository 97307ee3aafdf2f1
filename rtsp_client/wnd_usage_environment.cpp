/*
 * Creates the environment on the heap and gives every output operator an empty body that returns
 * the environment itself, so chained << expressions still compile but print nothing.
 */
#include "rtsp_client/wnd_usage_environment.h"

CWndUsageEnvironment* CWndUsageEnvironment::CreateNew(TaskScheduler& scheduler)
{
    return new CWndUsageEnvironment(scheduler);
}

UsageEnvironment& CWndUsageEnvironment::operator<<(const void*) { return *this; }

UsageEnvironment& CWndUsageEnvironment::operator<<(double) { return *this; }

UsageEnvironment& CWndUsageEnvironment::operator<<(uint32_t) { return *this; }

UsageEnvironment& CWndUsageEnvironment::operator<<(int32_t) { return *this; }

UsageEnvironment& CWndUsageEnvironment::operator<<(const char*) { return *this; }
