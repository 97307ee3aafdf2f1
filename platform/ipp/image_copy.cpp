// The 3-channel rectangle copy.

#include <cstring>

#include "platform/ipp/ipp_image.h"

// Copies size.height rows of width * 3 bytes between rows that lie srcStep and dstStep bytes
// apart.
IppStatus ippCopy8uC3(const uint8_t* pSrc, int32_t srcStep, uint8_t* pDst, int32_t dstStep, IppiSize size)
{
    if (pSrc == nullptr || pDst == nullptr) {
        return ippStsNullPtrErr;
    }
    if (size.width < 1 || size.height < 1) {
        return ippStsSizeErr;
    }
    const size_t rowBytes = static_cast<size_t>(size.width) * 3;
    for (int32_t y = 0; y < size.height; ++y) {
        // memmove tolerates overlapping rows. Widening y to 64 bits keeps y * step from
        // overflowing int32.
        std::memmove(pDst + int64_t{y} * dstStep, pSrc + int64_t{y} * srcStep, rowBytes);
    }
    return ippStsNoErr;
}
