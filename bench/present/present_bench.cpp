// present_bench: the presentation's picture work in milliseconds per picture.
// Resize: ippResize8uC3 as the scaled renderer calls it (source read bottom row first, B,G,R rows
// padded to 4 bytes) against libswscale's bilinear BGR24 scaling of the same sizes, with the ratio
// ours / libswscale in pictures per second; below 1.0 the run fails.
// Present: the control's whole work for one decoded picture, RenderScaled under the frame lock and
// OnDraw through its window's DC (the offscreen back-end's surface), for a 1920x1080 picture in a
// 1280x720 window.

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "bench/support/in_place_host.h"
#include "bench/support/time_best.h"
#include "control/camera_control.h"
#include "control/picture_geometry.h"
#include "platform/ipp/ipp_image.h"
#include "platform/window/paint.h"

namespace {

// Each timing repeats its call at least this often.
constexpr int kMinRuns = 5;

// The control with its stream-state seam in reach.
class PresentedControl : public VormelMP4IPCameraControl {
public:
    using VormelMP4IPCameraControl::EnterStreamState;
};

struct ResizeCase {
    int32_t srcWidth;
    int32_t srcHeight;
    int32_t dstWidth;
    int32_t dstHeight;
};

// Returns the ratio, or a negative value when either side failed.
double BenchResize(const ResizeCase& c)
{
    const auto srcStep = static_cast<int32_t>(RowStep(c.srcWidth));
    const auto dstStep = static_cast<int32_t>(RowStep(c.dstWidth));
    std::vector<uint8_t> src(static_cast<size_t>(srcStep) * c.srcHeight);
    std::mt19937 rng(1);
    std::generate(src.begin(), src.end(), [&] { return static_cast<uint8_t>(rng()); });
    std::vector<uint8_t> ours(static_cast<size_t>(dstStep) * c.dstHeight);
    std::vector<uint8_t> theirs(ours.size());

    const double tOurs = TimeBest(kMinRuns, [&] {
        return ippResize8uC3(src.data() + static_cast<size_t>(c.srcHeight - 1) * srcStep, {c.srcWidth, c.srcHeight},
                             -srcStep, {0, 0, c.srcWidth, c.srcHeight}, ours.data(), dstStep, {c.dstWidth, c.dstHeight},
                             static_cast<double>(c.dstWidth) / c.srcWidth,
                             static_cast<double>(c.dstHeight) / c.srcHeight, IPPI_INTER_LINEAR) == ippStsNoErr;
    });

    SwsContext* context = sws_getContext(c.srcWidth, c.srcHeight, AV_PIX_FMT_BGR24, c.dstWidth, c.dstHeight,
                                         AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr, nullptr, nullptr);
    double tTheirs = -1.0;
    if (context != nullptr) {
        const uint8_t* const srcPlanes[1] = {src.data()};
        const int srcSteps[1] = {srcStep};
        uint8_t* const dstPlanes[1] = {theirs.data()};
        const int dstSteps[1] = {dstStep};
        tTheirs = TimeBest(kMinRuns, [&] {
            return sws_scale(context, srcPlanes, srcSteps, 0, c.srcHeight, dstPlanes, dstSteps) == c.dstHeight;
        });
        sws_freeContext(context);
    }

    char label[64];
    std::snprintf(label, sizeof label, "resize %dx%d -> %dx%d", c.srcWidth, c.srcHeight, c.dstWidth, c.dstHeight);
    if (tOurs <= 0 || tTheirs <= 0) {
        std::printf("%-32s %s failed\n", label, tOurs <= 0 ? "ippResize8uC3" : "libswscale");
        return -1.0;
    }
    const double ratio = tTheirs / tOurs;
    std::printf("%-32s %10.3f %12.3f %7.2f\n", label, tOurs * 1e3, tTheirs * 1e3, ratio);
    return ratio;
}

// Milliseconds for one picture rendered and painted, or a negative value on failure.
double BenchPresent(int32_t srcWidth, int32_t srcHeight, int32_t winWidth, int32_t winHeight)
{
    InPlaceHost<PresentedControl> presented(winWidth, winHeight);
    PresentedControl* pControl = presented.Control();
    std::vector<uint8_t> picture(static_cast<size_t>(RowStep(srcWidth)) * srcHeight);
    std::mt19937 rng(2);
    std::generate(picture.begin(), picture.end(), [&] { return static_cast<uint8_t>(rng()); });
    if (pControl == nullptr || pControl->PresentDecodedPicture(picture.data(), srcWidth, srcHeight) != S_OK) {
        std::printf("present: the control could not be shown\n");
        return -1.0;
    }
    pControl->EnterStreamState(VormelMP4IPCameraControl::kStreamHttp);
    const HWND hWnd = pControl->m_hWnd;
    CONTROL_DRAWINFO di{DVASPECT_CONTENT, -1, nullptr, {}};
    GetClientRect(hWnd, &di.rcBounds);
    const double seconds = TimeBest(kMinRuns, [&] {
        {
            CCriticalSectionGuard guard(pControl->m_csFrame);
            pControl->RenderScaled();
        }
        di.hdcDraw = GetDC(hWnd);
        const bool ok = di.hdcDraw != nullptr && pControl->OnDraw(di) == S_OK;
        ReleaseDC(hWnd, di.hdcDraw);
        return ok;
    });
    char label[64];
    std::snprintf(label, sizeof label, "present %dx%d in %dx%d", srcWidth, srcHeight, winWidth, winHeight);
    std::printf("%-32s %10.3f\n", label, seconds * 1e3);
    return seconds * 1e3;
}

} // namespace

int main()
{
    std::printf("%-32s %10s %12s %7s\n", "", "ours ms", "libswscale", "ratio");
    int status = 0;
    for (const ResizeCase& c : {ResizeCase{1920, 1080, 1280, 720}, ResizeCase{640, 480, 1366, 768}}) {
        if (BenchResize(c) < 1.0) {
            status = 1;
        }
    }
    if (BenchPresent(1920, 1080, 1280, 720) < 0) {
        status = 1;
    }
    return status;
}
