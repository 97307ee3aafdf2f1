#pragma once
// Fixed-capacity byte ring buffer with its own recursive lock. Reads never wait: a read of more
// bytes than are stored fails at once. Writing is left to the derived FIFO.

#include <cstdint>
#include <memory>

#include "platform/umc/umc_mutex.h"

class CBuffer {
public:
    CBuffer() = default;
    ~CBuffer();
    CBuffer(const CBuffer&) = delete;
    CBuffer& operator=(const CBuffer&) = delete;

    // Moves every byte stored in the source into this buffer; returns the number moved.
    virtual uint32_t Write(CBuffer& source) = 0;
    // Appends length bytes; true when they were taken.
    virtual bool Write(const uint8_t* pData, uint32_t nLength) = 0;

    // Opens the buffer with new storage of size bytes (at least 188), emptying it. Sizes below
    // 188 are refused with false and change nothing. Allocation failure throws std::bad_alloc.
    bool Allocate(int32_t nSize);
    void Free();
    void Clear();
    bool Read(uint8_t* pDest, uint32_t nCount);
    bool Skip(uint32_t nCount);
    int32_t GetDataSize();
    int32_t GetFreeSize();

    static constexpr int32_t MIN_CAPACITY = 188;

protected:
    // The operations below run under a lock their caller holds.
    int32_t DataSizeNoLock() const;
    void Peek(uint8_t* pDest, int32_t nCount, int32_t nOffset) const;
    void CopyIn(const uint8_t* pData, int32_t nCount);
    void CopyInFrom(CBuffer& source, int32_t nCount);
    // Empties the buffer (positions 0, not full) and counts it as a discard.
    void ClearNoLock();

    UMC::Mutex m_lock;
    int32_t m_nCapacity = 0;
    std::unique_ptr<uint8_t[]> m_pStorage;
    int32_t m_nWritePos = 0;
    int32_t m_nReadPos = 0;
    bool m_bFull = false;
    bool m_bOpen = false;
    // Counts every event that discards stored bytes other than a read or skip (overflow drops,
    // oversized writes, clears, reallocation), so that offsets kept into the stored bytes can be
    // recognised as stale.
    uint64_t m_nDiscardCount = 0;
};
