#pragma once
// What both runs of control_bench share: the control with its hand-overs, renders and paints
// timed, the message pump of the host thread and the statistics.

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include "bench/support/cpu_time.h"
#include "control/camera_control.h"
#include "platform/window/message_queue.h"

namespace control_bench {

using Clock = std::chrono::steady_clock;

inline constexpr UINT kStopMessage = WM_USER + 1;

// When the picture that the current stream thread is working on was handed over.
inline thread_local Clock::time_point t_handedOver;

// The control with its hand-overs, renders and paints timed, and a few of its JPEG pictures kept.
class BenchControl : public VormelMP4IPCameraControl {
public:
    static constexpr size_t kKeptPictures = 32;

    int32_t OnFrameReceived(const BYTE* pData, int32_t nSize, int32_t nKind) override
    {
        t_handedOver = Clock::now();
        {
            std::lock_guard lock(m_mutex);
            ++m_nHandedOver;
            if (nKind == 1 && m_kept.size() < m_nPicturesToKeep)
                m_kept.emplace_back(pData, pData + nSize);
        }
        return VormelMP4IPCameraControl::OnFrameReceived(pData, nSize, nKind);
    }

    HRESULT OnDraw(const CONTROL_DRAWINFO& di) override
    {
        const auto start = Clock::now();
        const double cpuStart = ThreadCpuSeconds();
        const HRESULT hr = VormelMP4IPCameraControl::OnDraw(di);
        const double cpu = ThreadCpuSeconds() - cpuStart;
        const auto end = Clock::now();
        std::lock_guard lock(m_mutex);
        ++m_nPaints;
        m_paintSeconds += std::chrono::duration<double>(end - start).count();
        m_paintCpuSeconds += cpu;
        if (m_nRendered > m_nPainted) {
            m_nPainted = m_nRendered;
            ++m_nPresented;
            m_latencies.push_back(std::chrono::duration<double, std::milli>(end - m_lastHandedOver).count());
        }
        return hr;
    }

    void Reset()
    {
        std::lock_guard lock(m_mutex);
        m_nHandedOver = m_nPresented = m_nPaints = 0;
        m_paintSeconds = m_paintCpuSeconds = 0.0;
        m_nRenderedAtReset = m_nRendered;
        m_latencies.clear();
    }
    // Under m_mutex.
    uint64_t RenderedSinceReset() const { return m_nRendered - m_nRenderedAtReset; }

    std::mutex m_mutex;
    // HTTP pictures, or RTSP units taken for decoding.
    uint64_t m_nHandedOver = 0;
    uint64_t m_nPresented = 0;
    uint64_t m_nPaints = 0;
    // Time of the host thread in this control's paints, on the clock and on the CPU.
    double m_paintSeconds = 0.0;
    double m_paintCpuSeconds = 0.0;
    std::vector<double> m_latencies;
    std::vector<std::vector<BYTE>> m_kept;
    // How many of the first JPEG pictures to keep in m_kept; set before the stream starts.
    size_t m_nPicturesToKeep = kKeptPictures;

protected:
    void OnBeforeFrameLock(FrameLockSite site) override
    {
        if (site != FrameLockSite::RtspUnit)
            return;
        t_handedOver = Clock::now();
        std::lock_guard lock(m_mutex);
        ++m_nHandedOver;
    }

    void OnPictureRendered() override
    {
        std::lock_guard lock(m_mutex);
        ++m_nRendered;
        m_lastHandedOver = t_handedOver;
    }

private:
    uint64_t m_nRendered = 0;
    uint64_t m_nRenderedAtReset = 0;
    uint64_t m_nPainted = 0;
    Clock::time_point m_lastHandedOver;
};

// Dispatches the thread's messages (painting among them) for the given time; kStopMessage posted to
// hStop ends it. onMessage(msg) sees every message first and dispatches it unless it returns true.
template <class OnMessage>
void Pump(HWND hStop, std::chrono::milliseconds duration, OnMessage&& onMessage)
{
    std::thread timer([hStop, duration] {
        std::this_thread::sleep_for(duration);
        PostMessageW(hStop, kStopMessage, 0, 0);
    });
    MSG msg{};
    while (GetMessageW(&msg, nullptr, 0, 0) > 0 && !(msg.message == kStopMessage && msg.hwnd == hStop))
        if (!onMessage(msg))
            DispatchMessageW(&msg);
    timer.join();
}

inline void Pump(HWND hStop, std::chrono::milliseconds duration)
{
    Pump(hStop, duration, [](const MSG&) { return false; });
}

inline double Percentile(std::vector<double> values, double share)
{
    if (values.empty())
        return 0.0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, static_cast<size_t>(share * static_cast<double>(values.size())))];
}

inline double Median(std::vector<double> values) { return Percentile(std::move(values), 0.5); }

} // namespace control_bench
