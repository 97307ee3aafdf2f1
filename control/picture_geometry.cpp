#include "control/picture_geometry.h"

#include <algorithm>

// The fit's results, the one-pixel-short ones included, are those of strict IEEE double arithmetic.
#ifdef __FAST_MATH__
#error "picture_geometry.cpp must not be built with -ffast-math"
#endif

void CAspectRatio::Fit(int32_t& nWidth, int32_t& nHeight) const
{
    nWidth = 0;
    nHeight = 0;
    if (m_nPictureWidth <= 0 || m_nPictureHeight <= 0 || m_nAreaWidth <= 0 || m_nAreaHeight <= 0)
        return;
    const double dRatio = static_cast<double>(m_nPictureWidth) / static_cast<double>(m_nPictureHeight);
    // Each quotient stays within a rounding error of the area side it is compared against, so the
    // truncation always fits 32 bits.
    if (static_cast<double>(m_nAreaWidth) / static_cast<double>(m_nAreaHeight) < dRatio) {
        nWidth = m_nAreaWidth;
        nHeight = static_cast<int32_t>(static_cast<double>(m_nAreaWidth) / dRatio);
    } else {
        nHeight = m_nAreaHeight;
        nWidth = static_cast<int32_t>(dRatio * static_cast<double>(m_nAreaHeight));
    }
}

uint32_t RowStep(int32_t nWidth) { return ((static_cast<uint32_t>(nWidth) * 24u + 31u) / 32u) * 4u; }

std::optional<size_t> PictureBytes(int32_t nWidth, int32_t nHeight)
{
    const int64_t nRows = nHeight < 0 ? -int64_t{nHeight} : int64_t{nHeight};
    if (nWidth < 0 || nWidth > kMaxPictureSide || nRows > kMaxPictureSide)
        return std::nullopt;
    return static_cast<size_t>(int64_t{nWidth} * nRows * 4);
}

CropWindow CentreCrop(int32_t nPictureWidth, int32_t nPictureHeight, int32_t nClientWidth, int32_t nClientHeight)
{
    // A negative client side has no pixels, like an empty one.
    const int32_t nWidth = std::min(std::max(nClientWidth, 0), nPictureWidth);
    const int32_t nHeight = std::min(std::max(nClientHeight, 0), nPictureHeight);
    return {nWidth, nHeight, static_cast<int32_t>((int64_t{nPictureWidth} - nWidth) / 2),
            static_cast<int32_t>((int64_t{nPictureHeight} - nHeight) / 2)};
}

PicturePlacement CentrePicture(int32_t nBoundsWidth, int32_t nBoundsHeight, int32_t nPictureWidth,
                               int32_t nPictureHeight)
{
    // Half of any difference of two 32-bit values fits 32 bits again.
    return {static_cast<int32_t>((int64_t{nBoundsWidth} - nPictureWidth) / 2),
            static_cast<int32_t>((int64_t{nBoundsHeight} - nPictureHeight) / 2)};
}
