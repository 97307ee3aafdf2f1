// libFuzzer entry: every entropy decoder over arbitrary bytes and Huffman tables.

#include <cstddef>
#include <cstdint>

#include "tests/platform/ipp/entropy_exercise.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ipp_test::ExerciseEntropyDecoders(data, size);
    return 0;
}
