/*
 * Drives BasicTaskScheduler one SingleStep at a time and checks its behaviour. Delayed tasks run
 * in due order, a cancelled task never runs, and a task scheduled by a task waits for a later
 * step. Read handlers run only for sockets that are readable and still registered, and a step run
 * from inside a handler leaves the outer step working. doEventLoop returns once its watch variable
 * is set, and one step's wait is bounded. Test state lives in small structs passed as client data,
 * and StepUntil steps the scheduler against a deadline.
 */
#include "platform/rtsp/task_scheduler.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/platform/rtsp/test_environment.h"
#include "tests/support/wait_helpers.h"

namespace {

using namespace std::chrono_literals;

struct Recorder {
    std::vector<std::string> calls;
};

// Each scheduled task gets its own Named, so the shared recorder can log which task ran, in what
// order.
struct Named {
    Recorder* pRecorder;
    std::string strName;
};

void RecordTask(void* pClientData)
{
    auto* p = static_cast<Named*>(pClientData);
    p->pRecorder->calls.push_back(p->strName);
}

TEST(RtspCoreScheduler, TasksRunInDueOrderAndCancelledOnesNever)
{
    std::unique_ptr<BasicTaskScheduler> scheduler(BasicTaskScheduler::createNew());
    Recorder recorder;
    Named late{&recorder, "late"}, early{&recorder, "early"}, cancelled{&recorder, "cancelled"},
        negative{&recorder, "negative"};
    // The tasks are scheduled out of due order. The negative delay is already due, so that task
    // should run first.
    scheduler->scheduleDelayedTask(30000, RecordTask, &late);
    scheduler->scheduleDelayedTask(10000, RecordTask, &early);
    TaskToken token = scheduler->scheduleDelayedTask(20000, RecordTask, &cancelled);
    scheduler->scheduleDelayedTask(-5, RecordTask, &negative);
    // unscheduleDelayedTask takes the token by reference and zeroes it, which the next check
    // relies on.
    scheduler->unscheduleDelayedTask(token);
    EXPECT_EQ(token, 0u);
    TaskToken again = token;
    scheduler->unscheduleDelayedTask(again); // a null token is harmless

    // The loop stops at three calls; the expected list shows the cancelled task is not among them.
    ASSERT_TRUE(StepUntil(
        *scheduler, [&] { return recorder.calls.size() == 3; }, 2s));
    EXPECT_EQ(recorder.calls, (std::vector<std::string>{"negative", "early", "late"}));
}

// Client data for a task that schedules itself again with zero delay until it has run three times.
struct Rescheduler {
    TaskScheduler* pScheduler;
    int nRuns = 0;
};

void RescheduleSelf(void* pClientData)
{
    auto* p = static_cast<Rescheduler*>(pClientData);
    if (++p->nRuns < 3) {
        p->pScheduler->scheduleDelayedTask(0, RescheduleSelf, p);
    }
}

TEST(RtspCoreScheduler, ATaskScheduledByATaskRunsInALaterStep)
{
    std::unique_ptr<BasicTaskScheduler> scheduler(BasicTaskScheduler::createNew());
    Rescheduler r{scheduler.get()};
    scheduler->scheduleDelayedTask(0, RescheduleSelf, &r);
    // A zero-wait step runs only what was due when it began, so the copy scheduled during the run
    // waits and nRuns is 1, not 3.
    scheduler->SingleStep(0);
    EXPECT_EQ(r.nRuns, 1);
    scheduler->SingleStep(0);
    EXPECT_EQ(r.nRuns, 2);
    ASSERT_TRUE(StepUntil(
        *scheduler, [&] { return r.nRuns == 3; }, 2s));
}

// A connected pair of Unix datagram sockets: a write to fds[1] makes fds[0] readable. Both ends
// are closed on destruction.
struct SocketPair {
    int fds[2] = {-1, -1};
    SocketPair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_DGRAM, 0, fds), 0); }
    ~SocketPair()
    {
        close(fds[0]);
        close(fds[1]);
    }
};

// Handler state. Each reader also knows the other socket, so that its handler can unregister the
// other reader's handler.
struct Reader {
    TaskScheduler* pScheduler;
    int nOwnSocket;
    int nOtherSocket;
    int nReads = 0;
    bool bRemoveOther = false;
};

// Reads at most one byte without blocking, so a call for a socket with nothing queued cannot stall
// the step. It then unregisters the other socket's handler when bRemoveOther is set.
void ReadOne(void* pClientData, int32_t)
{
    auto* p = static_cast<Reader*>(pClientData);
    char c;
    if (recv(p->nOwnSocket, &c, 1, MSG_DONTWAIT) == 1) {
        ++p->nReads;
    }
    if (p->bRemoveOther) {
        p->pScheduler->turnOffBackgroundReadHandling(p->nOtherSocket);
    }
}

