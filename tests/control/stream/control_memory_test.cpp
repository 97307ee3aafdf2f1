// The stream control when memory runs short: an RTSP connect whose frame FIFO cannot be had fails
// with E_OUTOFMEMORY and leaves the control stopped, instead of reporting a stream that never comes.
// This program replaces the array allocation functions so that a test can refuse one size.

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

#include "control/rtsp_stream.h"
#include "tests/control/stream/stream_test_support.h"
#include "tests/support/fake_rtsp_server.h"

namespace {

// Array allocations of this many bytes fail on the thread that set it; 0 refuses none.
thread_local size_t t_nRefusedSize = 0;

void* AllocateArray(size_t nSize) noexcept
{
    if (nSize != 0 && nSize == t_nRefusedSize)
        return nullptr;
    return std::malloc(nSize != 0 ? nSize : 1);
}

} // namespace

void* operator new[](size_t nSize)
{
    if (void* p = AllocateArray(nSize))
        return p;
    throw std::bad_alloc();
}
void* operator new[](size_t nSize, const std::nothrow_t&) noexcept { return AllocateArray(nSize); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

using namespace stream_test;

TEST(ControlMemory, AnRtspConnectWithoutItsFrameFifoFailsAndLeavesTheControlStopped)
{
    fake_rtsp::FakeRtspServer server;
    ShownControl control;
    const std::u16string address = ToUtf16(server.Url("/live"));

    t_nRefusedSize = kRtspFifoSize;
    EXPECT_EQ(control.PutUrl(address), E_OUTOFMEMORY);
    t_nRefusedSize = 0;
    EXPECT_EQ(control.State(), VormelMP4IPCameraControl::kStreamIdle);
    EXPECT_EQ(control.Url(), u"") << "a failed connect keeps the earlier address";
    EXPECT_TRUE(server.Requests().empty()) << "no session was started";

    // Memory back: the same address connects.
    ASSERT_EQ(control.PutUrl(address), S_OK);
    EXPECT_EQ(control.State(), VormelMP4IPCameraControl::kStreamRtsp);
    EXPECT_EQ(control.Url(), address);
    EXPECT_TRUE(server.WaitForRequests(1, 20000));
}

} // namespace
