#pragma once
// Helpers of the stream tests: the control in an offscreen host window with its RTSP check delay
// shortened and its stream threads parkable in front of the frame lock, cameras that stream solid
// colours, reading the window's pixels back, and a deadline that ends a hung test.

#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/win32/critical_section.h"
#include "platform/win32/multimedia_timer.h"
#include "platform/window/gdi.h"
#include "platform/window/paint.h"
#include "platform/window/surface.h"
#include "tests/control/camera_control_test_support.h"
#include "tests/support/fake_camera.h"
#include "tests/support/message_pump.h"
#include "tests/support/wait_helpers.h"

namespace stream_test {

// A case's name as a test name: every character but letters and digits becomes '_'.
inline std::string ParamName(std::string name)
{
    for (char& ch : name)
        ch = std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return name;
}

// The control with the test seams in reach.
class StreamControl : public VormelMP4IPCameraControl {
public:
    using VormelMP4IPCameraControl::EnterStreamState;
    using VormelMP4IPCameraControl::FrameLockSite;

    void SetRtspCheckDelay(DWORD dwMilliseconds) { m_dwRtspCheckDelay = dwMilliseconds; }

    // The next stream thread that reaches site waits there until Unpark.
    void ParkAt(FrameLockSite site)
    {
        std::lock_guard lock(m_parkMutex);
        m_bParkArmed = true;
        m_parkSite = site;
        m_bParked = false;
        m_bReleased = false;
    }
    bool WaitUntilParked(std::chrono::milliseconds limit)
    {
        std::unique_lock lock(m_parkMutex);
        return m_parkChanged.wait_for(lock, limit, [this] { return m_bParked; });
    }
    void Unpark()
    {
        std::lock_guard lock(m_parkMutex);
        m_bReleased = true;
        m_parkChanged.notify_all();
    }

    // Reports of the watchdog (a reconnect that failed or was skipped).
    void OnError(DWORD dwStatus) override
    {
        if (dwStatus == kWatchdogStatus)
            m_nWatchdogReports.fetch_add(1);
    }
    int32_t OnFrameReceived(const BYTE* pData, int32_t nSize, int32_t nKind) override
    {
        m_nHandOvers.fetch_add(1);
        return VormelMP4IPCameraControl::OnFrameReceived(pData, nSize, nKind);
    }

    bool WatchdogArmed() const { return m_uHttpWatchdogTimer.load() != 0; }
    bool CheckArmed() const { return m_uRtspCheckTimer.load() != 0; }
    // The decoded picture's size, read under the frame lock.
    std::pair<LONG, LONG> SourceSize()
    {
        CCriticalSectionGuard frame(m_csFrame);
        return {m_nSourceWidth, m_nSourceHeight};
    }

    bool RtspWatchdogArmed() const { return m_uRtspWatchdogTimer.load() != 0; }
    // Whether the RTSP watchdog has connected again at least nAttempts times in a row without a
    // unit coming (its back-off has doubled that often).
    bool RtspRetriedInVain(int nAttempts)
    {
        CCriticalSectionGuard watchdog(m_csWatchdog);
        return m_rtspWatchdogMarks.dwRetryDelay >= (kWatchdogFirstRetryDelay << (nAttempts - 1));
    }

    std::atomic<int> m_nWatchdogReports{0};
    std::atomic<int> m_nHandOvers{0};
    // Pictures rendered into the display buffer.
    std::atomic<int> m_nPicturesRendered{0};

protected:
    void OnPictureRendered() override { m_nPicturesRendered.fetch_add(1); }

    void OnBeforeFrameLock(FrameLockSite site) override
    {
        std::unique_lock lock(m_parkMutex);
        if (!m_bParkArmed || site != m_parkSite)
            return;
        m_bParkArmed = false;
        m_bParked = true;
        m_parkChanged.notify_all();
        // Bounded, so that a failing test cannot hang the thread for good.
        m_parkChanged.wait_for(lock, std::chrono::seconds(60), [this] { return m_bReleased; });
    }

private:
    std::mutex m_parkMutex;
    std::condition_variable m_parkChanged;
    bool m_bParkArmed = false;
    FrameLockSite m_parkSite = FrameLockSite::HttpPicture;
    bool m_bParked = false;
    bool m_bReleased = false;
};

// A stream control, activated in a host window (320 x 240 client area on the offscreen back-end).
struct ShownControl {
    ControlHost host;
    ComPtr<IVormelMP4IPCameraControl> pControl;
    StreamControl* pObject = nullptr;
    HWND hWnd = nullptr;

