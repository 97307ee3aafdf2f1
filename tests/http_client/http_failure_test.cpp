// Connects that fail inside the client: a thread or a timer that cannot be created, or an
// exception from the connection. Each must give a failure result and leave nothing running, and a
// later attempt must work. The faults come from the interposers in http_failure_injection.cpp.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "http_client/ip_camera_receive.h"
#include "http_client/ip_camera_session.h"
#include "tests/http_client/http_failure_injection.h"
#include "tests/http_client/http_test_support.h"
#include "tests/support/fake_camera.h"
#include "tests/support/test_jpeg.h"

namespace {

using namespace fake_camera;
using http_test::CameraRecord;
using http_test::ManualClock;
using http_test::RecordingNotify;
namespace fi = failure_injection;

enum class Fault {
    ReceiveThread,
    FrameThread,
    ReceiverWorker,
    SessionWorker,
    ReceiverWatchdogTimer,
    ReceiverReconnectTimer,
    SessionWatchdogTimer,
    SessionRequestTimer,
    ConnectThrows,
};

struct FaultCase {
    const char* name;
    Fault fault;
};

constexpr FaultCase kThreadAndConnectFaults[] = {
    {"receive thread", Fault::ReceiveThread},
    {"frame thread", Fault::FrameThread},
    {"exception from the connect", Fault::ConnectThrows},
};

constexpr FaultCase kReceiverFaults[] = {
    {"receive thread", Fault::ReceiveThread},
    {"frame thread", Fault::FrameThread},
    {"receiver worker thread", Fault::ReceiverWorker},
    {"receiver watchdog timer", Fault::ReceiverWatchdogTimer},
    {"receiver reconnect timer", Fault::ReceiverReconnectTimer},
    {"exception from the connect", Fault::ConnectThrows},
};

constexpr FaultCase kSessionFaults[] = {
    {"receive thread", Fault::ReceiveThread},
    {"frame thread", Fault::FrameThread},
    {"receiver worker thread", Fault::ReceiverWorker},
    {"session worker thread", Fault::SessionWorker},
    {"receiver watchdog timer", Fault::ReceiverWatchdogTimer},
    {"receiver reconnect timer", Fault::ReceiverReconnectTimer},
    {"session watchdog timer", Fault::SessionWatchdogTimer},
    {"session request timer", Fault::SessionRequestTimer},
    {"exception from the connect", Fault::ConnectThrows},
};

// Threads of a running client: the connection's receive thread and the frame thread, with timers
// the receiver's worker, and for a session its own worker.
constexpr int kReceiverThreads = 2;
constexpr int kReceiverWithTimersThreads = 3;
constexpr int kSessionThreads = 4;

void Arm(Fault fault)
{
    switch (fault) {
    case Fault::ReceiveThread:
        // A connect starts the connection's receive thread first, then the frame thread.
        fi::FailThread(0);
        break;
    case Fault::FrameThread:
        fi::FailThread(1);
        break;
    case Fault::ReceiverWorker:
        fi::FailThread(2);
        break;
    case Fault::SessionWorker:
        fi::FailThread(3);
        break;
    case Fault::ReceiverWatchdogTimer:
        fi::FailTimers(&CIPCameraReceive::WatchdogTimerProc);
        break;
    case Fault::ReceiverReconnectTimer:
        fi::FailTimers(&CIPCameraReceive::ReconnectTimerProc);
        break;
    case Fault::SessionWatchdogTimer:
        fi::FailTimers(&CIPCameraSession::WatchdogTimerProc);
        break;
    case Fault::SessionRequestTimer:
        fi::FailTimers(&CIPCameraSession::RequestTimerProc);
        break;
    case Fault::ConnectThrows:
        fi::ThrowFromConnect();
        break;
    }
}

// The armed fault was injected exactly once, into the call it was meant for.
void ExpectInjectedOnce(Fault fault)
{
    EXPECT_EQ(fi::Injected(), 1);
    if (fault == Fault::FrameThread) {
        EXPECT_EQ(fi::LastFailedThread(), &CIPCameraReceive::FrameThreadProc);
    }
    if (fault == Fault::ReceiverWorker || fault == Fault::SessionWorker) {
        EXPECT_EQ(fi::LastFailedThread(), &CReconnectWorker::ThreadProc);
    }
    if (fault == Fault::ReceiveThread) {
        EXPECT_NE(fi::LastFailedThread(), nullptr);
        EXPECT_NE(fi::LastFailedThread(), &CIPCameraReceive::FrameThreadProc);
        EXPECT_NE(fi::LastFailedThread(), &CReconnectWorker::ThreadProc);
    }
}

// Nothing of the client runs: no thread (but an idle session worker when told), no timer, and
// three seconds of clock time (thirty timer periods) bring no connection attempt and no picture.
void ExpectNothingRunning(ManualClock& clock, RecordingNotify& notify, int idleThreads = 0)
{
    EXPECT_EQ(fi::LiveThreads(), idleThreads);
    EXPECT_EQ(fi::LiveTimers(), 0u);
    const int connects = fi::ConnectCalls();
    const size_t parts = notify.Parts().size();
    for (int i = 0; i < 30; ++i)
        clock.Advance(100);
    EXPECT_TRUE(WaitForTimerDispatcherIdle(5000));
    EXPECT_EQ(fi::ConnectCalls(), connects);
    EXPECT_EQ(notify.Parts().size(), parts);
}

// After a fault-free start: the client's threads and timers run, pictures arrive, and Stop ends them.
template <typename Client>
void ExpectStreamsUntilStopped(Client& client, RecordingNotify& notify, size_t partsBefore, int threads, size_t timers)
{
    EXPECT_EQ(fi::LiveThreads(), threads);
    EXPECT_EQ(fi::LiveTimers(), timers);
    EXPECT_TRUE(notify.WaitForParts(partsBefore + 2, 5000));
    client.Stop();
    EXPECT_EQ(fi::LiveThreads(), 0);
    EXPECT_EQ(fi::LiveTimers(), 0u);
}

std::vector<std::string> Pictures(int count, int firstSeed)
{
    std::vector<std::string> pictures;
    for (int i = 0; i < count; ++i)
        pictures.push_back(TestJpeg(32, 24, 3, firstSeed + i));
    return pictures;
}

// Connection n streams two pictures of its own and then stays open.
Script Streaming(int n)
{
    std::string body;
    for (const std::string& picture : Pictures(2, 10 * n))
        body += Part("--frame", picture);
    return {{}, {Send(ResponseHeader("frame") + body), Stall()}};
}

int OpenDescriptors()
{
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

// Every test also checks that no socket or other descriptor outlives its client and camera.
class FailureTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        http_test::EnsureTimerDispatcher();
        fi::Disarm();
        ASSERT_EQ(fi::LiveThreads(), 0);
        ASSERT_EQ(fi::LiveTimers(), 0u);
        m_nDescriptors = OpenDescriptors();
    }
    void TearDown() override
    {
        fi::Disarm();
        EXPECT_EQ(OpenDescriptors(), m_nDescriptors);
    }

private:
    int m_nDescriptors = 0;
};

