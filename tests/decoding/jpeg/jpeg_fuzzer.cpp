// libFuzzer target: header query and decoding of arbitrary bytes, with a canary after the buffer.

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "decoding/jpeg/jpeg_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (nSize > (1u << 22))
        return 0;
    CJpegDecoder decoder;
    int32_t nWidth = 0;
    int32_t nHeight = 0;
    int32_t nComponents = 0;
    const int32_t nLength = static_cast<int32_t>(nSize);
    if (!decoder.GetInfo(pData, nLength, nWidth, nHeight, nComponents))
        return 0;
    // The buffer is capped as the control caps its picture buffer; larger pictures must be refused.
    const uint64_t nNeeded = static_cast<uint64_t>(CJpegDecoder::RowStep(nWidth)) * static_cast<uint64_t>(nHeight);
    const uint64_t nCapacity = nNeeded < (16u << 20) ? nNeeded : (16u << 20);
    constexpr size_t kCanaryBytes = 32;
    std::vector<uint8_t> buffer(nCapacity + kCanaryBytes, 0x5A);
    BYTE* pBuffer = buffer.data();
    const int32_t nResult = decoder.Decode(pData, nLength, pBuffer, nCapacity);
    if (nResult != 0 && nResult != 1)
        std::abort();
    for (size_t i = nCapacity; i < buffer.size(); ++i) {
        if (buffer[i] != 0x5A)
            std::abort();
    }
    return 0;
}
