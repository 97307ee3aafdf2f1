/*
 * Owns one aligned block from ippMallocAligned. Allocate releases the old block before asking for
 * a new one, so after a failure the buffer is empty with size 0.
 */
#include "decoding/jpeg/memory_buffer.h"

#include "decoding/jpeg/jpeg_types.h"
#include "platform/ipp/ipp_core.h"

CMemoryBuffer::~CMemoryBuffer() { Free(); }

int32_t CMemoryBuffer::Allocate(int64_t nSize)
{
    Free();
    m_pData = static_cast<uint8_t*>(ippMallocAligned(nSize));
    if (m_pData == nullptr) {
        m_nSize = 0;
        return JpegErrNoMemory;
    }
    m_nSize = nSize;
    return JpegOk;
}

int32_t CMemoryBuffer::Free()
{
    ippFreeAligned(m_pData);
    m_pData = nullptr;
    m_nSize = 0;
    return JpegOk;
}
