#pragma once
// An owned block of memory aligned to 32 bytes.

#include <cstdint>

class CMemoryBuffer {
public:
    CMemoryBuffer() = default;
    CMemoryBuffer(const CMemoryBuffer&) = delete;
    CMemoryBuffer& operator=(const CMemoryBuffer&) = delete;
    virtual ~CMemoryBuffer();

    // Replaces the block by an uninitialised one of nSize bytes; -4 (and no block) when none is
    // available or nSize is 0 or less.
    int32_t Allocate(int64_t nSize);
    int32_t Free();

    int64_t m_nSize = 0;
    uint8_t* m_pData = nullptr;
};