TEST(RtspCoreScheduler, ReadHandlersRunForReadableSocketsAndCanRemoveEachOther)
{
    std::unique_ptr<BasicTaskScheduler> scheduler(BasicTaskScheduler::createNew());
    SocketPair a, b;
    Reader ra{scheduler.get(), a.fds[0], b.fds[0], 0, true};
    Reader rb{scheduler.get(), b.fds[0], a.fds[0], 0, true};
    scheduler->turnOnBackgroundReadHandling(a.fds[0], ReadOne, &ra);
    scheduler->turnOnBackgroundReadHandling(b.fds[0], ReadOne, &rb);
    // Both sockets are readable before the single step, so both handlers are candidates in the
    // same step.
    ASSERT_EQ(send(a.fds[1], "x", 1, 0), 1);
    ASSERT_EQ(send(b.fds[1], "y", 1, 0), 1);
    scheduler->SingleStep();
    // Whichever handler ran first removed the other, which then must not run in the same step.
    EXPECT_EQ(ra.nReads + rb.nReads, 1);

    // One of these two sockets already lost its handler inside the step, so turning off a socket
    // with no handler is accepted here.
    scheduler->turnOffBackgroundReadHandling(a.fds[0]);
    scheduler->turnOffBackgroundReadHandling(b.fds[0]);
    ASSERT_EQ(send(a.fds[1], "z", 1, 0), 1);
    scheduler->SingleStep(0);
    EXPECT_EQ(ra.nReads + rb.nReads, 1);
}

// A reader whose handler runs one nested step of the same scheduler, but only on its first call.
struct NestingReader {
    TaskScheduler* pScheduler;
    int nSocket;
    int nReads = 0;
    bool bStepInside = false;
};

void ReadAndMaybeStep(void* pClientData, int32_t)
{
    auto* p = static_cast<NestingReader*>(pClientData);
    char c;
    if (recv(p->nSocket, &c, 1, MSG_DONTWAIT) == 1) {
        ++p->nReads;
    }
    if (p->bStepInside) {
        // The flag is cleared before stepping, so a nested step that calls this handler again
        // cannot nest once more.
        p->bStepInside = false;
        p->pScheduler->SingleStep(0);
    }
}

// A blocking request runs steps from inside a handler: the inner step serves its sockets, and the
// outer one goes on with its own without serving anything twice.
TEST(RtspCoreScheduler, AStepRunFromAHandlerLeavesTheOuterStepIntact)
{
    std::unique_ptr<BasicTaskScheduler> scheduler(BasicTaskScheduler::createNew());
    SocketPair a, b;
    NestingReader ra{scheduler.get(), a.fds[0], 0, true};
    NestingReader rb{scheduler.get(), b.fds[0], 0, true};
    scheduler->turnOnBackgroundReadHandling(a.fds[0], ReadAndMaybeStep, &ra);
    scheduler->turnOnBackgroundReadHandling(b.fds[0], ReadAndMaybeStep, &rb);
    ASSERT_EQ(send(a.fds[1], "x", 1, 0), 1);
    ASSERT_EQ(send(b.fds[1], "y", 1, 0), 1);
    // Whichever handler runs first serves the other socket from its nested step, yet each socket
    // is still read exactly once.
    scheduler->SingleStep();
    EXPECT_EQ(ra.nReads, 1);
    EXPECT_EQ(rb.nReads, 1);
    // The kept poll list serves the next step as before.
    ASSERT_EQ(send(b.fds[1], "z", 1, 0), 1);
    scheduler->SingleStep();
    EXPECT_EQ(ra.nReads, 1);
    EXPECT_EQ(rb.nReads, 2);
}

TEST(RtspCoreScheduler, EventLoopNoticesItsWatchVariableWithinAStep)
{
    std::unique_ptr<BasicTaskScheduler> scheduler(BasicTaskScheduler::createNew());
    std::atomic<char> stop{0};
    // The scheduler checks this atomic, and StopRequested reports whether it is set.
    scheduler->SetStopVariable(&stop);
    EXPECT_FALSE(scheduler->StopRequested());
    std::atomic<bool> running{false};
    std::atomic<bool> returned{false};
    // The task marks that the loop thread has begun stepping, so the stop below is set only while
    // doEventLoop is running.
    scheduler->scheduleDelayedTask(
        0, [](void* p) { static_cast<std::atomic<bool>*>(p)->store(true); }, &running);
    std::thread loop([&] {
        scheduler->doEventLoop(&stop);
        returned = true;
    });
    EXPECT_TRUE(PollUntil([&] { return running.load(); }, 1s));
    stop = 1;
    EXPECT_TRUE(scheduler->StopRequested());
    // Nothing is scheduled and no socket is watched, so only the step limit ends the wait.
    EXPECT_TRUE(PollUntil([&] { return returned.load(); }, 1s));
    loop.join();
}

TEST(RtspCoreScheduler, AStepAskedToWaitLongerWaitsOneStepAtMost)
{
    std::unique_ptr<BasicTaskScheduler> scheduler(BasicTaskScheduler::createNew());
    const auto start = std::chrono::steady_clock::now();
    // Asks for a 10 s wait; the argument is in microseconds, as StepUntil's nMaxDelayUs shows.
    // With nothing scheduled or watched, the step must still return within a second.
    scheduler->SingleStep(10 * 1000 * 1000);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
}

} // namespace
