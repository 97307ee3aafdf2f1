// Picture presentation: the renderers turn the decoded picture (top row first) into the display
// buffer (bottom row first, the displayed size).
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "control/camera_control.h"
#include "control/picture_geometry.h"
#include "platform/ipp/ipp_image.h"

namespace {

bool IsPictureSize(LONG nWidth, LONG nHeight)
{
    return nWidth > 0 && nHeight > 0 && nWidth <= kMaxPictureSide && nHeight <= kMaxPictureSide;
}

// The client size of the window; false when it is gone (destroyed on another thread).
bool GetClientSize(HWND hWnd, LONG& nWidth, LONG& nHeight)
{
    RECT rc{};
    if (!GetClientRect(hWnd, &rc))
        return false;
    nWidth = static_cast<LONG>(std::clamp<int64_t>(int64_t{rc.right} - rc.left, 0, INT32_MAX));
    nHeight = static_cast<LONG>(std::clamp<int64_t>(int64_t{rc.bottom} - rc.top, 0, INT32_MAX));
    return true;
}

} // namespace

bool VormelMP4IPCameraControl::PrepareDisplayBuffer(LONG nWidth, LONG nHeight)
{
    if ((nWidth != m_nDisplayWidth || nHeight != m_nDisplayHeight) && m_pDisplayBuffer)
        m_pDisplayBuffer.reset();
    SetDisplaySize(nWidth, nHeight);
    if (!m_pDisplayBuffer) {
        const std::optional<size_t> nBytes = PictureBytes(nWidth, nHeight);
        if (!nBytes)
            return false;
        m_pDisplayBuffer.reset(new (std::nothrow) BYTE[*nBytes]());
    }
    return m_pDisplayBuffer != nullptr;
}

void VormelMP4IPCameraControl::RenderCropped()
{
    LONG nClientWidth = 0;
    LONG nClientHeight = 0;
    if (!GetClientSize(m_hWnd, nClientWidth, nClientHeight))
        return;
    if (!m_pSourceBuffer || !IsPictureSize(m_nSourceWidth, m_nSourceHeight))
        return;
    const CropWindow crop = CentreCrop(m_nSourceWidth, m_nSourceHeight, nClientWidth, nClientHeight);
    CCriticalSectionGuard guard(m_csDisplay);
    if (!PrepareDisplayBuffer(crop.nWidth, crop.nHeight) || crop.nWidth == 0 || crop.nHeight == 0)
        return;
    const int64_t nSourceStep = RowStep(m_nSourceWidth);
    const int64_t nDisplayStep = RowStep(crop.nWidth);
    ippCopy8uC3(m_pSourceBuffer.get() + crop.nRow * nSourceStep + int64_t{crop.nColumn} * 3,
                static_cast<int32_t>(nSourceStep), m_pDisplayBuffer.get() + (crop.nHeight - 1) * nDisplayStep,
                static_cast<int32_t>(-nDisplayStep), {crop.nWidth, crop.nHeight});
}

void VormelMP4IPCameraControl::RenderScaled()
{
    LONG nClientWidth = 0;
    LONG nClientHeight = 0;
    if (!GetClientSize(m_hWnd, nClientWidth, nClientHeight))
        return;
    if (!m_pSourceBuffer || !IsPictureSize(m_nSourceWidth, m_nSourceHeight))
        return;
    CAspectRatio aspect;
    aspect.m_nPictureWidth = m_nSourceWidth;
    aspect.m_nPictureHeight = m_nSourceHeight;
    aspect.m_nAreaWidth = nClientWidth;
    aspect.m_nAreaHeight = nClientHeight;
    LONG nWidth = 0;
    LONG nHeight = 0;
    aspect.Fit(nWidth, nHeight);
    CCriticalSectionGuard guard(m_csDisplay);
    if (!PrepareDisplayBuffer(nWidth, nHeight) || nWidth == 0 || nHeight == 0)
        return;
    const int64_t nDisplayStep = RowStep(nWidth);
    if (m_nSourceWidth == nWidth && m_nSourceHeight == nHeight) {
        // The picture already has the displayed size: only the row order turns.
        ippCopy8uC3(m_pSourceBuffer.get() + (nHeight - 1) * nDisplayStep, static_cast<int32_t>(-nDisplayStep),
                    m_pDisplayBuffer.get(), static_cast<int32_t>(nDisplayStep), {nWidth, nHeight});
        return;
    }
    // Read from the last row upwards, so that the scaled picture lands bottom row first.
    const int64_t nSourceStep = RowStep(m_nSourceWidth);
    ippResize8uC3(m_pSourceBuffer.get() + (m_nSourceHeight - 1) * nSourceStep, {m_nSourceWidth, m_nSourceHeight},
                  static_cast<int32_t>(-nSourceStep), {0, 0, m_nSourceWidth, m_nSourceHeight}, m_pDisplayBuffer.get(),
                  static_cast<int32_t>(nDisplayStep), {nWidth, nHeight},
                  static_cast<double>(nWidth) / static_cast<double>(m_nSourceWidth),
                  static_cast<double>(nHeight) / static_cast<double>(m_nSourceHeight), IPPI_INTER_LINEAR);
}

void VormelMP4IPCameraControl::ClearDisplay()
{
    CCriticalSectionGuard guard(m_csDisplay);
    if (!m_pDisplayBuffer)
        return;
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
    std::memcpy(m_pSourceBuffer.get(), pPicture, size_t{RowStep(nWidth)} * static_cast<size_t>(nHeight));
    RenderDecodedPicture();
    return S_OK;
}
