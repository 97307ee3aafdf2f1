#pragma once
// Seconds per call of fn: the best of repeated runs over about half a second (at least minRuns
// runs); a negative value as soon as a run reports failure (fn returns false).

#include <algorithm>
#include <chrono>

template <typename Fn>
double TimeBest(int minRuns, Fn&& fn)
{
    using Clock = std::chrono::steady_clock;
    double best = 1e30;
    const auto start = Clock::now();
    for (int run = 0; run < minRuns || Clock::now() - start < std::chrono::milliseconds(500); ++run) {
        const auto t0 = Clock::now();
        if (!fn()) {
            return -1.0;
        }
        best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
    }
    return best;
}
