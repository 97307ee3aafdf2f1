#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "http_client/ip_camera_session.h"
#include "tests/http_client/http_test_support.h"
#include "tests/support/fake_camera.h"
#include "tests/support/test_jpeg.h"
#include "tests/support/wait_helpers.h"

namespace {

using namespace fake_camera;
using http_test::CameraRecord;
using http_test::ManualClock;
using http_test::RecordingNotify;

// Catches a stop or reconnection that waits for the blocked hand-over instead of leaving it behind
// after its grace; loose enough for a loaded machine under ThreadSanitizer.
constexpr auto kDeadline = std::chrono::milliseconds(5000);

Script EndlessStream(const std::string& picture)
{
    Script script{{}, {Send(ResponseHeader("frame"))}};
    for (int i = 0; i < 500; ++i) {
        script.steps.push_back(Send(Part("--frame", picture)));
        script.steps.push_back(Delay(5));
    }
    return script;
}

// The owner stops or reconnects the session while holding the lock that its notification takes
// for every picture (as the control does with its frame lock), and a hand-over is blocked on it.
TEST(HttpDeadlock, StopOrReconnectWhileTheNotificationWaitsForTheCallersLock)
{
    enum class Action { Stop, Reconnect };
    for (Action action : {Action::Stop, Action::Reconnect}) {
        SCOPED_TRACE(action == Action::Stop ? "stop" : "reconnect");
        http_test::EnsureTimerDispatcher();
        const int threadsBefore = http_test::ThreadCount();
        const std::string picture = TestJpeg(32, 32, 3, 1);
        FakeCamera camera([&](int) { return EndlessStream(picture); });
        const int threadsWithCamera = http_test::ThreadCount();
        RecordingNotify notify;
        std::mutex frameLock;
        std::atomic<int> entered{0};
        notify.SetHook([&] {
            entered.fetch_add(1);
            std::lock_guard<std::mutex> lock(frameLock);
        });
        auto session = std::make_unique<CIPCameraSession>(&notify);
        ASSERT_EQ(session->Start(CameraRecord(camera.Port())), S_OK);
        ASSERT_TRUE(notify.WaitForParts(1, 5000));
        {
            std::unique_lock<std::mutex> lock(frameLock);
            const int before = entered.load();
            PollUntil([&] { return entered.load() != before; }, std::chrono::seconds(5));
            ASSERT_GT(entered.load(), before) << "no hand-over reached the lock";

            const auto started = std::chrono::steady_clock::now();
            if (action == Action::Stop) {
                session->Stop();
                session.reset();
            } else {
                EXPECT_EQ(session->Reconnect(), S_OK);
            }
            EXPECT_LT(std::chrono::steady_clock::now() - started, kDeadline);
            if (action == Action::Reconnect) {
                // The new receiver's hand-overs wait for the one left behind: none enters meanwhile.
                const int handedOver = entered.load();
                const auto quietUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
                while (entered.load() == handedOver && std::chrono::steady_clock::now() < quietUntil)
                    std::this_thread::yield();
                EXPECT_EQ(entered.load(), handedOver);
            }
        }
        if (action == Action::Reconnect) {
            // The new receiver streams again once the lock is free.
            const size_t parts = notify.Parts().size();
            EXPECT_TRUE(notify.WaitForParts(parts + 2, 5000));
            const auto started = std::chrono::steady_clock::now();
            session->Stop();
            session.reset();
            EXPECT_LT(std::chrono::steady_clock::now() - started, kDeadline);
        }
        // The hand-over that waited finishes on its own, and its thread ends.
        EXPECT_TRUE(notify.WaitForCallsToEnd(3000));
        EXPECT_EQ(notify.MostCallsAtOnce(), 1);
        EXPECT_TRUE(http_test::WaitForThreadCount(threadsWithCamera, 3000));
        EXPECT_GE(threadsWithCamera, threadsBefore);
    }
}

// The session's own reconnections (the receiver's in-place ones, and the session's after a
// refused receiver) race the owner's Stop and destruction.
TEST(HttpDeadlock, OwnReconnectionRacesStop)
{
    ManualClock clock;
    const std::string picture = TestJpeg(16, 16, 3, 2);
    FakeCamera camera([&](int n) {
        if (n % 3 == 2)
            return Script{{}, {Send(ResponseHeader("frame") + Part("--frame", picture)), Reset()}};
        return Script{{}, {Send(ResponseHeader("frame") + Part("--frame", picture)), Close()}};
    });
    std::atomic<bool> running{true};
    std::thread ticker([&] {
        while (running.load()) {
            clock.Advance(100);
            std::this_thread::yield();
        }
    });
    std::mt19937 random(7);
    for (int round = 0; round < 12; ++round) {
        RecordingNotify notify;
        auto session = std::make_unique<CIPCameraSession>(&notify);
        if (round % 4 == 3)
            camera.StopListening();
        session->Start(CameraRecord(camera.Port()));
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(random() % 150);
        while (std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        if (round % 4 == 3) {
            ASSERT_TRUE(camera.ResumeListening());
        }
        const auto started = std::chrono::steady_clock::now();
        session->Stop();
        session.reset();
        EXPECT_LT(std::chrono::steady_clock::now() - started, kDeadline) << "round " << round;
    }
    running.store(false);
    ticker.join();
    EXPECT_GT(camera.Connections(), 12);
}

} // namespace