using HttpFailureInjection = FailureTest;
using HttpFailureReceive = FailureTest;
using HttpFailureSession = FailureTest;

// Without this the other tests prove nothing: the client's calls must reach the interposers.
TEST_F(HttpFailureInjection, TheClientsCallsReachTheInterposers)
{
    FakeCamera camera(Streaming);
    ManualClock clock;
    RecordingNotify notify;
    CIPCameraSession session(&notify);
    const int threads = fi::ThreadCalls();
    const int timers = fi::TimerCalls();
    const int connects = fi::ConnectCalls();
    ASSERT_EQ(session.Start(CameraRecord(camera.Port())), S_OK);
    EXPECT_EQ(fi::ThreadCalls() - threads, kSessionThreads);
    EXPECT_EQ(fi::TimerCalls() - timers, 4);
    EXPECT_EQ(fi::ConnectCalls() - connects, 1);
    EXPECT_EQ(fi::LiveThreads(), kSessionThreads);
    EXPECT_EQ(fi::LiveTimers(), 4u);
    EXPECT_TRUE(notify.WaitForParts(2, 5000));
    session.Stop();
    EXPECT_EQ(fi::LiveThreads(), 0);
    EXPECT_EQ(fi::LiveTimers(), 0u);
}

TEST_F(HttpFailureReceive, StartFailsAndAFaultlessStartWorks)
{
    for (const FaultCase& c : kReceiverFaults) {
        SCOPED_TRACE(c.name);
        FakeCamera camera(Streaming);
        ManualClock clock;
        RecordingNotify notify;
        CIPCameraSession host(&notify);
        HRESULT hr = E_FAIL;
        CIPCameraReceive receiver(CameraRecord(camera.Port()), &host, &hr);
        ASSERT_EQ(hr, S_OK);

        Arm(c.fault);
        EXPECT_EQ(receiver.Start(TRUE), FALSE);
        ExpectInjectedOnce(c.fault);
        EXPECT_EQ(receiver.IsConnected(), 0);
        ExpectNothingRunning(clock, notify);

        fi::Disarm();
        const size_t parts = notify.Parts().size();
        ASSERT_EQ(receiver.Start(TRUE), TRUE);
        ExpectStreamsUntilStopped(receiver, notify, parts, kReceiverWithTimersThreads, 2u);
    }
}

