#pragma once
// Streams made with ffmpeg at test time, the way an RTP receiver hands them to the frame FIFO,
// and the reference decode: libavcodec on the whole file, converted with the BT.601 formula.

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/reference_bgr.h"

namespace video_test {

using Bytes = std::vector<uint8_t>;

// A temporary folder removed with the object.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string Path(const std::string& name) const { return m_strPath + "/" + name; }

private:
    std::string m_strPath;
};

// Runs a shell command; true when it exits with 0.
bool Run(const std::string& command);
Bytes ReadFile(const std::string& path);

// Encodes a moving test picture into path with the given ffmpeg output options.
bool Encode(const std::string& path, int32_t nWidth, int32_t nHeight, int32_t nFrames, const std::string& options);

// H.264 Annex B stream cut into NAL units without their start codes (one RTP frame each).
std::vector<Bytes> SplitH264Nals(const Bytes& stream);
// MPEG-4 Part 2 stream cut into writes that each end with one VOP, headers in front of it kept.
std::vector<Bytes> SplitMpeg4Vops(const Bytes& stream);

struct FifoCut {
    std::vector<Bytes> units;
    int32_t nRefusedWrites = 0;
};
// The decoding units the frame FIFO (1,000,000 bytes) cuts from the stream written one RTP frame
// at a time, as split above, taking units after every write.
FifoCut CutUnits(const Bytes& stream, bool bH264);

// 24-bit B,G,R in rows padded to 4 bytes, top row first.
struct Picture {
    int32_t nWidth = 0;
    int32_t nHeight = 0;
    Bytes pixels;
};

struct ReferenceDecode {
    std::vector<Picture> pictures; // display order, every picture of the file
    int32_t nReorderDelay = 0;     // pictures the decoder holds back for reordering
    int32_t nErrors = 0;           // packets refused, failed receives and pictures with decode errors
};
// Decodes the whole file with libavcodec (parser, decoder, flush).
ReferenceDecode DecodeWithLibavcodec(const Bytes& stream, bool bH264);

// Pictures plain libavcodec returns for these packets, sent one by one without a final flush
// (H.264 packets may hold single slices).
int32_t CountPicturesOfPackets(const std::vector<Bytes>& packets, bool bH264);

// ffmpeg's own conversion of the file to bgr24 (rows of 3 x width bytes), one entry a picture.
std::vector<Bytes> DecodeWithFfmpegBgr24(const std::string& path, int32_t nWidth, int32_t nHeight);

} // namespace video_test
