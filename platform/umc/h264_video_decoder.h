#pragma once
// ITU-T H.264 decoder; input is an Annex B byte stream, one or more NAL units per call.

#include "platform/umc/libav_video_decoder.h"

namespace UMC {

class H264VideoDecoder : public LibavVideoDecoder {
public:
    H264VideoDecoder() : LibavVideoDecoder(H264_VIDEO) {}
};

} // namespace UMC
