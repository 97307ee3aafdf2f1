#pragma once
// Where the pictures of an H.264 stream begin and end, decided one decoding unit at a time (NAL
// units holding at most one slice, as the frame FIFO cuts them), so that the decoder can be given
// each picture in one piece. libavcodec, given a picture slice by slice, conceals the whole rest
// of the picture after every slice: with N slices that is N - 1 concealments per picture, most of
// the decoding time.
//
// A picture begins with a slice whose first macroblock is not beyond the previous slice's (the
// test libavcodec's own H.264 parser makes), or after an access unit delimiter, parameter set,
// SEI message, end of sequence or stream, or NAL unit type 14 to 18 that follows a slice. Its end
// is known for certain only when the next picture begins, one picture interval later; so a slice
// that starts at or beyond where the previous picture's last slice started is taken to end its
// picture. A wrong guess costs one concealment of the rest of the picture, never a wrong picture:
// the decoder takes a picture in pieces too.

#include <cstddef>
#include <cstdint>

namespace UMC {

struct H264UnitPlan {
    bool bSendBefore = false; // the units collected before this one hold a whole picture
    bool bSendAfter = false;  // with this unit the picture is whole (or taken to be)
};

class H264PictureBoundaries {
public:
    H264UnitPlan Plan(const uint8_t* pUnit, size_t nSize);

    // First macroblock of the slice in a NAL unit of type 1, 2 or 5 (bytes after the start code,
    // header byte included), or -1 when the bytes end before it.
    static int64_t FirstMacroblock(const uint8_t* pNal, size_t nSize);

private:
    // First macroblocks of the open picture's last slice so far and of the previous picture's
    // last slice; -1 where not known.
    bool m_bOpen = false; // a picture has begun and its end is not known yet
    int64_t m_nLastFirstMb = -1;
    int64_t m_nFinalFirstMb = -1;
};

} // namespace UMC
