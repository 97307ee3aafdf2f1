#pragma once
// Scalar and vector variants of the pixel primitives, exposed so that tests can check that they agree.

#include <cstdint>

namespace ipp_jpeg {

// Byte-shuffle masks that interleave three 16-byte planes into 48 bytes of 3-byte pixels:
// m[j][16 * p + t] picks, for byte t of output block j, the byte of plane p that goes there.
struct InterleaveMasks {
    int8_t m[3][48];
    constexpr InterleaveMasks() : m{}
    {
        for (int j = 0; j < 3; ++j) {
            for (int p = 0; p < 3; ++p) {
                for (int t = 0; t < 16; ++t) {
                    const int pos = 16 * j + t;
                    m[j][16 * p + t] = static_cast<int8_t>(pos % 3 == p ? pos / 3 : -128);
                }
            }
        }
    }
};

inline constexpr InterleaveMasks kInterleaveMasks;

// The JFIF YCbCr to RGB factors in 16-bit fixed point.
constexpr int32_t Fix16(double x) { return static_cast<int32_t>(x * 65536.0 + 0.5); }
inline constexpr int32_t kCrR = Fix16(1.40200);
inline constexpr int32_t kCbB = Fix16(1.77200);
inline constexpr int32_t kCbG = Fix16(0.34414);
inline constexpr int32_t kCrG = Fix16(0.71414);

// The same factors as the vector variants' 16-bit lanes, which add the whole parts separately:
// kCrR = 65536 + kCrRLane, kCbB = 2 * 65536 + kCbBLane, kCrG = 65536 - kCrGLane (G subtracts Cr
// whole), -kCbG = kCbGLane. The braced forms do not compile if a value leaves the 16-bit range.
inline constexpr int16_t kCrRLane{kCrR - 65536};
inline constexpr int16_t kCbBLane{kCbB - 2 * 65536};
inline constexpr int16_t kCrGLane{65536 - kCrG};
inline constexpr int16_t kCbGLane{-kCbG};
// kCbGLane low and kCrGLane high in 32 bits, for the multiply-add of interleaved (Cb, Cr) pairs.
inline constexpr int32_t kGreenLanePair = static_cast<int32_t>(
    static_cast<uint32_t>(static_cast<uint16_t>(kCrGLane)) << 16 | static_cast<uint16_t>(kCbGLane));

void DequantIdct8x8Scalar(const int16_t* block, uint8_t* dst, int32_t step, const uint16_t* quant);
#if defined(__x86_64__)
void DequantIdct8x8Sse2(const int16_t* block, uint8_t* dst, int32_t step, const uint16_t* quant);
bool HasAvx2();
void DequantIdct8x8Avx2(const int16_t* block, uint8_t* dst, int32_t step, const uint16_t* quant);
#endif

void UpsampleH2V1Scalar(const uint8_t* src, int32_t width, uint8_t* dst);
void UpsampleH2V2Scalar(const uint8_t* nearRow, const uint8_t* farRow, int32_t width, uint8_t* dst);
// The scalar row edges that the vector variants share (width at least 2): outputs of column 0, and
// outputs of columns i (1 <= i < width) to the end of the row.
void UpsampleH2V1First(const uint8_t* src, uint8_t* dst);
void UpsampleH2V1Finish(const uint8_t* src, int32_t width, int32_t i, uint8_t* dst);
void UpsampleH2V2First(const uint8_t* nearRow, const uint8_t* farRow, uint8_t* dst);
void UpsampleH2V2Finish(const uint8_t* nearRow, const uint8_t* farRow, int32_t width, int32_t i, uint8_t* dst);
// Order 0: R, G, B bytes; 1: B, G, R bytes.
void YCbCrToPixelsScalar(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* dst, int32_t width,
                         int order);
#if defined(__x86_64__)
void UpsampleH2V1Sse2(const uint8_t* src, int32_t width, uint8_t* dst);
void UpsampleH2V2Sse2(const uint8_t* nearRow, const uint8_t* farRow, int32_t width, uint8_t* dst);
bool HasSsse3();
void YCbCrToPixelsSsse3(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* dst, int32_t width, int order);
void UpsampleH2V1Avx2(const uint8_t* src, int32_t width, uint8_t* dst);
void UpsampleH2V2Avx2(const uint8_t* nearRow, const uint8_t* farRow, int32_t width, uint8_t* dst);
// Three planes into 3-byte pixels, plane i to byte i.
void InterleavePlanes3Ssse3(const uint8_t* a, const uint8_t* b, const uint8_t* c, uint8_t* dst, int32_t width);
void YCbCrToPixelsAvx2(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* dst, int32_t width, int order);
#endif

} // namespace ipp_jpeg
