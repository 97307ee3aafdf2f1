// Feeds arbitrary writes through the frame FIFO's splitters in both modes. Each input is split into
// writes by its own bytes; every unit must lie inside the destination's capacity.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "rtsp_client/framed_fifo_buffer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    if (nSize < 3)
        return 0;
    const bool bH264 = pData[0] & 1;
    const int32_t nCapacity = 188 + (pData[1] << 4);
    const uint32_t nDestCapacity = 16 + pData[2] * 8u;
    pData += 3;
    nSize -= 3;

    CFramedFifoBuffer fifo;
    fifo.Allocate(nCapacity);
    fifo.m_bIsH264 = bH264;
    // One byte past the capacity guards against writes beyond it.
    std::vector<uint8_t> dest(nDestCapacity + 1, 0x5A);
    size_t nPos = 0;
    while (nPos < nSize) {
        const size_t nCount = 1 + pData[nPos] % 97;
        const size_t nTake = nCount < nSize - nPos - 1 ? nCount : nSize - nPos - 1;
        if (nTake > 0)
            fifo.WriteFrame(pData + nPos + 1, static_cast<uint32_t>(nTake));
        nPos += 1 + nTake;
        if ((pData[nPos - 1] & 7) == 0)
            fifo.m_bAbort = !fifo.m_bAbort;
        for (int i = 0; i < 4; ++i) {
            uint32_t nLength = nDestCapacity;
            const bool bGot = bH264 ? fifo.GetH264Frame(dest.data(), nLength)
                                    : fifo.GetMpeg4Frame(dest.data(), nLength);
            if (!bGot)
                break;
            if (nLength > nDestCapacity || dest[nDestCapacity] != 0x5A)
                std::abort();
        }
        if (fifo.GetDataSize() < 0 || fifo.GetDataSize() > nCapacity)
            std::abort();
    }
    return 0;
}
