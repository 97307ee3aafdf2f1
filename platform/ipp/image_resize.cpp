// Bilinear resize of 3-channel 8-bit pictures: the sample grid and weights are worked out once per
// call, then every destination row is a vertical blend of two source rows into an intermediate row
// followed by a horizontal blend of two intermediate pixels per destination pixel.

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/ipp/image_resize_internal.h"
#include "platform/ipp/ipp_image.h"
#include "platform/ipp/jpeg_simd_internal.h"

namespace ipp_image {

void BlendRowsScalar(const uint8_t* a, const uint8_t* b, int32_t w, int32_t count, int16_t* out)
{
    for (int32_t i = 0; i < count; ++i) {
        out[i] = static_cast<int16_t>((a[i] << kRowFractionBits) + (((b[i] - a[i]) * w) >> 8));
    }
}

void ResampleRowScalar(const int16_t* row, const int32_t* offsets, const int16_t* weights, int32_t width, uint8_t* dst)
{
    for (int32_t x = 0; x < width; ++x, dst += 3, weights += kColumnWeights) {
        const int16_t* p = row + offsets[x];
        for (int c = 0; c < 3; ++c) {
            dst[c] = static_cast<uint8_t>((p[c] * weights[0] + p[3 + c] * weights[1] + (1 << 19)) >> 20);
        }
    }
}

} // namespace ipp_image

namespace {

using BlendRowsFn = void (*)(const uint8_t*, const uint8_t*, int32_t, int32_t, int16_t*);
using ResampleRowFn = void (*)(const int16_t*, const int32_t*, const int16_t*, int32_t, uint8_t*);

struct RowFunctions {
    BlendRowsFn blend;
    ResampleRowFn resample;
};

const RowFunctions& Functions()
{
#if defined(__x86_64__)
    static const RowFunctions functions = ipp_jpeg::HasAvx2()
                                              ? RowFunctions{ipp_image::BlendRowsAvx2, ipp_image::ResampleRowAvx2}
                                              : RowFunctions{ipp_image::BlendRowsSse2, ipp_image::ResampleRowSse2};
#else
    static const RowFunctions functions{ipp_image::BlendRowsScalar, ipp_image::ResampleRowScalar};
#endif
    return functions;
}

// One destination column or row: the source index of the first neighbour and the weight of the
// second (index + 1, or index itself at the last source pixel, where the weight is 0).
struct Tap {
    int32_t index;
    int32_t weight;
};

// The destination extent: the requested one, clipped to factor * source extent + 0.0000001.
int32_t ClippedExtent(int32_t requested, double factor, int32_t srcExtent)
{
    const double limit = factor * srcExtent + 0.0000001;
    return limit < requested ? static_cast<int32_t>(limit) : requested;
}

// The corner-aligned grid of one direction: destination index d samples source position
// d * (S - 1) / (factor * S - 1), or 0 everywhere when factor * S is at most 1.
class AxisGrid {
public:
    AxisGrid(int32_t srcExtent, double factor, bool bNearest)
        : m_nExtent(srcExtent), m_bNearest(bNearest), m_dLast(srcExtent - 1)
    {
        const double scaled = factor * srcExtent;
        m_dStep = scaled > 1.0 ? (srcExtent - 1) / (scaled - 1.0) : 0.0;
    }

    Tap At(int32_t d) const
    {
        const double position = std::min(d * m_dStep, m_dLast);
        if (m_bNearest) {
            return {std::min(static_cast<int32_t>(position + 0.5), m_nExtent - 1), 0};
        }
        const double shifted = position + 0.0000001;
        const auto i = static_cast<int32_t>(shifted);
        if (i >= m_nExtent - 1) {
            return {m_nExtent - 1, 0};
        }
        return {i, static_cast<int32_t>((shifted - i) * ipp_image::kWeightOne)};
    }

private:
    int32_t m_nExtent;
    bool m_bNearest;
    double m_dLast;
    double m_dStep = 0.0;
};

// Widest source or destination whose column tables the 32-bit row indexing covers.
constexpr int32_t kMaxWidth = 1 << 26;

struct AlignedFree {
    void operator()(void* p) const { ippFreeAligned(p); }
};

// The scratch of one call, in one aligned block: column weights and offsets and the intermediate row
// (with its zeroed padding).
class ResizeScratch {
public:
    bool Allocate(int32_t srcWidth, int32_t dstWidth)
    {
        const int64_t weightBytes = int64_t{dstWidth} * ipp_image::kColumnWeights * 2;
        const int64_t offsetBytes = RoundUp(int64_t{dstWidth} * 4);
        const int64_t rowBytes = RoundUp((int64_t{srcWidth} * 3 + ipp_image::kRowPadding) * 2);
        m_pBlock.reset(static_cast<uint8_t*>(ippMallocAligned(weightBytes + offsetBytes + rowBytes)));
        if (!m_pBlock) {
            return false;
        }
        m_pWeights = reinterpret_cast<int16_t*>(m_pBlock.get());
        m_pOffsets = reinterpret_cast<int32_t*>(m_pBlock.get() + weightBytes);
        m_pRow = reinterpret_cast<int16_t*>(m_pBlock.get() + weightBytes + offsetBytes);
        std::memset(m_pRow, 0, static_cast<size_t>(rowBytes));
        return true;
    }

