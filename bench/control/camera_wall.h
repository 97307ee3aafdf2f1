#pragma once
// control_bench camera SECONDS --controls N: a page with a wall of cameras. N controls in one
// process, each in its own offscreen window, painted by one host thread's message loop, against N
// built-in cameras (1920x1080 at 30 pictures a second) on their own ports.

#include <cstdint>

namespace control_bench {

struct WallOptions {
    int32_t controls = 0;
    int32_t seconds = 0;
    int32_t width = 640;
    int32_t height = 360;
    bool crop = false;
};

// Prints per-control presented pictures a second (minimum and median), the CPU per presented
// picture, the delay from hand-over to paint (median, 99th percentile), the host thread's time in
// paints and the worst gap of a 100 ms timer of another owner on the host thread. The exit status:
// 1 when a control did not start or the least presented rate is below 0.9 of the median.
int RunCameraWall(const WallOptions& options);

} // namespace control_bench
