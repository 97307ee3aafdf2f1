// Picture presentation: the renderers turn the decoded picture (top row first) into the display
// buffer (bottom row first, the displayed size), and OnDraw paints it, or the idle picture, through
// an off-screen bitmap.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

#include "control/camera_control.h"
#include "control/picture_geometry.h"
#include "platform/com/ole_color.h"
#include "platform/ipp/ipp_image.h"
#include "platform/win32/text_conversion.h"
#include "platform/window/gdi.h"

namespace {

constexpr COLORREF kCaptionColor = RGB(220, 220, 200);

bool IsPictureSize(LONG nWidth, LONG nHeight)
{
    // The cap matches the one PictureBytes applies, so a size accepted here always yields a buffer
    // size.
    return nWidth > 0 && nHeight > 0 && nWidth <= kMaxPictureSide && nHeight <= kMaxPictureSide;
}

// The client size to render for: false when the window is gone (destroyed on another thread) or
// there is no usable source picture.
bool GetRenderArea(const VormelMP4IPCameraControl& control, LONG& nWidth, LONG& nHeight)
{
    RECT rc{};
    if (!GetClientRect(control.m_hWnd, &rc))
        return false;
    if (!control.m_pSourceBuffer || !IsPictureSize(control.m_nSourceWidth, control.m_nSourceHeight))
        return false;
    // Sides are taken in 64 bits and clamped, so reversed or extreme edges give 0 or INT32_MAX
    // instead of an overflowed LONG.
    nWidth = static_cast<LONG>(std::clamp<int64_t>(int64_t{rc.right} - rc.left, 0, INT32_MAX));
    nHeight = static_cast<LONG>(std::clamp<int64_t>(int64_t{rc.bottom} - rc.top, 0, INT32_MAX));
    return true;
}

// The header of a bottom-up 24-bit DIB of a picture within the size cap.
BITMAPINFO DibInfo(LONG nWidth, LONG nHeight)
{
    BITMAPINFO bmi{};
    bmi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bmi.bmiHeader.biWidth = nWidth;
    bmi.bmiHeader.biHeight = nHeight;
    bmi.bmiHeader.biPlanes = 1;
    bmi.bmiHeader.biBitCount = 24;
    bmi.bmiHeader.biCompression = BI_RGB;
    // The padded row step times the row count: width 10 gives 32-byte rows (30 bytes padded to 4),
    // so 10 x 5 gives 160.
    bmi.bmiHeader.biSizeImage = static_cast<DWORD>(uint64_t{RowStep(nWidth)} *
                                                   static_cast<uint64_t>(std::abs(int64_t{nHeight})));
    return bmi;
}

} // namespace

bool VormelMP4IPCameraControl::PrepareBackBuffer(LONG nWidth, LONG nHeight)
{
    // The new size is recorded even when the allocation below fails, so the next call with the
    // same size allocates again.
    if ((nWidth != m_nBackWidth || nHeight != m_nBackHeight) && m_pBackBuffer)
        m_pBackBuffer.reset();
    m_nBackWidth = nWidth;
    m_nBackHeight = nHeight;
    if (!m_pBackBuffer) {
        const std::optional<size_t> nBytes = PictureBytes(nWidth, nHeight);
        if (!nBytes)
            return false;
        // A failed allocation gives false instead of throwing, and a new buffer starts all zero.
        m_pBackBuffer.reset(new (std::nothrow) BYTE[*nBytes]());
    }
    return m_pBackBuffer != nullptr;
}

void VormelMP4IPCameraControl::SwapInBackBuffer()
{
    OnBeforeDisplaySwap();
    // The swap and the size exchange happen under the display lock, so DrawPicture never pairs a
    // buffer with the other one's size; the old display buffer becomes the back buffer with its
    // own size, and PrepareBackBuffer reuses it when the next size matches.
    CCriticalSectionGuard guard(m_csDisplay);
    std::swap(m_pDisplayBuffer, m_pBackBuffer);
    const LONG nWidth = std::exchange(m_nBackWidth, m_nDisplayWidth);
    const LONG nHeight = std::exchange(m_nBackHeight, m_nDisplayHeight);
    SetDisplaySize(nWidth, nHeight);
}

