#pragma once
// Byte-stream building blocks for the frame FIFO tests.

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace fifo_test {

using Bytes = std::vector<uint8_t>;

inline Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Payload bytes that never form 00 00 or a start code.
inline Bytes Payload(uint32_t nSize, uint32_t nSeed) {
    Bytes out;
    for (uint32_t i = 0; i < nSize; ++i) out.push_back(static_cast<uint8_t>(0x10 + (i * 7 + nSeed * 13) % 0xE0));
    return out;
}

inline const Bytes kSc3 = {0, 0, 1};
inline const Bytes kSc4 = {0, 0, 0, 1};
inline const Bytes kZero = {0};

}  // namespace fifo_test
