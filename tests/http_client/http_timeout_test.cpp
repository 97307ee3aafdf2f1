#include <gtest/gtest.h>

#include <cstdint>

#include "http_client/connect_timeout.h"

namespace {

// Time-outs outside 1 to 2,147,483 s are taken as the nearest of the two, so that no product
// wraps (2,147,484 s once made a 704 ms watchdog) and no negative value waits for weeks.
TEST(HttpTimeout, SecondsAreClampedBeforeTheyAreMultiplied)
{
    struct Case {
        LONG nSeconds;
        DWORD dwFactor;
        DWORD dwExpected;
    };
    const Case cases[] = {
        {20, 1000, 20000},
        {20, 2000, 40000},
        {1, 1000, 1000},
        {0, 1000, 1000},
        {-5, 2000, 2000},
        {INT32_MIN, 1000, 1000},
        {2147483, 1000, 2147483000u},
        {2147483, 2000, 4294966000u},
        {2147484, 2000, 4294966000u},
        {INT32_MAX, 1000, 2147483000u},
        // A factor whose product passes 32 bits saturates instead of wrapping.
        {2147483, 4000, UINT32_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.nSeconds) + " s times " + std::to_string(c.dwFactor));
        EXPECT_EQ(TimeoutMilliseconds(c.nSeconds, c.dwFactor), c.dwExpected);
    }
}

} // namespace
