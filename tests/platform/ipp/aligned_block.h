#pragma once
// Imaging-kit blocks (ippMallocAligned) owned by std::unique_ptr.

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "platform/ipp/ipp_core.h"

namespace ipp_test {

struct AlignedFree {
    void operator()(void* p) const { ippFreeAligned(p); }
};

template <typename T>
using AlignedPtr = std::unique_ptr<T, AlignedFree>;

// A block of the size sizeFn (one of the kit's Size functions) reports; aborts when it fails.
template <typename T>
AlignedPtr<T> AllocateAligned(IppStatus (*sizeFn)(int32_t*))
{
    int32_t size = 0;
    if (sizeFn(&size) != 0) {
        std::abort();
    }
    return AlignedPtr<T>(static_cast<T*>(ippMallocAligned(size)));
}

} // namespace ipp_test
