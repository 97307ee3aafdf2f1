#pragma once
// Shared engine of the H.264 and MPEG-4 Part 2 decoders over libavcodec.

#include <memory>

#include "platform/umc/video_decoder.h"

namespace UMC {

class LibavVideoDecoder : public VideoDecoder {
public:
    ~LibavVideoDecoder() override;

    Status Init(BaseCodecParams* pParams) override;
    Status GetFrame(MediaData* pIn, MediaData* pOut) override;
    Status GetInfo(BaseCodecParams* pInfo) override;
    Status Close() override;
    Status Reset() override;

protected:
    explicit LibavVideoDecoder(VideoStreamType streamType);

private:
    struct Engine;

    VideoStreamType m_streamType;
    std::unique_ptr<Engine> m_pEngine;
};

} // namespace UMC