// A receiver started without timers (as for a probe) has no worker: a failed Reconnect leaves
// nothing running, and a later Start works.
TEST_F(HttpFailureReceive, ReconnectFailsAndLeavesNothingRunning)
{
    for (const FaultCase& c : kThreadAndConnectFaults) {
        SCOPED_TRACE(c.name);
        FakeCamera camera(Streaming);
        ManualClock clock;
        RecordingNotify notify;
        CIPCameraSession host(&notify);
        HRESULT hr = E_FAIL;
        CIPCameraReceive receiver(CameraRecord(camera.Port()), &host, &hr);
        ASSERT_EQ(hr, S_OK);
        ASSERT_EQ(receiver.Start(FALSE), TRUE);
        ASSERT_TRUE(notify.WaitForParts(2, 5000));

        Arm(c.fault);
        EXPECT_EQ(receiver.Reconnect(), FALSE);
        ExpectInjectedOnce(c.fault);
        EXPECT_EQ(receiver.IsConnected(), 0);
        EXPECT_EQ(receiver.GetStatistics().nReconnects, 1);
        ExpectNothingRunning(clock, notify);

        fi::Disarm();
        const size_t parts = notify.Parts().size();
        ASSERT_EQ(receiver.Start(FALSE), TRUE);
        ExpectStreamsUntilStopped(receiver, notify, parts, kReceiverThreads, 0u);
    }
}

TEST_F(HttpFailureSession, StartFailsAndAFaultlessStartWorks)
{
    for (const FaultCase& c : kSessionFaults) {
        SCOPED_TRACE(c.name);
        FakeCamera camera(Streaming);
        ManualClock clock;
        RecordingNotify notify;
        CIPCameraSession session(&notify);

        Arm(c.fault);
        EXPECT_EQ(session.Start(CameraRecord(camera.Port())), E_FAIL);
        ExpectInjectedOnce(c.fault);
        EXPECT_EQ(session.IsConnected(), 0);
        ExpectNothingRunning(clock, notify);

        fi::Disarm();
        const size_t parts = notify.Parts().size();
        ASSERT_EQ(session.Start(CameraRecord(camera.Port())), S_OK);
        ExpectStreamsUntilStopped(session, notify, parts, kSessionThreads, 4u);
    }
}

