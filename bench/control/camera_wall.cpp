/*
 * Benchmarks many controls painted by one host thread. RunCameraWall starts a child process with
 * one built-in camera per control and creates an in-place host per port, pointing its control at
 * that camera. It then pumps for a warm-up and for the measured seconds. Measure resets each
 * control's counters, has PageTimer post ticks to the page window and records the worst gap
 * between them. It then sums each control's counters, read under that control's mutex, into
 * WallResults for Print. Teardown clears every URL, destroys the hosts and the page window, and
 * stops the camera process last.
 */
#include "bench/control/camera_wall.h"

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bench/control/bench_camera.h"
#include "bench/control/bench_control.h"
#include "bench/support/cpu_time.h"
#include "bench/support/in_place_host.h"
#include "platform/win32/text_conversion.h"

namespace control_bench {

namespace {

using Host = InPlaceHost<BenchControl>;

// The slowest control must present at least this share of the median rate; with a median of 30
// pictures/s, a minimum below 27 fails the run.
constexpr double kLeastFairShare = 0.9;
constexpr auto kTickPeriod = std::chrono::milliseconds(100);
// Pumped before measuring, so connections and first pictures are set up outside the measured time.
constexpr auto kWarmUp = std::chrono::seconds(2);

// A window of the host thread that belongs to no control, as the page's own: the stop and the
// ticks of its timer go to it.
HWND CreatePageWindow()
{
    WNDCLASSW wc{};
    // DefWindowProcW gives the window no behaviour of its own; it only serves as the target of
    // posted messages.
    wc.lpfnWndProc = &DefWindowProcW;
    wc.lpszClassName = u"BenchPage";
    RegisterClassW(&wc);
    return CreateWindowExW(0, u"BenchPage", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
}

// The page's 100 ms timer: WM_TIMER posted to its window on a steady schedule while it lives.
class PageTimer {
public:
    explicit PageTimer(HWND hWnd)
        : m_thread([this, hWnd] {
              const auto start = Clock::now();
              for (int64_t i = 1; !m_bStop.load(); ++i) {
                  // Ticks are due at start + i * 100 ms, so a late post does not delay later ones;
                  // the stop flag is only seen after a sleep, so the destructor may wait up to one
                  // period.
                  std::this_thread::sleep_until(start + i * kTickPeriod);
                  PostMessageW(hWnd, WM_TIMER, 1, 0);
              }
          })
    {
    }
    ~PageTimer()
    {
        m_bStop = true;
        m_thread.join();
    }
    PageTimer(const PageTimer&) = delete;
    PageTimer& operator=(const PageTimer&) = delete;

private:
    std::atomic<bool> m_bStop{false};
    std::thread m_thread;
};

struct WallResults {
    // One entry per control in host order; the other fields are totals or averages over all
    // controls.
    std::vector<double> presentedPerSecond;
    std::vector<double> renderedPerSecond;
    double cpuPerPicture = 0.0;
    double cores = 0.0;
    double latencyMedian = 0.0;
    double latency99 = 0.0;
    double paintsPerSecond = 0.0;
    double paintMilliseconds = 0.0;
    double paintCpuMilliseconds = 0.0;
    double paintShare = 0.0;
    // Longest time in milliseconds between handling two page ticks; about 100 while the host
    // thread keeps up.
    double worstTimerGap = 0.0;
};

WallResults Measure(const std::vector<std::unique_ptr<Host>>& hosts, HWND hPage, int32_t seconds)
{
    // Resets the counters so only pictures presented in this run are counted.
    for (const auto& pHost : hosts)
        pHost->Control()->Reset();
    double worstGap = 0.0;
    // A default time point marks that no tick has been seen yet, so the first tick only sets the
    // baseline.
    Clock::time_point lastTick;
    const double cpuStart = CpuSeconds();
    const auto start = Clock::now();
    {
        // Scoped so the timer thread is joined before the wall time is taken.
        PageTimer timer(hPage);
        Pump(hPage, std::chrono::seconds(seconds), [&](const MSG& msg) {
            if (msg.hwnd != hPage || msg.message != WM_TIMER)
                return false;
            const auto now = Clock::now();
            if (lastTick != Clock::time_point{})
                worstGap = std::max(worstGap, std::chrono::duration<double, std::milli>(now - lastTick).count());
            lastTick = now;
            // Page ticks are consumed here instead of being dispatched; every other message is
            // dispatched.
            return true;
        });
    }
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    const double cpu = CpuSeconds() - cpuStart;
    WallResults results;
    std::vector<double> latencies;
    uint64_t presented = 0;
    uint64_t paints = 0;
    double paintSeconds = 0.0;
    double paintCpuSeconds = 0.0;
    for (const auto& pHost : hosts) {
        BenchControl& control = *pHost->Control();
        std::lock_guard lock(control.m_mutex);
        results.presentedPerSecond.push_back(static_cast<double>(control.m_nPresented) / wall);
        results.renderedPerSecond.push_back(static_cast<double>(control.RenderedSinceReset()) / wall);
        latencies.insert(latencies.end(), control.m_latencies.begin(), control.m_latencies.end());
        presented += control.m_nPresented;
        paints += control.m_nPaints;
        paintSeconds += control.m_paintSeconds;
        paintCpuSeconds += control.m_paintCpuSeconds;
    }
    // CPU seconds over the run are shared out over the presented pictures of all controls; 3 s for
    // 1800 pictures gives about 1.7 ms each.
    results.cpuPerPicture = presented > 0 ? cpu / static_cast<double>(presented) : 0.0;
    // 3 CPU seconds over a 2 s run is 1.5 cores.
    results.cores = cpu / wall;
    results.latencyMedian = Percentile(latencies, 0.5);
    results.latency99 = Percentile(latencies, 0.99);
    results.paintsPerSecond = static_cast<double>(paints) / wall;
    results.paintMilliseconds = paints > 0 ? paintSeconds * 1e3 / static_cast<double>(paints) : 0.0;
    results.paintCpuMilliseconds = paints > 0 ? paintCpuSeconds * 1e3 / static_cast<double>(paints) : 0.0;
    // Share of the run's wall time that the host thread spent inside paints, summed over the
    // controls.
    results.paintShare = paintSeconds / wall;
    results.worstTimerGap = worstGap;
    return results;
}

void Print(const WallResults& r, const WallOptions& options)
{
    // The printed camera format is the CameraOptions default, which RunCameraWall leaves
    // unchanged.
    std::printf("wall of %d controls, windows %dx%d, %s, cameras 1920x1080 at 30/s\n", options.controls, options.width,
                options.height, options.crop ? "cropped" : "scaled");
    // A percentile of 0 picks the smallest value, the slowest control.
    std::printf("presented      %8.2f min, %.2f median pictures/s per control\n", Percentile(r.presentedPerSecond, 0.0),
                Median(r.presentedPerSecond));
    std::printf("rendered       %8.2f min, %.2f median pictures/s per control\n", Percentile(r.renderedPerSecond, 0.0),
                Median(r.renderedPerSecond));
    std::printf("CPU            %8.3f ms per presented picture (%.2f cores)\n", r.cpuPerPicture * 1e3, r.cores);
    std::printf("hand-over to paint %6.2f ms median, %.2f ms 99th percentile\n", r.latencyMedian, r.latency99);
    std::printf("host paints    %8.2f paints/s, %.3f ms each (%.3f ms on the CPU), %.1f %% of the host thread\n",
                r.paintsPerSecond, r.paintMilliseconds, r.paintCpuMilliseconds, r.paintShare * 100.0);
    std::printf("page timer     %8.2f ms worst gap of its 100 ms ticks\n", r.worstTimerGap);
}

} // namespace

int RunCameraWall(const WallOptions& options)
{
    bench_camera::CameraOptions cameraOptions;
    // One camera per control, all with the default size and rate.
    cameraOptions.cameras = options.controls;
    pid_t camera = -1;
    const std::vector<uint16_t> ports = bench_camera::StartCameraProcess(cameraOptions, camera);
    if (ports.empty()) {
        std::fprintf(stderr, "control_bench: the built-in cameras did not start\n");
        // Called even on failure, because a child may have been forked before its ports failed to
        // arrive.
        bench_camera::StopCameraProcess(camera);
        return 1;
    }
    int status = 0;
    {
        const HWND hPage = CreatePageWindow();
        std::vector<std::unique_ptr<Host>> hosts;
        for (const uint16_t port : ports) {
            hosts.push_back(std::make_unique<Host>(options.width, options.height));
            BenchControl* pControl = hosts.back()->Control();
            if (pControl != nullptr)
                pControl->m_nPicturesToKeep = 0;
            const CBstr url(AnsiToWide("http://127.0.0.1:" + std::to_string(port) + "/video"));
            if (pControl == nullptr ||
                pControl->put_EnableResize(options.crop ? VARIANT_FALSE : VARIANT_TRUE) != S_OK ||
                pControl->put_URL(url.Get()) != S_OK) {
                // hosts.size() is the one-based number of the control that failed.
                std::fprintf(stderr, "control_bench: control %zu could not be shown\n", hosts.size());
                status = 1;
                // Stops at the first failure; the hosts made so far are still torn down below.
                break;
            }
        }
        if (status == 0) {
            Pump(hPage, kWarmUp);
            const WallResults results = Measure(hosts, hPage, options.seconds);
            Print(results, options);
            // Fails the run when the slowest control presents less than 0.9 of the median rate.
            if (Percentile(results.presentedPerSecond, 0.0) < kLeastFairShare * Median(results.presentedPerSecond))
                status = 1;
        }
        // Each URL is cleared before the hosts are destroyed and before the camera process is
        // killed.
        for (const auto& pHost : hosts)
            if (pHost->Control() != nullptr)
                pHost->Control()->put_URL(nullptr);
        hosts.clear();
        DestroyWindow(hPage);
    }
    bench_camera::StopCameraProcess(camera);
    return status;
}

} // namespace control_bench