void VormelMP4IPCameraControl::RenderCropped()
{
    LONG nClientWidth = 0;
    LONG nClientHeight = 0;
    if (!GetRenderArea(*this, nClientWidth, nClientHeight))
        return;
    const CropWindow crop = CentreCrop(m_nSourceWidth, m_nSourceHeight, nClientWidth, nClientHeight);
    if (PrepareBackBuffer(crop.nWidth, crop.nHeight) && crop.nWidth > 0 && crop.nHeight > 0) {
        const int64_t nSourceStep = RowStep(m_nSourceWidth);
        const int64_t nBackStep = RowStep(crop.nWidth);
        // The source starts at the crop's row and column at 3 bytes a pixel; the destination
        // starts at its last row with a negative step, so the top source row lands at the bottom.
        // Example: 640 x 480 cut from 1280 x 960 starts at column 320, row 240.
        ippCopy8uC3(m_pSourceBuffer.get() + crop.nRow * nSourceStep + int64_t{crop.nColumn} * 3,
                    static_cast<int32_t>(nSourceStep), m_pBackBuffer.get() + (crop.nHeight - 1) * nBackStep,
                    static_cast<int32_t>(-nBackStep), {crop.nWidth, crop.nHeight});
    }
    // The swap runs even when nothing was copied: a failed allocation puts a null buffer on
    // display, so OnDraw falls back to the idle picture.
    SwapInBackBuffer();
}

void VormelMP4IPCameraControl::RenderScaled()
{
    LONG nClientWidth = 0;
    LONG nClientHeight = 0;
    if (!GetRenderArea(*this, nClientWidth, nClientHeight))
        return;
    CAspectRatio aspect;
    aspect.m_nPictureWidth = m_nSourceWidth;
    aspect.m_nPictureHeight = m_nSourceHeight;
    aspect.m_nAreaWidth = nClientWidth;
    aspect.m_nAreaHeight = nClientHeight;
    LONG nWidth = 0;
    LONG nHeight = 0;
    aspect.Fit(nWidth, nHeight);
    if (PrepareBackBuffer(nWidth, nHeight) && nWidth > 0 && nHeight > 0) {
        const int64_t nBackStep = RowStep(nWidth);
        const int64_t nSourceStep = RowStep(m_nSourceWidth);
        // Only an exact size match takes the plain flip; anything else, a one-pixel-short fit
        // included, is resized linearly with target over source as the factors, e.g. 0.5 for 1280
        // to 640.
        if (m_nSourceWidth == nWidth && m_nSourceHeight == nHeight) {
            // The picture already has the displayed size: only the row order turns.
            ippCopy8uC3(m_pSourceBuffer.get() + (nHeight - 1) * nSourceStep, static_cast<int32_t>(-nSourceStep),
                        m_pBackBuffer.get(), static_cast<int32_t>(nBackStep), {nWidth, nHeight});
        } else {
            // Read from the last row upwards, so that the scaled picture lands bottom row first.
            ippResize8uC3(m_pSourceBuffer.get() + (m_nSourceHeight - 1) * nSourceStep,
                          {m_nSourceWidth, m_nSourceHeight}, static_cast<int32_t>(-nSourceStep),
                          {0, 0, m_nSourceWidth, m_nSourceHeight}, m_pBackBuffer.get(), static_cast<int32_t>(nBackStep),
                          {nWidth, nHeight}, static_cast<double>(nWidth) / static_cast<double>(m_nSourceWidth),
                          static_cast<double>(nHeight) / static_cast<double>(m_nSourceHeight), IPPI_INTER_LINEAR);
        }
    }
    SwapInBackBuffer();
}

void VormelMP4IPCameraControl::ClearDisplay()
{
    CCriticalSectionGuard guard(m_csDisplay);
    if (!m_pDisplayBuffer)
        return;
    // Blanks the buffer in place by the same size rule the buffers are allocated with; a null
    // buffer or a size beyond the cap leaves it untouched.
    if (const std::optional<size_t> nBytes = PictureBytes(m_nDisplayWidth, m_nDisplayHeight))
        std::memset(m_pDisplayBuffer.get(), 0, *nBytes);
}

HRESULT VormelMP4IPCameraControl::PresentDecodedPicture(const BYTE* pPicture, LONG nWidth, LONG nHeight)
{
    if (pPicture == nullptr || !IsPictureSize(nWidth, nHeight))
        return E_INVALIDARG;
    CCriticalSectionGuard guard(m_csFrame);
    if (PrepareSourceBuffer(nWidth, nHeight) == 0)
        return E_OUTOFMEMORY;
    // Copies RowStep(width) * height bytes, so the caller's picture must already be 24-bit rows
    // padded to 4 bytes, top row first, as the renderers read it.
    std::memcpy(m_pSourceBuffer.get(), pPicture, size_t{RowStep(nWidth)} * static_cast<size_t>(nHeight));
    RenderDecodedPicture();
    return S_OK;
}