    int16_t* m_pWeights = nullptr;
    int32_t* m_pOffsets = nullptr;
    int16_t* m_pRow = nullptr;

private:
    static int64_t RoundUp(int64_t n) { return (n + ippAlignment - 1) & ~int64_t{ippAlignment - 1}; }

    std::unique_ptr<uint8_t, AlignedFree> m_pBlock;
};

} // namespace

IppStatus ippResize8uC3(const uint8_t* pSrc, IppiSize srcSize, int32_t srcStep, IppiRect srcRoi, uint8_t* pDst,
                        int32_t dstStep, IppiSize dstRoiSize, double xFactor, double yFactor, int32_t interpolation)
{
    if (pSrc == nullptr || pDst == nullptr) {
        return ippStsNullPtrErr;
    }
    if (interpolation != IPPI_INTER_LINEAR) {
        return ippStsInterpolationErr;
    }
    if (srcSize.width < 1 || srcSize.height < 1 || dstRoiSize.width < 1 || dstRoiSize.height < 1) {
        return ippStsSizeErr;
    }
    if (!(xFactor > 0.0) || !(yFactor > 0.0)) {
        return ippStsResizeFactorErr;
    }
    // The source rectangle, cut to the picture.
    const int64_t left = std::max<int64_t>(srcRoi.x, 0);
    const int64_t top = std::max<int64_t>(srcRoi.y, 0);
    const int64_t right = std::min<int64_t>(int64_t{srcRoi.x} + srcRoi.width, srcSize.width);
    const int64_t bottom = std::min<int64_t>(int64_t{srcRoi.y} + srcRoi.height, srcSize.height);
    if (right - left < 1 || bottom - top < 1) {
        return ippStsSizeErr;
    }
    const auto srcWidth = static_cast<int32_t>(right - left);
    const auto srcHeight = static_cast<int32_t>(bottom - top);
    const int32_t dstWidth = ClippedExtent(dstRoiSize.width, xFactor, srcWidth);
    const int32_t dstHeight = ClippedExtent(dstRoiSize.height, yFactor, srcHeight);
    if (dstWidth < 1 || dstHeight < 1 || srcWidth > kMaxWidth || dstWidth > kMaxWidth) {
        return ippStsSizeErr;
    }

    ResizeScratch scratch;
    if (!scratch.Allocate(srcWidth, dstWidth)) {
        return ippStsNoMemErr;
    }
    const bool bNearest = srcWidth < 2 || srcHeight < 2;
    const AxisGrid columns(srcWidth, xFactor, bNearest);
    for (int32_t x = 0; x < dstWidth; ++x) {
        const Tap tap = columns.At(x);
        scratch.m_pOffsets[x] = tap.index * 3;
        int16_t* w = scratch.m_pWeights + int64_t{x} * ipp_image::kColumnWeights;
        for (int c = 0; c < 3; ++c) {
            w[2 * c] = static_cast<int16_t>(ipp_image::kWeightOne - tap.weight);
            w[2 * c + 1] = static_cast<int16_t>(tap.weight);
        }
        w[6] = 0;
        w[7] = 0;
    }
    const AxisGrid rows(srcHeight, yFactor, bNearest);

    const RowFunctions& functions = Functions();
    const uint8_t* origin = pSrc + top * srcStep + left * 3;
    const int32_t rowValues = srcWidth * 3;
    Tap blended{-1, 0};
    for (int32_t y = 0; y < dstHeight; ++y) {
        const Tap tap = rows.At(y);
        // Rows that sample the same source position share the intermediate row.
        if (tap.index != blended.index || tap.weight != blended.weight) {
            const uint8_t* a = origin + int64_t{tap.index} * srcStep;
            const uint8_t* b = tap.index + 1 < srcHeight ? a + srcStep : a;
            functions.blend(a, b, tap.weight, rowValues, scratch.m_pRow);
            blended = tap;
        }
        functions.resample(scratch.m_pRow, scratch.m_pOffsets, scratch.m_pWeights, dstWidth,
                           pDst + int64_t{y} * dstStep);
    }
    return ippStsNoErr;
}
