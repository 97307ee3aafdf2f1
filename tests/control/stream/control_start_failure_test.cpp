// The stream control when what a stream needs cannot be had: an RTSP start without its frame FIFO,
// its check's timer, its decode thread or its session's thread fails with E_OUTOFMEMORY and leaves
// nothing running, instead of reporting a stream that never comes; the watchdog's reconnect that
// fails so is tried again at its next back-off step. This program replaces the array allocation
// functions, _beginthreadex and timeSetEvent, so that a test can refuse one size, or the thread or
// timer of one routine.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "control/rtsp_stream.h"
#include "platform/win32/multimedia_timer.h"
#include "platform/win32/synchronization.h"
#include "tests/control/stream/rtsp_test_media.h"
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

// The next g_nRefusals threads of g_pRefusedThread, and timers of g_pRefusedTimer, are refused on
// any thread.
std::atomic<THREAD_START_ROUTINE> g_pRefusedThread{nullptr};
std::atomic<LPTIMECALLBACK> g_pRefusedTimer{nullptr};
std::atomic<int> g_nRefusals{0};

bool TakeRefusal()
{
    int nLeft = g_nRefusals.load();
    while (nLeft > 0 && !g_nRefusals.compare_exchange_weak(nLeft, nLeft - 1)) {}
    return nLeft > 0;
}

