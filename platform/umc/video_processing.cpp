/*
 * Turns a decoded YUV 4:2:0 VideoData into a B,G,R picture inside the caller's RGB24 VideoData.
 * GetFrame first checks formats and sizes, and that every output row fits in the output buffer.
 * When input and output sizes differ, it rescales with libswscale into a buffer the Scaler keeps
 * between calls. It then hands the planes to ConvertYuv420ToBgr24. The parameters from Init or
 * SetParams only choose the scaling filter. Close frees the scaler; Reset keeps it.
 */
#include "platform/umc/video_processing.h"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

#include "platform/umc/color_convert.h"

namespace UMC {

// Rescales a YUV 4:2:0 picture to the output size before the colour conversion.
struct VideoProcessing::Scaler {
    // sws_freeContext accepts a null context, so a Scaler that never scaled needs no check here.
    ~Scaler() { sws_freeContext(pContext); }

    // Reused by sws_getCachedContext, which rebuilds it only when sizes or flags change.
    SwsContext* pContext = nullptr;
    // Holds the rescaled YUV 4:2:0 picture; resized to each output size.
    std::vector<uint8_t> buffer;
};

VideoProcessing::VideoProcessing() = default;

VideoProcessing::~VideoProcessing() = default;

Status VideoProcessing::Init(BaseCodecParams* pParams) { return SetParams(pParams); }

Status VideoProcessing::SetParams(BaseCodecParams* pParams)
{
    // A params object of another type gives UMC_ERR_NULL_PTR, the same as a null pointer.
    auto* pProcessing = dynamic_cast<VideoProcessingParams*>(pParams);
    if (!pProcessing)
        return UMC_ERR_NULL_PTR;
    m_params = *pProcessing;
    return UMC_OK;
}

Status VideoProcessing::GetInfo(BaseCodecParams* pInfo)
{
    auto* pProcessing = dynamic_cast<VideoProcessingParams*>(pInfo);
    if (!pProcessing)
        return UMC_ERR_NULL_PTR;
    *pProcessing = m_params;
    return UMC_OK;
}

Status VideoProcessing::Close()
{
    m_pScaler.reset();
    return UMC_OK;
}

Status VideoProcessing::Reset() { return UMC_OK; }

Status VideoProcessing::GetFrame(MediaData* pIn, MediaData* pOut)
{
    auto* pSrc = dynamic_cast<VideoData*>(pIn);
    auto* pDst = dynamic_cast<VideoData*>(pOut);
    if (!pSrc || !pDst)
        return UMC_ERR_NULL_PTR;
    if (pSrc->GetColorFormat() != YUV420 || pDst->GetColorFormat() != RGB24)
        return UMC_ERR_UNSUPPORTED;

    const int32_t nOutWidth = pDst->GetWidth();
    const int32_t nOutHeight = pDst->GetHeight();
    uint8_t* pOutPixels = pDst->GetPlanePointer(0);
    const uint64_t nPitch = pDst->GetPlanePitch(0);
    const uint64_t nRowBytes = uint64_t{3} * static_cast<uint64_t>(nOutWidth);
    if (nOutWidth <= 0 || nOutHeight <= 0 || !pOutPixels)
        return UMC_ERR_NULL_PTR;
    if (int64_t{nOutWidth} * nOutHeight > MAX_PICTURE_PIXELS)
        return UMC_ERR_INVALID_PARAMS;
    // The pitch must cover 3 bytes a pixel; the PTRDIFF_MAX bound keeps the later cast to
    // ptrdiff_t positive.
    if (nPitch < nRowBytes || nPitch > static_cast<uint64_t>(PTRDIFF_MAX))
        return UMC_ERR_NOT_ENOUGH_BUFFER;
    // The rows must lie inside the buffer; every step is checked so that no product or sum wraps.
    const auto nBufferStart = reinterpret_cast<uintptr_t>(pDst->GetBufferPointer());
    const auto nPixelsStart = reinterpret_cast<uintptr_t>(pOutPixels);
    const uint64_t nBufferSize = pDst->GetBufferSize();
    // The pixels may start anywhere from the buffer's start up to its end.
    if (nPixelsStart < nBufferStart || nPixelsStart - nBufferStart > nBufferSize)
        return UMC_ERR_NOT_ENOUGH_BUFFER;
    const uint64_t nRoom = nBufferSize - (nPixelsStart - nBufferStart);
    if (nRowBytes > nRoom)
        return UMC_ERR_NOT_ENOUGH_BUFFER;
    // The last row starts at pitch*(height-1) and needs nRowBytes, so pitch <=
    // (nRoom-nRowBytes)/(height-1) is tested. Example: width 100, height 10, room 3000 gives
    // nRowBytes 300 and a pitch of at most 2700/9 = 300.
    if (nOutHeight > 1 && nPitch > (nRoom - nRowBytes) / static_cast<uint64_t>(nOutHeight - 1))
        return UMC_ERR_NOT_ENOUGH_BUFFER;

    const int32_t nInWidth = pSrc->GetWidth();
    const int32_t nInHeight = pSrc->GetHeight();
    Yuv420Planes planes{pSrc->GetPlanePointer(0),
                        pSrc->GetPlanePointer(1),
                        pSrc->GetPlanePointer(2),
                        static_cast<ptrdiff_t>(pSrc->GetPlanePitch(0)),
                        static_cast<ptrdiff_t>(pSrc->GetPlanePitch(1)),
                        static_cast<ptrdiff_t>(pSrc->GetPlanePitch(2))};
    if (nInWidth <= 0 || nInHeight <= 0 || !planes.pY || !planes.pU || !planes.pV)
        return UMC_ERR_NULL_PTR;

    // Scaling happens only on a size mismatch; equal sizes convert straight from the input planes.
    if (nInWidth != nOutWidth || nInHeight != nOutHeight) {
        if (!m_pScaler)
            m_pScaler = std::make_unique<Scaler>();
        // Any interpolation value other than INTERPOLATION_LINEAR selects bicubic.
        const int nFlags = m_params.m_nInterpolation == INTERPOLATION_LINEAR ? SWS_BILINEAR : SWS_BICUBIC;
        m_pScaler->pContext = sws_getCachedContext(m_pScaler->pContext, nInWidth, nInHeight, AV_PIX_FMT_YUV420P,
                                                   nOutWidth, nOutHeight, AV_PIX_FMT_YUV420P, nFlags, nullptr, nullptr,
                                                   nullptr);
        if (!m_pScaler->pContext)
            return UMC_ERR_FAILED;
        VideoData scaled;
        const Status status = scaled.Init(nOutWidth, nOutHeight, YUV420, 0);
        if (status != UMC_OK)
            return status;
        // Init comes before SetBufferPointer, so VideoData derives the plane pointers and pitches
        // from this buffer in its default 4:2:0 layout.
        m_pScaler->buffer.resize(scaled.GetYuv420Size());
        scaled.SetBufferPointer(m_pScaler->buffer.data(), m_pScaler->buffer.size());
        const uint8_t* srcPlanes[4] = {planes.pY, planes.pU, planes.pV, nullptr};
        const int srcPitches[4] = {static_cast<int>(planes.nPitchY), static_cast<int>(planes.nPitchU),
                                   static_cast<int>(planes.nPitchV), 0};
        uint8_t* dstPlanes[4] = {scaled.GetPlanePointer(0), scaled.GetPlanePointer(1), scaled.GetPlanePointer(2),
                                 nullptr};
        const int dstPitches[4] = {static_cast<int>(scaled.GetPlanePitch(0)), static_cast<int>(scaled.GetPlanePitch(1)),
                                   static_cast<int>(scaled.GetPlanePitch(2)), 0};
        // sws_scale returns the rows it wrote; anything short of the full output height fails the
        // call.
        if (sws_scale(m_pScaler->pContext, srcPlanes, srcPitches, 0, nInHeight, dstPlanes, dstPitches) != nOutHeight) {
            return UMC_ERR_FAILED;
        }
        // From here the conversion reads the scaled copy, which already has the output size.
        planes = {dstPlanes[0], dstPlanes[1], dstPlanes[2], dstPitches[0], dstPitches[1], dstPitches[2]};
    }

    ConvertYuv420ToBgr24(planes, nOutWidth, nOutHeight, pOutPixels, static_cast<ptrdiff_t>(nPitch));
    return UMC_OK;
}

} // namespace UMC
