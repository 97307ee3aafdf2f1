#include "rtsp_client/framed_fifo_buffer.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "platform/umc/mpeg4_bitstream.h"

bool CFramedFifoBuffer::IsSliceNal(uint8_t nNalHeader)
{
    switch (nNalHeader & 0x1F) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 19:
        return true;
    default:
        return false;
    }
}

bool CFramedFifoBuffer::IsParameterSetNal(uint8_t nNalHeader)
{
    switch (nNalHeader & 0x1F) {
    case 7:
    case 8:
    case 13:
        return true;
    default:
        return false;
    }
}

bool CFramedFifoBuffer::WriteFrame(const uint8_t* pData, uint32_t nLength)
{
    static constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};
    if (!pData || nLength == 0)
        return false;
    bool bMayCompleteUnit = true;
    {
        // One lock for the whole write, so that a reader never sees a start code without its frame.
        UMC::AutomaticMutex guard(m_lock);
        if (m_bIsH264) {
            if (int64_t{GetFreeSize()} < int64_t{nLength} + 4)
                return false;
            Write(kStartCode, 4);
            // An H.264 unit ends only at the next slice: parameter sets, delimiters and
            // supplemental information complete none, so they wake no one.
            bMayCompleteUnit = IsSliceNal(pData[0]);
        }
        if (!Write(pData, nLength))
            return false;
        if (!bMayCompleteUnit)
            return true;
        m_nWrites.fetch_add(1);
    }
    // Taking the waiter's mutex orders the count before the notification: a waiter either sees
    // the new count or is already asleep and is woken.
    {
        std::lock_guard<std::mutex> wait(m_waitMutex);
    }
    m_written.notify_all();
    return true;
}

bool CFramedFifoBuffer::WaitForFrame(uint32_t nMilliseconds)
{
    std::unique_lock<std::mutex> wait(m_waitMutex);
    return m_written.wait_for(wait, std::chrono::milliseconds(nMilliseconds),
                              [this] { return m_nWrites.load() != m_nWritesSeen.load(); });
}

bool CFramedFifoBuffer::PrepareScratchNoLock()
{
    if (m_nScratchSize != m_nCapacity) {
        m_pScratch.reset();
        m_nScratchSize = 0;
        if (m_nCapacity > 0) {
            m_pScratch = std::make_unique_for_overwrite<uint8_t[]>(static_cast<size_t>(m_nCapacity));
            m_nScratchSize = m_nCapacity;
        }
    }
    return m_pScratch != nullptr;
}

void CFramedFifoBuffer::ForgetMpeg4StateNoLock()
{
    m_nFrameStart = -1;
    m_nVosStart = -1;
    m_nScanPos = 0;
    m_nSeenDiscards = m_nDiscardCount;
}

void CFramedFifoBuffer::EmptyQueueNoLock()
{
    ClearNoLock();
    ForgetMpeg4StateNoLock();
}

void CFramedFifoBuffer::Reset()
{
    UMC::AutomaticMutex guard(m_lock);
    m_pScratch.reset();
    m_nScratchSize = 0;
    m_bAbort = false;
    m_bIsH264 = false;
    EmptyQueueNoLock();
}

uint8_t CFramedFifoBuffer::ByteAtNoLock(int32_t nOffset) const
{
    const int32_t nIndex = m_nReadPos + nOffset;
    return m_pStorage[static_cast<size_t>(nIndex < m_nCapacity ? nIndex : nIndex - m_nCapacity)];
}

int32_t CFramedFifoBuffer::FindStartCodeNoLock(int32_t nFrom, int32_t nTo) const
{
    // The 01 of the prefix is sought with memchr in each contiguous run of the ring; the two zeros
    // in front of it may lie across the wrap.
    int32_t nOffset = nFrom + 2;
    const int32_t nEnd = nTo - 1;
    while (nOffset < nEnd) {
        const int32_t nIndex = m_nReadPos + nOffset < m_nCapacity ? m_nReadPos + nOffset
                                                                  : m_nReadPos + nOffset - m_nCapacity;
        const int32_t nRun = std::min(nEnd - nOffset, m_nCapacity - nIndex);
        const uint8_t* pRun = m_pStorage.get() + nIndex;
        const auto* pOne = static_cast<const uint8_t*>(std::memchr(pRun, 1, static_cast<size_t>(nRun)));
        if (pOne == nullptr) {
            nOffset += nRun;
            continue;
        }
        const int32_t nFound = nOffset + static_cast<int32_t>(pOne - pRun);
        if (ByteAtNoLock(nFound - 1) == 0 && ByteAtNoLock(nFound - 2) == 0)
            return nFound - 2;
        nOffset = nFound + 1;
    }
    return -1;
}

void CFramedFifoBuffer::ForgetH264StateNoLock()
{
    m_nH264ScanPos = 0;
    m_bH264ParameterSet = false;
    m_bH264Slice = false;
}