    ShownControl()
    {
        EXPECT_EQ(CreateComInstance<StreamControl>(nullptr, IID_IVormelMP4IPCameraControl,
                                                   reinterpret_cast<void**>(pControl.ReleaseAndGetAddressOf())),
                  S_OK);
        pObject = static_cast<StreamControl*>(pControl.Get());
        pObject->m_connectParams.nTimeout = 1;
        pObject->SetRtspCheckDelay(300);
        // The idle picture in a colour no stream of these tests shows.
        EXPECT_EQ(pControl->put_BackColor(kIdleColor), S_OK);
        ComPtr<IOleObject> pOleObject;
        EXPECT_EQ(pControl.As(pOleObject), S_OK);
        hWnd = host.Activate(pOleObject.Get());
    }
    ~ShownControl()
    {
        if (pControl) {
            ComPtr<IOleObject> pOleObject;
            if (pControl.As(pOleObject) == S_OK)
                pOleObject->Close(OLECLOSE_NOSAVE);
        }
        PumpMessages();
    }

    HRESULT PutUrl(std::u16string_view url)
    {
        CBstr bstr(url);
        return pControl->put_URL(bstr.Get());
    }
    std::u16string Url()
    {
        CBstr url;
        EXPECT_EQ(pControl->get_URL(url.ReleaseAndGetAddressOf()), S_OK);
        return std::u16string(url.View());
    }
    LONG State() const { return pObject->m_nStreamState.load(); }

    // The window as last painted, after the queued paints have run.
    COLORREF PixelAt(int32_t x, int32_t y)
    {
        PumpMessages();
        const std::shared_ptr<Surface> pSurface = GetWindowSurface(hWnd);
        return pSurface ? pSurface->GetPixel(x, y) : CLR_INVALID;
    }
    COLORREF CentrePixel() { return PixelAt(160, 120); }
    // How many of the window's pixels satisfy the predicate (of a COLORREF).
    template <class Predicate>
    int32_t CountPixels(Predicate predicate)
    {
        PumpMessages();
        const std::shared_ptr<Surface> pSurface = GetWindowSurface(hWnd);
        int32_t nCount = 0;
        for (int32_t y = 0; pSurface && y < pSurface->Height(); ++y)
            for (int32_t x = 0; x < pSurface->Width(); ++x)
                nCount += predicate(pSurface->GetPixel(x, y)) ? 1 : 0;
        return nCount;
    }
    // Whether most of the window shows something other than the idle picture and black.
    bool ShowsColourfulPicture()
    {
        return CountPixels([](COLORREF c) { return c != kIdleColor && c != RGB(0, 0, 0); }) > 320 * 240 / 2;
    }

    // Pumps the window's messages until the predicate holds or the limit passes.
    template <class Predicate>
    bool PumpUntil(Predicate predicate, std::chrono::milliseconds limit = std::chrono::seconds(20))
    {
        return PollUntil(
            [&] {
                PumpMessages();
                return predicate();
            },
            limit);
    }

    static constexpr OLE_COLOR kIdleColor = 0x00FF00FF; // magenta
};

// Timers run by a manual clock for the lifetime of the object; Advance lets the due callbacks run.
class ManualTimerClock {
public:
    ManualTimerClock() { InstallManualClock(1000000); }
    ~ManualTimerClock() { RestoreSystemClock(); }
    ManualTimerClock(const ManualTimerClock&) = delete;
    ManualTimerClock& operator=(const ManualTimerClock&) = delete;

    void Advance(DWORD dwMilliseconds)
    {
        AdvanceManualClock(dwMilliseconds);
        EXPECT_TRUE(WaitForTimerDispatcherIdle(20000));
    }
};

// Whether a pixel is the expected colour, within what JPEG coding changes on each channel.
inline bool NearColor(COLORREF actual, COLORREF expected, int tolerance = 24)
{
    if (actual == CLR_INVALID)
        return false;
    for (int shift : {0, 8, 16}) {
        const int a = static_cast<int>((actual >> shift) & 0xFF);
        const int e = static_cast<int>((expected >> shift) & 0xFF);
        if (std::abs(a - e) > tolerance)
            return false;
    }
    return true;
}

// A baseline JPEG picture of one colour (COLORREF: R in the low byte).
std::string SolidJpeg(int32_t nWidth, int32_t nHeight, COLORREF color);

using fake_camera::LiveStream;

// "http://127.0.0.1:<port>/video"
std::u16string CameraUrl(uint16_t port);
std::u16string ToUtf16(const std::string& text);

// Ends the process (and with it a hung test) when the scope has not ended by the deadline: a
// deadlock would otherwise hold the test until ctest's time-out.
class Deadline {
public:
    Deadline(const char* what, std::chrono::milliseconds limit)
        : m_thread([this, what, limit] {
              std::unique_lock lock(m_mutex);
              if (!m_ended.wait_for(lock, limit, [this] { return m_bEnded; })) {
                  std::fprintf(stderr, "%s did not finish within %lld ms\n", what,
                               static_cast<long long>(limit.count()));
                  std::abort();
              }
          })
    {
    }
    ~Deadline()
    {
        {
            std::lock_guard lock(m_mutex);
            m_bEnded = true;
        }
        m_ended.notify_all();
        m_thread.join();
    }
    Deadline(const Deadline&) = delete;
    Deadline& operator=(const Deadline&) = delete;

private:
    std::mutex m_mutex;
    std::condition_variable m_ended;
    bool m_bEnded = false;
    std::thread m_thread;
};

} // namespace stream_test
