#pragma once
// Helpers of the HTTP client's tests: a recording notification, the connection record of a
// loopback camera, the manual clock and a thread count.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "http_client/ip_camera_connect_params.h"
#include "http_client/ip_camera_receive_notify.h"
#include "platform/win32/multimedia_timer.h"
#include "platform/win32/strsafe.h"
#include "tests/support/wait_helpers.h"

namespace http_test {

class RecordingNotify : public CIPCameraReceiveNotify {
public:
    void OnError(DWORD) override {}

    int32_t OnFrameReceived(const BYTE* pData, int32_t nSize, int32_t nKind) override
    {
        m_nEntered.fetch_add(1);
        const int inside = m_nInside.fetch_add(1) + 1;
        int most = m_nMostInside.load();
        while (inside > most && !m_nMostInside.compare_exchange_weak(most, inside)) {}
        Record(pData, nSize, nKind);
        m_nInside.fetch_sub(1);
        // The last touch of this object: a waiter may free it once the count matches.
        m_nFinished.fetch_add(1);
        return 0;
    }

    // The largest number of calls that were inside OnFrameReceived at the same time.
    int MostCallsAtOnce() const { return m_nMostInside.load(); }

    // Waits until every call that entered OnFrameReceived has left it.
    bool WaitForCallsToEnd(int timeoutMilliseconds)
    {
        return PollUntil([this] { return m_nFinished.load() == m_nEntered.load(); },
                         std::chrono::milliseconds(timeoutMilliseconds));
    }

private:
    void Record(const BYTE* pData, int32_t nSize, int32_t nKind)
    {
        std::function<void()> hook;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            hook = m_hook;
        }
        if (hook)
            hook();
        std::lock_guard<std::mutex> lock(m_mutex);
        m_parts.emplace_back(reinterpret_cast<const char*>(pData), static_cast<size_t>(nSize));
        m_kinds.push_back(nKind);
        m_changed.notify_all();
    }

public:
    // Runs inside every OnFrameReceived before the part is recorded.
    void SetHook(std::function<void()> hook)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_hook = std::move(hook);
    }

    bool WaitForParts(size_t n, int timeoutMilliseconds)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMilliseconds),
                                  [&] { return m_parts.size() >= n; });
    }

    std::vector<std::string> Parts()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_parts;
    }

    std::vector<int32_t> Kinds()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_kinds;
    }

private:
    std::atomic<int> m_nEntered{0};
    std::atomic<int> m_nFinished{0};
    std::atomic<int> m_nInside{0};
    std::atomic<int> m_nMostInside{0};
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::function<void()> m_hook;
    std::vector<std::string> m_parts;
    std::vector<int32_t> m_kinds;
};

// Compares received parts with the expected ones; a mismatch is described by sizes and the first
// differing offset, never by the bytes themselves.
inline ::testing::AssertionResult SameParts(const std::vector<std::string>& actual,
                                            const std::vector<std::string>& expected)
{
    if (actual.size() != expected.size())
        return ::testing::AssertionFailure() << actual.size() << " parts, expected " << expected.size();
    for (size_t i = 0; i < actual.size(); ++i) {
        if (actual[i] == expected[i])
            continue;
        size_t at = 0;
        while (at < actual[i].size() && at < expected[i].size() && actual[i][at] == expected[i][at])
            ++at;
        return ::testing::AssertionFailure() << "part " << i << ": " << actual[i].size() << " bytes, expected "
                                             << expected[i].size() << ", first difference at " << at;
    }
    return ::testing::AssertionSuccess();
}

inline IPCameraConnectParams CameraRecord(uint16_t port, std::u16string_view path = u"/video",
                                          std::u16string_view query = u"", std::u16string_view authorization = u"")
{
    IPCameraConnectParams params{};
    StringCchCopyW(params.szURL, u"127.0.0.1/video");
    StringCchCopyW(params.szHost, u"127.0.0.1");
    StringCchCopyW(params.szIPAddress, u"127.0.0.1");
    StringCchCopyW(params.szPath, path);
    StringCchCopyW(params.szQuery, query);
    StringCchCopyW(params.szAuthorization, authorization);
    params.nPort = port;
    params.nTimeout = 1;
    return params;
}

// The manual clock for the lifetime of a test: timers fire only when the test advances it.
class ManualClock {
public:
    explicit ManualClock(DWORD dwStart = 1000000) { InstallManualClock(dwStart); }
    ~ManualClock() { RestoreSystemClock(); }
    ManualClock(const ManualClock&) = delete;
    ManualClock& operator=(const ManualClock&) = delete;

    void Advance(DWORD dwMilliseconds)
    {
        AdvanceManualClock(dwMilliseconds);
        WaitForTimerDispatcherIdle(10000);
        m_dwAdvanced += dwMilliseconds;
    }

    // Advances in 100 ms ticks until done() holds or maxMilliseconds of clock time have passed;
    // after each tick, waits up to settleMilliseconds of real time for done().
    bool AdvanceUntil(const std::function<bool()>& done, DWORD dwMaxMilliseconds, int settleMilliseconds = 50)
    {
        for (DWORD dwTotal = 0; dwTotal < dwMaxMilliseconds; dwTotal += 100) {
            if (done())
                return true;
            Advance(100);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(settleMilliseconds);
            while (!done() && std::chrono::steady_clock::now() < deadline)
                std::this_thread::yield();
        }
        return done();
    }

    DWORD Advanced() const { return m_dwAdvanced; }

private:
    DWORD m_dwAdvanced = 0;
};

// The timer dispatcher is a process-wide thread started by the first timer: start it before
// threads are counted.
inline void EnsureTimerDispatcher()
{
    timeKillEvent(timeSetEvent(
        1000, 100, [](UINT, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) {}, 0, TIME_ONESHOT));
}

inline int ThreadCount()
{
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

inline bool WaitForThreadCount(int expected, int timeoutMilliseconds)
{
    return PollUntil([expected] { return ThreadCount() <= expected; }, std::chrono::milliseconds(timeoutMilliseconds));
}

} // namespace http_test