HRESULT VormelMP4IPCameraControl::OnDraw(const CONTROL_DRAWINFO& di)
{
    const RECT& rcBounds = di.rcBounds;
    const int64_t nBoundsWidth = int64_t{rcBounds.right} - rcBounds.left;
    const int64_t nBoundsHeight = int64_t{rcBounds.bottom} - rcBounds.top;
    // Nothing to draw into, or more than an off-screen bitmap may hold.
    if (nBoundsWidth <= 0 || nBoundsHeight <= 0 || nBoundsWidth > kMaxPictureSide || nBoundsHeight > kMaxPictureSide)
        return S_OK;
    const auto nWidth = static_cast<LONG>(nBoundsWidth);
    const auto nHeight = static_cast<LONG>(nBoundsHeight);

    // Every GDI object made here is released on each early return and at the end; a failure only
    // skips the paint and still reports S_OK.
    const HDC hdcMemory = CreateCompatibleDC(di.hdcDraw);
    if (hdcMemory == nullptr)
        return S_OK;
    const BITMAPINFO bmi = DibInfo(nWidth, nHeight);
    void* pvBits = nullptr;
    const HBITMAP hBitmap = CreateDIBSection(hdcMemory, &bmi, DIB_RGB_COLORS, &pvBits, nullptr, 0);
    if (hBitmap == nullptr) {
        DeleteDC(hdcMemory);
        return S_OK;
    }
    const HGDIOBJ hPrevious = SelectObject(hdcMemory, hBitmap);
    // The bitmap holds the bounds with their corner at its origin; it is drawn in its own
    // coordinates and copied to the bounds' corner.
    const HRGN hClip = CreateRectRgn(0, 0, nWidth, nHeight);
    const bool bClipped = SelectClipRgn(hdcMemory, hClip) != RGN_ERROR;
    // The idle picture is drawn whenever DrawPicture finds no display buffer or an idle stream.
    if (!DrawPicture(hdcMemory, nWidth, nHeight))
        DrawIdlePicture(hdcMemory, nWidth, nHeight);
    // The clip is removed only if it was selected; the region is deleted either way.
    if (bClipped)
        SelectClipRgn(hdcMemory, nullptr);
    DeleteObject(hClip);
    BitBlt(di.hdcDraw, rcBounds.left, rcBounds.top, nWidth, nHeight, hdcMemory, 0, 0, SRCCOPY);
    // The previous bitmap goes back into the DC before the DIB section is deleted, since a bitmap
    // still selected into a DC cannot be deleted.
    SelectObject(hdcMemory, hPrevious);
    DeleteObject(hBitmap);
    DeleteDC(hdcMemory);
    return S_OK;
}

bool VormelMP4IPCameraControl::DrawPicture(HDC hdc, LONG nWidth, LONG nHeight)
{
    CCriticalSectionGuard guard(m_csDisplay);
    // An idle stream shows the idle picture even while an old display buffer is kept.
    if (!m_pDisplayBuffer || m_nStreamState == kStreamIdle)
        return false;
    // A display smaller than the bounds is centred: 640 x 480 in 800 x 600 is drawn at 80, 60.
    const PicturePlacement at = CentrePicture(nWidth, nHeight, m_nDisplayWidth, m_nDisplayHeight);
    const BITMAPINFO bmi = DibInfo(m_nDisplayWidth, m_nDisplayHeight);
    SetDIBitsToDevice(hdc, at.x, at.y, static_cast<DWORD>(m_nDisplayWidth), static_cast<DWORD>(m_nDisplayHeight), 0, 0,
                      0, static_cast<UINT>(m_nDisplayHeight), m_pDisplayBuffer.get(), &bmi, DIB_RGB_COLORS);
    return true;
}

void VormelMP4IPCameraControl::DrawIdlePicture(HDC hdc, LONG nWidth, LONG nHeight)
{
    // A system colour is painted as the colour it stands for; an invalid value by its low bits.
    COLORREF clrBack = 0;
    if (FAILED(OleTranslateColor(m_clrBackColor, nullptr, &clrBack)))
        clrBack = m_clrBackColor;
    const HBRUSH hBrush = CreateSolidBrush(clrBack);
    const RECT rcFill{0, 0, nWidth, nHeight};
    FillRect(hdc, &rcFill, hBrush);
    DeleteObject(hBrush);
    SetTextAlign(hdc, TA_CENTER | TA_BASELINE);
    SetTextColor(hdc, kCaptionColor);
    SetBkMode(hdc, TRANSPARENT);
    // Text up to the first zero is drawn; an empty caption leaves only the filled background.
    const std::u16string_view caption = UpToZero(m_bstrCaption.View());
    if (caption.empty())
        return;
    // Centring a zero-size box gives the bounds' middle, where TA_CENTER | TA_BASELINE puts the
    // caption's centre and baseline: 800 x 600 gives 400, 300.
    const PicturePlacement centre = CentrePicture(nWidth, nHeight, 0, 0);
    TextOutW(hdc, centre.x, centre.y, caption.data(), static_cast<INT>(std::min<size_t>(caption.size(), INT32_MAX)));
}
