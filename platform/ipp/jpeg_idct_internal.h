#pragma once
// Constants of the accurate integer inverse DCT shared by its scalar and vector variants.

#include <algorithm>
#include <cstdint>

namespace ipp_jpeg::idct {

inline constexpr int kConstBits = 13;
inline constexpr int kPass1Bits = 2;
inline constexpr int kPass1Shift = kConstBits - kPass1Bits;
inline constexpr int kPass2Shift = kConstBits + kPass1Bits + 3;

// Multipliers: the cosine factors times 2^13, rounded.
inline constexpr int32_t C0298 = 2446;
inline constexpr int32_t C0390 = 3196;
inline constexpr int32_t C0541 = 4433;
inline constexpr int32_t C0765 = 6270;
inline constexpr int32_t C0899 = 7373;
inline constexpr int32_t C1175 = 9633;
inline constexpr int32_t C1501 = 12299;
inline constexpr int32_t C1847 = 15137;
inline constexpr int32_t C1961 = 16069;
inline constexpr int32_t C2053 = 16819;
inline constexpr int32_t C2562 = 20995;
inline constexpr int32_t C3072 = 25172;

// Dequantised coefficient: the product wraps to 16 bits.
inline int16_t Dequant(int16_t coef, uint16_t q)
{
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(coef) * q));
}

// The one sample value of a block whose only non-zero coefficient is the DC one (dequantised d).
inline uint8_t DcOnlySample(int32_t d)
{
    const int32_t pass1 = std::clamp<int32_t>(d * 4, -32768, 32767);
    return static_cast<uint8_t>(std::clamp<int32_t>(((pass1 + 16) >> 5) + 128, 0, 255));
}

// A 32-bit lane holding the 16-bit pair (a, b), a in the low half, for multiply-add.
inline int32_t PairBits(int32_t a, int32_t b)
{
    return static_cast<int32_t>((static_cast<uint32_t>(b) << 16) | static_cast<uint16_t>(a));
}

} // namespace ipp_jpeg::idct
