#pragma once
// ISO/IEC 14496-2 (MPEG-4 Part 2) decoder; input is one video object plane per call, with any
// headers in front of it. Init takes the video object layer header from the initialisation data.

#include "platform/umc/libav_video_decoder.h"

namespace UMC {

class MPEG4VideoDecoder : public LibavVideoDecoder {
public:
    MPEG4VideoDecoder() : LibavVideoDecoder(MPEG4_VIDEO) {}
};

} // namespace UMC
