#pragma once
// Shared helpers of the JPEG decoder tests: synthetic pictures, segment surgery on JPEG bytes,
// decoding through the wrapper and comparison with the reference decoder under stated masks.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/libjpeg_oracle.h"

class COurJPEGDecoder;

namespace jpeg_test {

using libjpeg_oracle::Decode;
using libjpeg_oracle::Encode;
using libjpeg_oracle::EncodeOptions;
using libjpeg_oracle::Image;
using libjpeg_oracle::ScanLayout;
using libjpeg_oracle::Space;

using Bytes = std::vector<uint8_t>;

// A camera-like picture: gradients, edges and seeded noise; nChannels bytes a pixel.
Bytes MakePicture(int32_t nWidth, int32_t nHeight, int32_t nChannels, uint32_t nSeed);

// A scan script of three components that codes each component in scans of its own: sequential, or
// progressive with spectral selection and successive approximation in mixed component order.
std::vector<ScanLayout> OneScanPerComponent(bool bProgressive);

// One marker segment before the first scan: its code and the bytes after its length field.
struct Segment {
    int32_t nMarker = 0;
    Bytes payload;
};

// A picture split into SOI, the segments up to and including the first SOS, and the bytes after it.
struct SplitPicture {
    std::vector<Segment> segments;
    Bytes rest;
};
SplitPicture Split(const Bytes& jpeg);
Bytes Join(const SplitPicture& picture);
// Removes every segment with the given marker code before the first scan.
Bytes StripSegments(const Bytes& jpeg, int32_t nMarker);
// Inserts a segment right after SOI.
Bytes InsertAfterSoi(const Bytes& jpeg, int32_t nMarker, const Bytes& payload);
// Offset of the first occurrence of FF nMarker, or -1.
int64_t FindMarker(const Bytes& jpeg, int32_t nMarker, int64_t nFrom = 0);

// The wrapper's output: rows of RowStep(width) bytes, B, G, R.
struct BgrPicture {
    int32_t nWidth = 0;
    int32_t nHeight = 0;
    uint32_t nStep = 0;
    Bytes pixels;
};
// The destination bytes CJpegDecoder needs for a picture of the given size.
uint64_t Capacity(int32_t nWidth, int32_t nHeight);
// Decodes through CJpegDecoder; false when GetInfo or Decode fails.
bool DecodeBgr(const Bytes& jpeg, BgrPicture& picture);

// Gives the decoding walk jpeg as its source and walks the header; the walk's status.
int32_t ParseHeader(COurJPEGDecoder& decoder, const Bytes& jpeg, int32_t& nWidth, int32_t& nHeight);
// Points the decoding walk's destination at pDst: nWidth x nHeight pixels in rows nStep bytes apart,
// each one grey sample (nChannels 1) or B, G, R (nChannels 3) of nPrecision bits.
void SetDestination(COurJPEGDecoder& decoder, uint8_t* pDst, int32_t nWidth, int32_t nHeight, int32_t nStep,
                    int32_t nChannels, int32_t nPrecision);

// Pixels where the design's upsampling differs from the reference decoder's by intent.
using Mask = std::function<bool(int32_t x, int32_t y)>;
Mask NoMask();
// 2x2 chroma: the last row of every MCU row (nMcuHeight rows each).
Mask LastRowOfMcuRows(int32_t nMcuHeight);
// 2x1 chroma: the last column when the width is even and not a multiple of the MCU width.
Mask LastColumnIfEven(int32_t nWidth, int32_t nMcuWidth);

// 2x2 chroma, vertically: the last row when the height is even and not a multiple of the MCU height.
Mask LastRowIfEven(int32_t nHeight, int32_t nMcuHeight);
// Any of the masks.
Mask Either(std::vector<Mask> masks);

// Compares every sample outside the mask; returns an empty string when equal, else a description.
std::string Compare(const BgrPicture& ours, const Image& reference, const Mask& mask);

} // namespace jpeg_test
