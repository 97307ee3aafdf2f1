#pragma once
// Picture geometry of the presentation: the aspect-preserving fit, row steps, buffer sizes, the
// window a cropped picture is cut from and where a picture lands in the bounds. Pure arithmetic.

#include <cstddef>
#include <cstdint>
#include <optional>

// Largest picture or bounds side the presentation handles; a larger one is treated like a failed
// allocation.
inline constexpr int32_t kMaxPictureSide = 16384;

// Fits one rectangle into another with the first one's aspect ratio.
class CAspectRatio {
public:
    CAspectRatio() = default;
    virtual ~CAspectRatio() = default;

    // The largest size with the picture's aspect ratio inside the area; 0 x 0 when any side is 0 or
    // negative. The quotients are doubles and the results are truncated, so a result can fall one
    // pixel short: 780 x 582 into 780 x 582 gives 779 x 582.
    void Fit(int32_t& nWidth, int32_t& nHeight) const;

    int32_t m_nPictureWidth = 0;
    int32_t m_nPictureHeight = 0;
    int32_t m_nAreaWidth = 0;
    int32_t m_nAreaHeight = 0;
};

// Bytes of one row of 24-bit pixels padded to 4 bytes: ((width * 24 + 31) / 32) * 4 in unsigned
// 32-bit arithmetic.
uint32_t RowStep(int32_t nWidth);

// Bytes of a picture buffer, width * |height| * 4, worked out in 64 bits; none for a negative width or
// a side beyond kMaxPictureSide.
std::optional<size_t> PictureBytes(int32_t nWidth, int32_t nHeight);

// The centre of a picture cut to a client area: the cut size and its top-left corner in the picture.
// An odd excess leaves the extra column or row out at the right or bottom.
struct CropWindow {
    int32_t nWidth;
    int32_t nHeight;
    int32_t nColumn;
    int32_t nRow;
};
CropWindow CentreCrop(int32_t nPictureWidth, int32_t nPictureHeight, int32_t nClientWidth, int32_t nClientHeight);

// Where a picture of the given size goes to be centred in bounds of the given size: half the
// difference, truncated toward zero (negative when the picture is the larger).
struct PicturePlacement {
    int32_t x;
    int32_t y;
};
PicturePlacement CentrePicture(int32_t nBoundsWidth, int32_t nBoundsHeight, int32_t nPictureWidth,
                               int32_t nPictureHeight);
