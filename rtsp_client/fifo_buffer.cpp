/*
 * Implements the ring's writes under the buffer's lock. A write shorter than the capacity first
 * frees room by dropping old bytes in 188-byte steps, then copies the data in and advances the
 * write position. A write of the capacity or more keeps only its newest capacity bytes and
 * restarts the ring at position 0, full. Both raise the discard count whenever stored bytes are
 * lost.
 */
#include "rtsp_client/fifo_buffer.h"

#include <algorithm>
#include <cstring>

void CFifoBuffer::MakeRoomNoLock(int32_t nCount)
{
    const int64_t nStored = DataSizeNoLock();
    const int64_t nFree = int64_t{m_nCapacity} - nStored;
    if (nFree < nCount) {
        // For example, with capacity 1000, 900 stored and 300 to write: free is 100 and the
        // shortfall 200 rounds up to 376 dropped, leaving 524 + 300 = 824, so the buffer is not
        // full.
        const int64_t nShortfall = nCount - nFree;
        // Whole steps of the oldest bytes, but never more than are stored: the new bytes all stay.
        const int64_t nDrop = std::min((nShortfall + DROP_STEP - 1) / DROP_STEP * DROP_STEP, nStored);
        m_nReadPos = static_cast<int32_t>((m_nReadPos + nDrop) % m_nCapacity);
        ++m_nDiscardCount;
        m_bFull = nStored - nDrop + nCount == m_nCapacity;
    } else if (nFree == nCount) {
        m_bFull = true;
    }
}

bool CFifoBuffer::Write(const uint8_t* pData, uint32_t nLength)
{
    UMC::AutomaticMutex guard(m_lock);
    if (!m_bOpen || nLength == 0 || !pData)
        return false;
    if (nLength < static_cast<uint32_t>(m_nCapacity)) {
        const auto nCount = static_cast<int32_t>(nLength);
        MakeRoomNoLock(nCount);
        CopyIn(pData, nCount);
        m_nWritePos = static_cast<int32_t>((int64_t{m_nWritePos} + nCount) % m_nCapacity);
        return true;
    }
    m_nReadPos = 0;
    m_nWritePos = 0;
    std::memcpy(m_pStorage.get(), pData + (nLength - static_cast<uint32_t>(m_nCapacity)),
                static_cast<size_t>(m_nCapacity));
    m_bFull = true;
    ++m_nDiscardCount;
    return true;
}

uint32_t CFifoBuffer::Write(CBuffer& source)
{
    UMC::AutomaticMutex guard(m_lock);
    if (!m_bOpen || &source == this)
        return 0;
    const int32_t nCount = source.GetDataSize();
    if (nCount <= 0)
        return 0;
    if (nCount < m_nCapacity) {
        MakeRoomNoLock(nCount);
        CopyInFrom(source, nCount);
        m_nWritePos = static_cast<int32_t>((int64_t{m_nWritePos} + nCount) % m_nCapacity);
        return static_cast<uint32_t>(nCount);
    }
    m_nReadPos = 0;
    m_nWritePos = 0;
    // The source's oldest bytes beyond one capacity are skipped, so that the copy takes its newest
    // capacity bytes.
    source.Skip(static_cast<uint32_t>(nCount - m_nCapacity));
    CopyInFrom(source, m_nCapacity);
    // All capacity bytes are stored: the write position stays 0 and the buffer is full.
    m_bFull = true;
    ++m_nDiscardCount;
    return static_cast<uint32_t>(m_nCapacity);
}
