#pragma once
// The kit's video decoder interface and its parameter records.

#include <cstdint>

#include "platform/umc/base_codec.h"

namespace UMC {

struct VideoStreamInfo {
    ColorFormat m_colorFormat = YUV420;
    int32_t m_nWidth = 0;
    int32_t m_nHeight = 0;
    uint32_t m_nBitrate = 0;
    int32_t m_nAspectRatioWidth = 1;
    int32_t m_nAspectRatioHeight = 1;
    double m_dFramerate = 0.0;
    double m_dDuration = 0.0;
    InterlaceType m_interlaceType = PROGRESSIVE;
    VideoStreamType m_streamType = UNDEF_VIDEO;
    int32_t m_nStreamSubtype = 0; // 0: H.264 as an Annex B byte stream
    uint32_t m_nStreamPID = 0;
};

class VideoDecoderParams : public BaseCodecParams {
public:
    VideoStreamInfo m_info;
    MediaData* m_pData = nullptr; // initialisation data (stream headers), not owned
    uint32_t m_nFlags = 0;
    int32_t m_nThreads = 0;
    BaseCodec* m_pPostProcessing = nullptr; // not owned
};

// Decodes compressed units and hands every picture to the post-processing object, which writes it
// into the output picture. GetFrame returns UMC_OK exactly when a picture was written; a picture
// that cannot be written is dropped. With no output picture GetFrame only takes the input: UMC_OK
// then says that a picture is ready, which waits for the next call.
class VideoDecoder : public BaseCodec {
public:
    // GetInfo fills a VideoDecoderParams record; its size is that of the picture GetFrame gives
    // out next, or, while none is ready, that of the last one (after Init: from the stream's
    // headers).
};

} // namespace UMC
