#include "rtsp_client/framed_fifo_buffer.h"

#include <algorithm>

#include "platform/umc/mpeg4_bitstream.h"

uint32_t CFramedFifoBuffer::FindStartCode(const uint8_t*& pScan, int32_t& nRemaining) {
    while (nRemaining >= 4) {
        if (pScan[0] == 0 && pScan[1] == 0 && pScan[2] == 1) return 0x00000100u | pScan[3];
        ++pScan;
        --nRemaining;
    }
    return 0;
}

bool CFramedFifoBuffer::IsSliceNal(uint32_t nStartCode) {
    switch (nStartCode & 0x1F) {
        case 1: case 2: case 3: case 4: case 5: case 19: return true;
        default: return false;
    }
}

bool CFramedFifoBuffer::IsParameterSetNal(uint32_t nStartCode) {
    switch (nStartCode & 0x1F) {
        case 7: case 8: case 13: return true;
        default: return false;
    }
}

bool CFramedFifoBuffer::WriteFrame(const uint8_t* pData, uint32_t nLength) {
    static constexpr uint8_t kStartCode[4] = {0, 0, 0, 1};
    if (!pData || nLength == 0) return false;
    // One lock for the whole write, so that a reader never sees a start code without its frame.
    UMC::AutomaticMutex guard(m_lock);
    if (m_bIsH264) {
        if (int64_t{GetFreeSize()} < int64_t{nLength} + 4) return false;
        Write(kStartCode, 4);
    }
    return Write(pData, nLength);
}

bool CFramedFifoBuffer::PrepareScratchNoLock() {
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

void CFramedFifoBuffer::ForgetMpeg4StateNoLock() {
    m_nFrameStart = -1;
    m_nVosStart = -1;
    m_nScanPos = 0;
    m_nSeenDiscards = m_nDiscardCount;
}

void CFramedFifoBuffer::EmptyQueueNoLock() {
    ClearNoLock();
    ForgetMpeg4StateNoLock();
}

void CFramedFifoBuffer::Reset() {
    UMC::AutomaticMutex guard(m_lock);
    m_pScratch.reset();
    m_nScratchSize = 0;
    m_bAbort = false;
    m_bIsH264 = false;
    EmptyQueueNoLock();
}

bool CFramedFifoBuffer::GetH264Frame(uint8_t* pDest, uint32_t& nLength) {
    UMC::AutomaticMutex guard(m_lock);
    if (!pDest || !PrepareScratchNoLock()) return false;
    const int32_t nStored = DataSizeNoLock();
    if (nStored < 4) return false;
    Peek(m_pScratch.get(), nStored, 0);

    bool bParameterSet = false;
    bool bSlice = false;
    int32_t nDropped = 0;
    const uint8_t* pScan = m_pScratch.get();
    int32_t nRemaining = nStored;
    for (uint32_t nCode; (nCode = FindStartCode(pScan, nRemaining)) != 0; pScan += 3, nRemaining -= 3) {
        const auto nOffset = static_cast<int32_t>(pScan - m_pScratch.get());
        if (IsParameterSetNal(nCode) && !bParameterSet && !bSlice) {
            Skip(static_cast<uint32_t>(nOffset));
            nDropped = nOffset;
            bParameterSet = true;
        } else if (IsSliceNal(nCode) && !bSlice) {
            if (!bParameterSet) {
                Skip(static_cast<uint32_t>(nOffset));
                nDropped = nOffset;
            }
            bSlice = true;
        } else if (IsSliceNal(nCode)) {
            const auto nUnit = static_cast<uint32_t>(nOffset - nDropped);
            if (nUnit <= nLength) {
                Peek(pDest, static_cast<int32_t>(nUnit), 0);
                nLength = nUnit;
                Skip(nUnit);
                return true;
            }
            // Too long for the caller: left queued it would block every later unit.
            Skip(nUnit);
            return false;
        }
    }
    if (!bParameterSet && !bSlice) {
        Skip(static_cast<uint32_t>(nStored));
        return false;
    }
    // A queue this full without a complete unit would soon refuse every frame the writer has,
    // the one that completes the unit included.
    if (m_nCapacity - DataSizeNoLock() < m_nCapacity / 4) ClearNoLock();
    return false;
}

bool CFramedFifoBuffer::GetMpeg4Frame(uint8_t* pDest, uint32_t& nLength) {
    UMC::AutomaticMutex guard(m_lock);
    if (!pDest || !PrepareScratchNoLock()) return false;
    // Bytes dropped or replaced under the recorded offsets make them point at other bytes.
    if (m_nSeenDiscards != m_nDiscardCount) ForgetMpeg4StateNoLock();
    const int32_t nStored = DataSizeNoLock();
    const int32_t nAvailable = nStored - m_nScanPos;
    if (nAvailable < 0) {
        EmptyQueueNoLock();
        return false;
    }
    if (nAvailable < 4) return false;
    Peek(m_pScratch.get(), nAvailable, m_nScanPos);

    UMC::Mpeg4BitReader reader(m_pScratch.get(), nAvailable);
    int32_t nHandledEnd = 0;  // position in the copy after the last start code or marker handled
    for (;;) {
        if (m_bAbort) {
            // Resume where the scan stands: a start code already handled is never handled twice.
            m_nScanPos += nHandledEnd;
            return false;
        }
        if (!UMC::Mpeg4SeekStartCodeOrMarker(reader)) break;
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

bool CFramedFifoBuffer::CompleteMpeg4FrameNoLock(int32_t nNextVop, uint8_t* pDest, uint32_t& nLength) {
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
