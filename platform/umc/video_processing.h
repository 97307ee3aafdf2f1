#pragma once
// Post-processing of decoded pictures: planar YUV 4:2:0 in, 24-bit B,G,R out, with ITU-R BT.601
// video-range coefficients. A picture whose size differs from the output is first rescaled with
// linear interpolation; deinterlacing method 0 leaves the picture as it is.

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/umc/base_codec.h"

namespace UMC {

class VideoProcessingParams : public BaseCodecParams {
public:
    int32_t m_nInterpolation = INTERPOLATION_LINEAR;
    int32_t m_nDeinterlacing = DEINTERLACING_NONE;
};

class VideoProcessing : public BaseCodec {
public:
    VideoProcessing();
    ~VideoProcessing() override;

    Status Init(BaseCodecParams* pParams) override;
    // pIn: a YUV420 VideoData with its three planes set; pOut: an RGB24 VideoData over the
    // caller's buffer. Every byte written is checked against the output buffer's size.
    Status GetFrame(MediaData* pIn, MediaData* pOut) override;
    Status GetInfo(BaseCodecParams* pInfo) override;
    Status Close() override;
    Status Reset() override;
    Status SetParams(BaseCodecParams* pParams) override;

private:
    struct Scaler;

    VideoProcessingParams m_params;
    std::unique_ptr<Scaler> m_pScaler;
};

} // namespace UMC