TEST_F(HttpFailureSession, ProbeFailsWithoutWritingAndAFaultlessProbeWorks)
{
    for (const FaultCase& c : kThreadAndConnectFaults) {
        SCOPED_TRACE(c.name);
        FakeCamera camera(Streaming);
        RecordingNotify notify;
        CIPCameraSession session(&notify);
        LONG seen = 7, width = 7, height = 7;

        Arm(c.fault);
        EXPECT_EQ(
            session.Probe(CameraRecord(camera.Port()), &seen, &width, &height, nullptr, nullptr, nullptr, nullptr),
            E_FAIL);
        ExpectInjectedOnce(c.fault);
        EXPECT_EQ(seen, 7);
        EXPECT_EQ(width, 7);
        EXPECT_EQ(fi::LiveThreads(), 0);
        EXPECT_EQ(fi::LiveTimers(), 0u);

        fi::Disarm();
        EXPECT_EQ(
            session.Probe(CameraRecord(camera.Port()), &seen, &width, &height, nullptr, nullptr, nullptr, nullptr),
            S_OK);
        EXPECT_EQ(seen, 1);
        EXPECT_EQ(width, 32);
        EXPECT_EQ(height, 24);
        EXPECT_EQ(fi::LiveThreads(), 0);
        EXPECT_TRUE(notify.Parts().empty());
    }
}

// A session whose Reconnect failed has given up: no receiver, no timer, only its idle worker.
TEST_F(HttpFailureSession, ReconnectFailsAndAFaultlessReconnectWorks)
{
    for (const FaultCase& c : kSessionFaults) {
        // A session's worker thread lives from its first start to its Stop: a reconnection never
        // starts one.
        if (c.fault == Fault::SessionWorker)
            continue;
        SCOPED_TRACE(c.name);
        FakeCamera camera(Streaming);
        ManualClock clock;
        RecordingNotify notify;
        CIPCameraSession session(&notify);
        ASSERT_EQ(session.Start(CameraRecord(camera.Port())), S_OK);
        ASSERT_TRUE(notify.WaitForParts(2, 5000));

        Arm(c.fault);
        EXPECT_EQ(session.Reconnect(), E_FAIL);
        ExpectInjectedOnce(c.fault);
        EXPECT_EQ(session.IsConnected(), 0);
        EXPECT_EQ(session.GetSessionReconnects(), 1);
        ExpectNothingRunning(clock, notify, 1);

        fi::Disarm();
        const size_t parts = notify.Parts().size();
        ASSERT_EQ(session.Reconnect(), S_OK);
        ExpectStreamsUntilStopped(session, notify, parts, kSessionThreads, 4u);
    }
}

// The receiver's own reconnection after a lost connection fails; the receiver tries again after
// its back-off, well within its time-out, without the session, and the stream goes on.
TEST_F(HttpFailureSession, AFailedInPlaceReconnectionIsRetriedAfterItsBackOff)
{
    for (const FaultCase& c : kThreadAndConnectFaults) {
        SCOPED_TRACE(c.name);
        FakeCamera camera([](int n) {
            Script script = Streaming(n);
            if (n == 0)
                script.steps.back() = Close();
            return script;
        });
        ManualClock clock;
        RecordingNotify notify;
        CIPCameraSession session(&notify);
        ASSERT_EQ(session.Start(CameraRecord(camera.Port())), S_OK);
        ASSERT_TRUE(notify.WaitForParts(2, 5000));

        Arm(c.fault);
        EXPECT_TRUE(clock.AdvanceUntil([&] { return notify.Parts().size() >= 4; }, 1000));
        ExpectInjectedOnce(c.fault);
        fi::Disarm();
        EXPECT_EQ(session.GetSessionReconnects(), 0);
        EXPECT_EQ(session.GetStatistics().nReconnects, 2);
        EXPECT_EQ(fi::LiveThreads(), kSessionThreads);
        EXPECT_EQ(fi::LiveTimers(), 4u);
        session.Stop();
        EXPECT_EQ(fi::LiveThreads(), 0);
        EXPECT_EQ(fi::LiveTimers(), 0u);
        EXPECT_TRUE(http_test::SameParts(notify.Parts(), {Pictures(2, 0)[0], Pictures(2, 0)[1],
                                                          Pictures(2, c.fault == Fault::ConnectThrows ? 10 : 20)[0],
                                                          Pictures(2, c.fault == Fault::ConnectThrows ? 10 : 20)[1]}));
    }
}

} // namespace
