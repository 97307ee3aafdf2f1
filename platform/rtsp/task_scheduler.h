#pragma once
// The library's single-threaded event loop: delayed tasks and readable-socket handlers, run one
// scheduler step at a time on the thread that owns the scheduler.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include <poll.h>

#include "platform/rtsp/rtsp_types.h"

class TaskScheduler {
public:
    // No single step waits longer than this, so a stop flag is noticed quickly in every state.
    static constexpr int64_t kMaxStepWaitUs = 100000;

    virtual ~TaskScheduler();
    TaskScheduler(const TaskScheduler&) = delete;
    TaskScheduler& operator=(const TaskScheduler&) = delete;

    // Runs pProc(pClientData) once, nMicroseconds from now (a negative delay counts as 0).
    virtual TaskToken scheduleDelayedTask(int64_t nMicroseconds, TaskFunc* pProc, void* pClientData) = 0;
    // Cancels a pending task and sets the token to 0; a token whose task already ran is harmless.
    virtual void unscheduleDelayedTask(TaskToken& token) = 0;

    // pHandler(pClientData, 1) runs on a step whenever nSocket is readable; a second call for the
    // same socket replaces the handler.
    virtual void turnOnBackgroundReadHandling(int32_t nSocket, BackgroundHandlerProc* pHandler, void* pClientData) = 0;
    virtual void turnOffBackgroundReadHandling(int32_t nSocket) = 0;

    // One step: waits up to nMaxDelayUs (never more than kMaxStepWaitUs) for a readable socket or
    // a due task, then runs the handlers of readable sockets and the tasks that are due.
    virtual void SingleStep(int64_t nMaxDelayUs = kMaxStepWaitUs) = 0;

    // Runs steps until *pWatchVariable is non-zero; the byte is read before each step.
    void doEventLoop(const std::atomic<char>* pWatchVariable);

    // The stop flag that blocking library calls (RTSP requests, connects) check while they wait;
    // null: none.
    void SetStopVariable(const std::atomic<char>* pStopVariable) { m_pStopVariable = pStopVariable; }
    bool StopRequested() const;

    // Ends the wait of the step or blocking call under way (or of the next one) at once, so that it
    // looks at the stop flag; safe from any thread. Steps and the waits of blocking calls poll the
    // wake descriptor (-1 when it could not be made; they then notice a stop within a step) and
    // consume a wake-up they see.
    void WakeUp();
    int32_t WakeDescriptor() const { return m_nWakeFd; }
    void ConsumeWakeUp();

protected:
    TaskScheduler();

private:
    const std::atomic<char>* m_pStopVariable = nullptr;
    int32_t m_nWakeFd = -1;
};

// The select()-style scheduler (poll() underneath) on the steady clock.
class BasicTaskScheduler : public TaskScheduler {
public:
    static BasicTaskScheduler* createNew();
    ~BasicTaskScheduler() override;

    TaskToken scheduleDelayedTask(int64_t nMicroseconds, TaskFunc* pProc, void* pClientData) override;
    void unscheduleDelayedTask(TaskToken& token) override;
    void turnOnBackgroundReadHandling(int32_t nSocket, BackgroundHandlerProc* pHandler, void* pClientData) override;
    void turnOffBackgroundReadHandling(int32_t nSocket) override;
    void SingleStep(int64_t nMaxDelayUs = kMaxStepWaitUs) override;

private:
    using Clock = std::chrono::steady_clock;
    struct DelayedTask {
        TaskToken token;
        TaskFunc* pProc;
        void* pClientData;
    };
    struct SocketHandler {
        BackgroundHandlerProc* pHandler;
        void* pClientData;
        uint64_t nGeneration;
    };

    BasicTaskScheduler() = default;
    void RunDueTasks();

    std::multimap<Clock::time_point, DelayedTask> m_tasks;
    std::map<TaskToken, std::multimap<Clock::time_point, DelayedTask>::iterator> m_taskIndex;
    std::map<int32_t, SocketHandler> m_handlers;
    TaskToken m_nLastToken = 0;
    uint64_t m_nHandlerGeneration = 0;
    // The sockets of a step and their handlers' generations, kept so that steps do not allocate.
    std::vector<pollfd> m_pollFds;
    std::vector<uint64_t> m_pollGenerations;
};
