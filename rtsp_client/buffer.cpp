/*
 * A byte ring buffer guarded by one lock. m_nReadPos and m_nWritePos index m_pStorage modulo
 * m_nCapacity, and m_bFull tells full from empty when the two are equal. Read and Skip advance the
 * read side, and Peek copies out without moving anything. CopyIn and CopyInFrom write at the write
 * position but leave it where it was.
 */
#include "rtsp_client/buffer.h"

#include <algorithm>
#include <cstring>

CBuffer::~CBuffer() { Free(); }

bool CBuffer::Allocate(int32_t nSize)
{
    UMC::AutomaticMutex guard(m_lock);
    // A size below MIN_CAPACITY is refused and leaves the current storage and contents as they
    // were.
    if (nSize < MIN_CAPACITY)
        return false;
    Free();
    // Touched once here: otherwise the writer takes a page fault for every 4 KB of its first pass
    // through the storage, which at a camera's bit rate lasts many seconds of streaming.
    m_pStorage = std::make_unique<uint8_t[]>(static_cast<size_t>(nSize));
    m_nCapacity = nSize;
    m_bOpen = true;
    return true;
}

void CBuffer::Free()
{
    UMC::AutomaticMutex guard(m_lock);
    m_bOpen = false;
    m_bFull = false;
    m_pStorage.reset();
    m_nCapacity = 0;
    m_nReadPos = 0;
    m_nWritePos = 0;
    // m_nDiscardCount counts every Free and Clear, including the Free that Allocate does before it
    // allocates.
    ++m_nDiscardCount;
}

void CBuffer::Clear()
{
    UMC::AutomaticMutex guard(m_lock);
    ClearNoLock();
}

void CBuffer::ClearNoLock()
{
    m_nReadPos = 0;
    m_nWritePos = 0;
    m_bFull = false;
    ++m_nDiscardCount;
}

bool CBuffer::Read(uint8_t* pDest, uint32_t nCount)
{
    UMC::AutomaticMutex guard(m_lock);
    if (!m_bOpen || nCount == 0 || !pDest || nCount > static_cast<uint32_t>(DataSizeNoLock()))
        return false;
    Peek(pDest, static_cast<int32_t>(nCount), 0);
    // Example: with capacity 100, read position 90 and 30 bytes held, Read(20) copies 10 bytes
    // from the end and 10 from the start. The read position becomes (90 + 20) % 100 = 10. The
    // int64 sum cannot overflow.
    m_nReadPos = static_cast<int32_t>((int64_t{m_nReadPos} + nCount) % m_nCapacity);
    m_bFull = false;
    return true;
}

bool CBuffer::Skip(uint32_t nCount)
{
    UMC::AutomaticMutex guard(m_lock);
    if (!m_bOpen || nCount == 0 || nCount > static_cast<uint32_t>(DataSizeNoLock()))
        return false;
    m_nReadPos = static_cast<int32_t>((int64_t{m_nReadPos} + nCount) % m_nCapacity);
    m_bFull = false;
    return true;
}

int32_t CBuffer::GetDataSize()
{
    UMC::AutomaticMutex guard(m_lock);
    return DataSizeNoLock();
}

int32_t CBuffer::GetFreeSize()
{
    UMC::AutomaticMutex guard(m_lock);
    return m_nCapacity - DataSizeNoLock();
}

int32_t CBuffer::DataSizeNoLock() const
{
    if (m_nWritePos > m_nReadPos)
        return m_nWritePos - m_nReadPos;
    if (m_nWritePos < m_nReadPos)
        return m_nCapacity - m_nReadPos + m_nWritePos;
    // Equal positions mean either empty or full, and only m_bFull decides which.
    return m_bFull ? m_nCapacity : 0;
}

void CBuffer::Peek(uint8_t* pDest, int32_t nCount, int32_t nOffset) const
{
    if (!m_pStorage || nCount <= 0)
        return;
    const int32_t nStart = static_cast<int32_t>((int64_t{m_nReadPos} + nOffset) % m_nCapacity);
    const int32_t nFirst = std::min(nCount, m_nCapacity - nStart);
    std::memcpy(pDest, m_pStorage.get() + nStart, static_cast<size_t>(nFirst));
    if (nCount > nFirst)
        std::memcpy(pDest + nFirst, m_pStorage.get(), static_cast<size_t>(nCount - nFirst));
}

void CBuffer::CopyIn(const uint8_t* pData, int32_t nCount)
{
    if (!m_pStorage || nCount <= 0)
        return;
    const int32_t nFirst = std::min(nCount, m_nCapacity - m_nWritePos);
    std::memcpy(m_pStorage.get() + m_nWritePos, pData, static_cast<size_t>(nFirst));
    if (nCount > nFirst)
        std::memcpy(m_pStorage.get(), pData + nFirst, static_cast<size_t>(nCount - nFirst));
}

void CBuffer::CopyInFrom(CBuffer& source, int32_t nCount)
{
    if (!m_pStorage || nCount <= 0)
        return;
    const int32_t nFirst = std::min(nCount, m_nCapacity - m_nWritePos);
    // Each piece goes through source.Read, which takes the source's own lock. A piece larger than
    // the source's data makes that Read return false and copy nothing.
    source.Read(m_pStorage.get() + m_nWritePos, static_cast<uint32_t>(nFirst));
    if (nCount > nFirst)
        source.Read(m_pStorage.get(), static_cast<uint32_t>(nCount - nFirst));
}