// The platform's own function of that (mangled) name.
template <class Function>
Function PlatformFunction(const char* pName)
{
    auto* const pFunction = reinterpret_cast<Function>(dlsym(RTLD_NEXT, pName));
    if (pFunction == nullptr)
        std::abort();
    return pFunction;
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

uintptr_t _beginthreadex(void* pSecurity, UINT nStackSize, THREAD_START_ROUTINE pStartAddress, void* pArgList,
                         UINT nInitFlag, UINT* pThreadId)
{
    static const auto pPlatform = PlatformFunction<decltype(&_beginthreadex)>("_Z14_beginthreadexPvjPFjS_ES_jPj");
    if (pStartAddress == g_pRefusedThread.load() && TakeRefusal())
        return 0;
    return pPlatform(pSecurity, nStackSize, pStartAddress, pArgList, nInitFlag, pThreadId);
}

MMRESULT timeSetEvent(UINT uDelay, UINT uResolution, LPTIMECALLBACK lpTimeProc, DWORD_PTR dwUser, UINT fuEvent)
{
    static const auto pPlatform = PlatformFunction<decltype(&timeSetEvent)>("_Z12timeSetEventjjPFvjjmmmEmj");
    if (lpTimeProc == g_pRefusedTimer.load() && TakeRefusal())
        return 0;
    return pPlatform(uDelay, uResolution, lpTimeProc, dwUser, fuEvent);
}

namespace {

using namespace stream_test;
using namespace std::chrono_literals;
using fake_rtsp::FakeRtspServer;

bool IsThread(uintptr_t hThread)
{
    return hThread != 0 && hThread != reinterpret_cast<uintptr_t>(INVALID_HANDLE_VALUE);
}

// Nothing of an RTSP stream runs: no check, no decode thread, no session thread, no watchdog, the
// FIFO closed.
void ExpectNothingRunning(StreamControl& control)
{
    EXPECT_FALSE(control.CheckArmed());
    EXPECT_FALSE(control.RtspWatchdogArmed());
    EXPECT_FALSE(IsThread(reinterpret_cast<uintptr_t>(control.m_hDecodeThread)));
    EXPECT_EQ(control.m_bDecodeRunning.load(), 0);
    EXPECT_FALSE(IsThread(control.m_rtspConnection.m_hThread));
    EXPECT_EQ(control.m_frameFifo.GetFreeSize(), 0) << "the FIFO is closed";
}

TEST(ControlMemory, AnRtspConnectWithoutItsFrameFifoFailsAndLeavesTheControlStopped)
{
    FakeRtspServer server;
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

// A thread or timer an RTSP start needs.
struct Refusal {
    const char* name;
    THREAD_START_ROUTINE pThread;
    LPTIMECALLBACK pTimer;
};

void PrintTo(const Refusal& refusal, std::ostream* os) { *os << refusal.name; }

const Refusal kRefusals[] = {
    {"the decode thread", &VormelMP4IPCameraControl::DecodeThreadProc, nullptr},
    {"the session thread", &CRTSPClientConnection::SessionThreadProc, nullptr},
    {"the check timer", nullptr, &VormelMP4IPCameraControl::RtspFallbackTimerProc},
};

class RtspStartRefused : public ::testing::TestWithParam<Refusal> {
protected:
    void Refuse(int nTimes)
    {
        g_pRefusedThread = GetParam().pThread;
        g_pRefusedTimer = GetParam().pTimer;
        g_nRefusals = nTimes;
    }
    void TearDown() override
    {
        g_nRefusals = 0;
        g_pRefusedThread = nullptr;
        g_pRefusedTimer = nullptr;
    }
};

TEST_P(RtspStartRefused, PutUrlFailsAndLeavesTheControlStoppedWithItsEarlierAddress)
{
    FakeRtspServer earlier;
    FakeRtspServer server;
    ShownControl control;
    const std::u16string earlierAddress = ToUtf16(earlier.Url("/live"));
    const std::u16string address = ToUtf16(server.Url("/live"));
    ASSERT_EQ(control.PutUrl(earlierAddress), S_OK);
    ASSERT_TRUE(earlier.WaitForRequests(1, 20000));

    Refuse(1);
    EXPECT_EQ(control.PutUrl(address), E_OUTOFMEMORY);
    EXPECT_EQ(g_nRefusals.load(), 0) << "the refused call was made";
    EXPECT_EQ(control.State(), VormelMP4IPCameraControl::kStreamIdle);
    EXPECT_EQ(control.Url(), earlierAddress) << "a failed connect keeps the earlier address";
    ExpectNothingRunning(*control.pObject);
    EXPECT_FALSE(control.PumpUntil([&] { return !server.Requests().empty(); }, 300ms))
        << "the camera was not spoken to";

    // The thread or timer back: the same address connects.
    ASSERT_EQ(control.PutUrl(address), S_OK);
    EXPECT_EQ(control.State(), VormelMP4IPCameraControl::kStreamRtsp);
    EXPECT_EQ(control.Url(), address);
    EXPECT_TRUE(server.WaitForRequests(1, 20000));
}

TEST_P(RtspStartRefused, AWatchdogReconnectThatFailsIsTriedAgainAtTheNextBackOffStep)
{
    FakeRtspServer server;
    server.SetSdp(H264Sdp());
    server.SetHandler(Refusing());
    ManualTimerClock clock;
    ShownControl control;
    control.pObject->m_connectParams.nTimeout = 20;
    const std::u16string address = ToUtf16(server.Url());
    ASSERT_EQ(control.PutUrl(address), S_OK);
    const auto attempts = [&] { return CountRequests(server, "OPTIONS"); };
    const auto sessionEnded = [&] { return control.pObject->m_rtspConnection.m_bSessionEnded.load() != 0; };
    ASSERT_TRUE(control.PumpUntil([&] { return attempts() == 1 && sessionEnded(); }));

    // The watchdog's first retry, at once, cannot start.
    Refuse(1);
    clock.Advance(100);
    ASSERT_TRUE(control.PumpUntil([] { return g_nRefusals.load() == 0; })) << "the watchdog tried";
    EXPECT_FALSE(control.PumpUntil([&] { return attempts() > 1; }, 300ms)) << "the camera was not spoken to";
    EXPECT_EQ(control.State(), VormelMP4IPCameraControl::kStreamRtsp) << "the watchdog goes on";
    EXPECT_EQ(control.Url(), address);
    EXPECT_TRUE(control.pObject->RtspWatchdogArmed());

    // The next try comes 1 s after the failed one, and starts.
    clock.Advance(900);
    EXPECT_FALSE(control.PumpUntil([&] { return attempts() > 1; }, 300ms));
    clock.Advance(100);
    EXPECT_TRUE(control.PumpUntil([&] { return attempts() == 2; }));

    ASSERT_EQ(control.PutUrl(u""), S_OK);
    ExpectNothingRunning(*control.pObject);
}

INSTANTIATE_TEST_SUITE_P(Control, RtspStartRefused, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return ParamName(info.param.name); });

} // namespace
