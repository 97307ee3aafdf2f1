#pragma once
// Runs every entropy decoder over arbitrary bytes, as a hostile camera could send them: the first
// bytes choose the decoder, its band and the Huffman table, the rest is the entropy-coded data. Used
// by the robustness test and the fuzzer; returns the number of primitive calls that succeeded.

#include <cstddef>
#include <cstdint>

namespace ipp_test {

int32_t ExerciseEntropyDecoders(const uint8_t* data, size_t size);

} // namespace ipp_test
