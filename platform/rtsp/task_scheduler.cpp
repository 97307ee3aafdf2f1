#include "platform/rtsp/task_scheduler.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <utility>
#include <vector>

void TaskScheduler::doEventLoop(const std::atomic<char>* pWatchVariable)
{
    while (pWatchVariable == nullptr || pWatchVariable->load() == 0) {
        SingleStep();
    }
}

bool TaskScheduler::StopRequested() const { return m_pStopVariable != nullptr && m_pStopVariable->load() != 0; }

TaskScheduler::TaskScheduler() : m_nWakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

TaskScheduler::~TaskScheduler()
{
    if (m_nWakeFd >= 0) {
        ::close(m_nWakeFd);
    }
}

void TaskScheduler::WakeUp()
{
    if (m_nWakeFd >= 0) {
        const uint64_t nOne = 1;
        (void)!::write(m_nWakeFd, &nOne, sizeof nOne);
    }
}

void TaskScheduler::ConsumeWakeUp()
{
    if (m_nWakeFd >= 0) {
        uint64_t nCount = 0;
        (void)!::read(m_nWakeFd, &nCount, sizeof nCount);
    }
}

BasicTaskScheduler* BasicTaskScheduler::createNew() { return new BasicTaskScheduler(); }

BasicTaskScheduler::~BasicTaskScheduler() = default;

TaskToken BasicTaskScheduler::scheduleDelayedTask(int64_t nMicroseconds, TaskFunc* pProc, void* pClientData)
{
    const int64_t nDelay = std::clamp<int64_t>(nMicroseconds, 0, INT64_C(1) << 50);
    const auto due = Clock::now() + std::chrono::microseconds(nDelay);
    const TaskToken token = ++m_nLastToken;
    auto it = m_tasks.emplace(due, DelayedTask{token, pProc, pClientData});
    m_taskIndex.emplace(token, it);
    return token;
}

void BasicTaskScheduler::unscheduleDelayedTask(TaskToken& token)
{
    auto found = m_taskIndex.find(token);
    if (found != m_taskIndex.end()) {
        m_tasks.erase(found->second);
        m_taskIndex.erase(found);
    }
    token = 0;
}

void BasicTaskScheduler::turnOnBackgroundReadHandling(int32_t nSocket, BackgroundHandlerProc* pHandler,
                                                      void* pClientData)
{
    if (nSocket < 0 || pHandler == nullptr) {
        return;
    }
    m_handlers[nSocket] = SocketHandler{pHandler, pClientData, ++m_nHandlerGeneration};
}

void BasicTaskScheduler::turnOffBackgroundReadHandling(int32_t nSocket) { m_handlers.erase(nSocket); }

void BasicTaskScheduler::SingleStep(int64_t nMaxDelayUs)
{
    int64_t nWaitUs = std::clamp<int64_t>(nMaxDelayUs, 0, kMaxStepWaitUs);
    if (!m_tasks.empty()) {
        const auto untilDue = std::chrono::duration_cast<std::chrono::microseconds>(m_tasks.begin()->first -
                                                                                    Clock::now());
        nWaitUs = std::clamp<int64_t>(untilDue.count(), 0, nWaitUs);
    }

    // The kept vectors are borrowed for this step; a step run from inside a handler finds them
    // taken and uses vectors of its own.
    std::vector<pollfd> fds;
    std::vector<uint64_t> generations;
    fds.swap(m_pollFds);
    generations.swap(m_pollGenerations);
    fds.clear();
    generations.clear();
    for (const auto& [nSocket, handler] : m_handlers) {
        fds.push_back(pollfd{nSocket, POLLIN, 0});
        generations.push_back(handler.nGeneration);
    }
    // The wake descriptor comes last, so that the handlers' entries keep their indexes.
    const size_t nHandlerFds = fds.size();
    if (WakeDescriptor() >= 0) {
        fds.push_back(pollfd{WakeDescriptor(), POLLIN, 0});
    }
    // Round up so that a task due in less than a millisecond is not polled for in a busy loop.
    const int nWaitMs = static_cast<int>((nWaitUs + 999) / 1000);
    const int nReady = poll(fds.data(), fds.size(), nWaitMs);

    if (nReady > 0 && fds.size() > nHandlerFds && fds[nHandlerFds].revents != 0) {
        ConsumeWakeUp();
    }
    if (nReady > 0) {
        for (size_t i = 0; i < nHandlerFds; ++i) {
            if ((fds[i].revents & (POLLIN | POLLERR | POLLHUP)) == 0) {
                continue;
            }
            // A handler that ran earlier in this step may have removed or replaced this one.
            auto it = m_handlers.find(fds[i].fd);
            if (it == m_handlers.end() || it->second.nGeneration != generations[i]) {
                continue;
            }
            const SocketHandler handler = it->second;
            handler.pHandler(handler.pClientData, 1);
        }
    }
    fds.swap(m_pollFds);
    generations.swap(m_pollGenerations);
    RunDueTasks();
}

void BasicTaskScheduler::RunDueTasks()
{
    // Only tasks due when the step began run now; tasks they schedule wait for the next step.
    const auto now = Clock::now();
    const TaskToken nNewest = m_nLastToken;
    for (;;) {
        auto it = std::find_if(m_tasks.begin(), m_tasks.end(),
                               [&](const auto& entry) { return entry.first > now || entry.second.token <= nNewest; });
        if (it == m_tasks.end() || it->first > now) {
            return;
        }
        const DelayedTask task = it->second;
        m_taskIndex.erase(task.token);
        m_tasks.erase(it);
        task.pProc(task.pClientData);
    }
}
