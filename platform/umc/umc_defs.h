#pragma once
// Status codes, colour formats, stream types and flags of the media-codec kit.

#include <cstdint>

namespace UMC {

using Status = int32_t;

inline constexpr Status UMC_OK = 0;
inline constexpr Status UMC_ERR_FAILED = -999;
inline constexpr Status UMC_ERR_NOT_INITIALIZED = -998;
inline constexpr Status UMC_ERR_NOT_ENOUGH_DATA = -996;
inline constexpr Status UMC_ERR_NULL_PTR = -995;
inline constexpr Status UMC_ERR_INVALID_STREAM = -993;
inline constexpr Status UMC_ERR_INVALID_PARAMS = -992;
inline constexpr Status UMC_ERR_NOT_ENOUGH_BUFFER = -991;
inline constexpr Status UMC_ERR_ALLOC = -990;
inline constexpr Status UMC_ERR_NOT_IMPLEMENTED = -980;
inline constexpr Status UMC_ERR_UNSUPPORTED = -879;

enum ColorFormat : int32_t {
    NONE_COLOR = -1,
    YUV420 = 5, // planar Y, U (Cb), V (Cr); chroma halved in both directions
    RGB24 = 12, // 24 bits a pixel, stored B, G, R
};

enum VideoStreamType : int32_t {
    UNDEF_VIDEO = 0,
    MPEG4_VIDEO = 0x14,
    H264_VIDEO = 0x180,
};

enum InterlaceType : int32_t {
    PROGRESSIVE = 0,
};

// Decoder flags.
inline constexpr uint32_t FLAG_VDEC_REORDER = 4; // pictures in display order

// Post-processing methods.
inline constexpr int32_t DEINTERLACING_NONE = 0;
inline constexpr int32_t INTERPOLATION_LINEAR = 2;

// Largest picture the decoders accept, in pixels (width x height).
inline constexpr int64_t MAX_PICTURE_PIXELS = int64_t{8192} * 8192;

} // namespace UMC