bool CFramedFifoBuffer::GetH264Frame(uint8_t* pDest, uint32_t& nLength)
{
    UMC::AutomaticMutex guard(m_lock);
    m_nWritesSeen.store(m_nWrites.load());
    if (!pDest || !m_pStorage)
        return false;
    int32_t nStored = DataSizeNoLock();
    if (nStored < 4)
        return false;
    // The scan state of an earlier call holds only while nothing but writes changed the queue.
    if (m_nH264ReadPos != m_nReadPos || m_nH264Discards != m_nDiscardCount || m_nH264ScanPos > nStored) {
        ForgetH264StateNoLock();
    }
    int32_t nPos = m_nH264ScanPos;
    for (int32_t nOffset; (nOffset = FindStartCodeNoLock(nPos, nStored)) >= 0; nPos = nOffset + 3) {
        const uint8_t nHeader = ByteAtNoLock(nOffset + 3);
        const bool bDropInFront = (IsParameterSetNal(nHeader) && !m_bH264ParameterSet && !m_bH264Slice) ||
                                  (IsSliceNal(nHeader) && !m_bH264Slice && !m_bH264ParameterSet);
        if (bDropInFront && nOffset > 0) {
            Skip(static_cast<uint32_t>(nOffset));
            nStored -= nOffset;
            nOffset = 0;
        }
        if (IsParameterSetNal(nHeader) && !m_bH264Slice) {
            m_bH264ParameterSet = true;
        } else if (IsSliceNal(nHeader) && !m_bH264Slice) {
            m_bH264Slice = true;
        } else if (IsSliceNal(nHeader)) {
            // The unit ends at the next slice's prefix.
            const auto nUnit = static_cast<uint32_t>(nOffset);
            const bool bFits = nUnit <= nLength;
            if (bFits) {
                Peek(pDest, nOffset, 0);
                nLength = nUnit;
            }
            // A unit too long for the caller is dropped: left queued it would block every later one.
            Skip(nUnit);
            ForgetH264StateNoLock();
            return bFits;
        }
    }
    if (!m_bH264ParameterSet && !m_bH264Slice) {
        if (nStored > 0)
            Skip(static_cast<uint32_t>(nStored));
        ForgetH264StateNoLock();
        return false;
    }
    // A queue this full without a complete unit would soon refuse every frame the writer has,
    // the one that completes the unit included.
    if (m_nCapacity - nStored < m_nCapacity / 4) {
        ClearNoLock();
        ForgetH264StateNoLock();
        return false;
    }
    // Next time the last three bytes are looked at again: a prefix may be cut off there.
    m_nH264ScanPos = std::max(nPos, nStored - 3);
    m_nH264ReadPos = m_nReadPos;
    m_nH264Discards = m_nDiscardCount;
    return false;
}

bool CFramedFifoBuffer::GetMpeg4Frame(uint8_t* pDest, uint32_t& nLength)
{
    UMC::AutomaticMutex guard(m_lock);
    m_nWritesSeen.store(m_nWrites.load());
    if (!pDest || !PrepareScratchNoLock())
        return false;
    // Bytes dropped or replaced under the recorded offsets make them point at other bytes.
    if (m_nSeenDiscards != m_nDiscardCount)
        ForgetMpeg4StateNoLock();
    const int32_t nStored = DataSizeNoLock();
    const int32_t nAvailable = nStored - m_nScanPos;
    if (nAvailable < 0) {
        EmptyQueueNoLock();
        return false;
    }
    if (nAvailable < 4)
        return false;
    Peek(m_pScratch.get(), nAvailable, m_nScanPos);

    UMC::Mpeg4BitReader reader(m_pScratch.get(), nAvailable);
    int32_t nHandledEnd = 0; // position in the copy after the last start code or marker handled
    for (;;) {
        if (m_bAbort) {
            // Resume where the scan stands: a start code already handled is never handled twice.
            m_nScanPos += nHandledEnd;
            return false;
        }
        if (!UMC::Mpeg4SeekStartCodeOrMarker(reader))
            break;
        if (UMC::Mpeg4IsShortVideoHeaderMarker(reader)) {
            reader.m_pCurrent += 3;
            nHandledEnd = reader.Position();
            continue;
        }
        const int32_t nOffset = m_nScanPos + reader.Position() - 3;
        const uint32_t nValue = UMC::Mpeg4GetBits8(reader);
        nHandledEnd = reader.Position();
        if (nValue == UMC::MPEG4_VOP_START_CODE) {
            if (m_nFrameStart < 0) {
                m_nFrameStart = nOffset;
            } else {
                return CompleteMpeg4FrameNoLock(nOffset, pDest, nLength);
            }
        } else if (nValue == UMC::MPEG4_VOS_START_CODE) {
            m_nVosStart = nOffset;
        } else if (nValue <= UMC::MPEG4_LAST_VOL_START_CODE && m_nVosStart < 0) {
            // Object and layer headers without a sequence header still open the frame they precede.
            m_nVosStart = nOffset;
        }
    }
    if ((m_nFrameStart < 0 && m_nVosStart < 0) || m_nCapacity - nStored < m_nCapacity / 4) {
        EmptyQueueNoLock();
        return false;
    }
    // Look again at the last bytes, where a start code may be cut off, but never before a start
    // code already handled.
    m_nScanPos += std::max(nAvailable - 7, nHandledEnd);
    return false;
}

bool CFramedFifoBuffer::CompleteMpeg4FrameNoLock(int32_t nNextVop, uint8_t* pDest, uint32_t& nLength)
{
    if (nNextVop <= m_nFrameStart) {
        EmptyQueueNoLock();
        return false;
    }
    const int32_t nStart = m_nVosStart >= 0 && m_nVosStart < m_nFrameStart ? m_nVosStart : m_nFrameStart;
    const auto nFrame = static_cast<uint32_t>(nNextVop - nStart);
    const bool bFits = nFrame <= nLength;
    if (bFits) {
        Peek(pDest, static_cast<int32_t>(nFrame), nStart);
        nLength = nFrame;
    }
    // A frame too long for the caller is dropped with the bytes in front of it.
    Skip(static_cast<uint32_t>(nNextVop));
    ForgetMpeg4StateNoLock();
    return bFits;
}
