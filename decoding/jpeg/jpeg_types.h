#pragma once
// Status codes, colour codes, sampling classes and coding modes of the JPEG decoder.

#include <cstdint>

enum JpegStatus : int32_t {
    JpegOk = 0,
    JpegErrUnsupported = -1,        // a feature or output combination the decoder does not handle
    JpegErrInternal = -2,           // a primitive or table build failed, damaged entropy-coded data
    JpegErrEndOfData = -3,          // the data ended before the item being read
    JpegErrNoMemory = -4,           // no buffer was available
    JpegErrSegmentLength = -5,      // a segment's length field does not match its contents
    JpegErrHuffmanCounts = -6,      // a DHT table that cannot be held (too many codes, id above 3)
    JpegErrQuantTableId = -7,       // a quantisation table id above 3, undefined or of bad precision
    JpegErrScanComponentCount = -8, // a scan with fewer than 1 or more than 4 components
    JpegErrFrameParams = -9,        // bad frame or scan parameters
    JpegErrScanComponentId = -10,   // a scan names a component the frame lacks, twice, or a table above 3
    JpegErrSampling = -11,          // a one-component frame whose sampling factors are not 1x1
};

enum JpegColor : int32_t {
    ColorOther = 0,
    ColorGray = 1,
    ColorRGB = 2,
    ColorBGR = 3,
    ColorYCbCr = 4,
    ColorCMYK = 5,
    ColorYCCK = 6,
};

enum JpegSampling : int32_t {
    Sampling444 = 0,
    Sampling422 = 1,
    Sampling440 = 2,
    Sampling420 = 3,
    SamplingOther = 4,
};

enum JpegMode : int32_t {
    ModeSequential = 0,
    ModeProgressive = 1,
    ModeLossless = 2,
};
