#pragma once
// The library environment of the RTSP session driver: it keeps the library's result messages but
// discards every text given to its output operators, so the RTSP client runs silently.

#include <cstdint>

#include "platform/rtsp/usage_environment.h"

class TaskScheduler;

class CWndUsageEnvironment : public BasicUsageEnvironment {
public:
    static CWndUsageEnvironment* CreateNew(TaskScheduler& scheduler);

    UsageEnvironment& operator<<(const void* p) override;
    UsageEnvironment& operator<<(double d) override;
    UsageEnvironment& operator<<(uint32_t n) override;
    UsageEnvironment& operator<<(int32_t n) override;
    UsageEnvironment& operator<<(const char* psz) override;

protected:
    explicit CWndUsageEnvironment(TaskScheduler& scheduler) : BasicUsageEnvironment(scheduler) {}
    // Destroyed only through UsageEnvironment::reclaim.
    ~CWndUsageEnvironment() override = default;
};
