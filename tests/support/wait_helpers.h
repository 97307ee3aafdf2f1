/*
 * Bounded waits for tests: PollUntil checks a predicate every millisecond until it holds or a
 * steady-clock deadline passes, and MillisecondsSince measures time elapsed since a start point.
 */
#pragma once
// Bounded polling for tests: every wait ends by a deadline.

#include <chrono>
#include <cstdint>
#include <thread>

template <typename Predicate>
bool PollUntil(Predicate predicate, std::chrono::milliseconds limit = std::chrono::seconds(5))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!predicate()) {
        // The predicate is checked first, so it runs at least once even with a zero limit.
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

inline int64_t MillisecondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}
