#pragma once
// A scheduler with its usage environment for the tests, and the ways the tests drive it: steps until
// a condition holds or a deadline passes, or a fixed number of steps.

#include <chrono>
#include <cstdint>
#include <memory>

#include "platform/rtsp/task_scheduler.h"
#include "platform/rtsp/usage_environment.h"

struct Environment {
    std::unique_ptr<BasicTaskScheduler> scheduler{BasicTaskScheduler::createNew()};
    BasicUsageEnvironment* pEnv = BasicUsageEnvironment::createNew(*scheduler);
    ~Environment() { pEnv->reclaim(); }
};

// Runs steps of at most nMaxDelayUs until done() holds; false when the timeout passes first.
template <typename Done>
bool StepUntil(TaskScheduler& scheduler, Done done, std::chrono::milliseconds timeout,
               int64_t nMaxDelayUs = TaskScheduler::kMaxStepWaitUs)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        scheduler.SingleStep(nMaxDelayUs);
    }
    return true;
}

// Runs nSteps steps of at most nMaxDelayUs each.
inline void StepTimes(TaskScheduler& scheduler, int32_t nSteps, int64_t nMaxDelayUs)
{
    for (int32_t i = 0; i < nSteps; ++i) {
        scheduler.SingleStep(nMaxDelayUs);
    }
}
