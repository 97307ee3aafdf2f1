#pragma once
// The frame FIFO between the RTSP thread and the decode thread. H.264 frames are queued behind a
// 4-byte start code and cut back out as decoding units holding exactly one slice with the NAL
// units in front of it; MPEG-4 Part 2 frames are queued as they come and cut back out from a VOP
// start code (or the stream headers recorded before it) up to the next VOP start code.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "rtsp_client/fifo_buffer.h"

class CFramedFifoBuffer : public CFifoBuffer {
public:
    CFramedFifoBuffer() = default;
    ~CFramedFifoBuffer() = default;

    // Queues one frame (in H.264 mode behind 00 00 00 01, refused when it does not fit whole).
    bool WriteFrame(const uint8_t* pData, uint32_t nLength);
    // nLength: in, the destination's capacity; out, the unit's length. A complete unit longer than
    // the capacity is removed from the queue and dropped (false).
    bool GetH264Frame(uint8_t* pDest, uint32_t& nLength);
    bool GetMpeg4Frame(uint8_t* pDest, uint32_t& nLength);
    // Forgets the splitter state, clears both flags and empties the queue.
    void Reset();
    // Waits up to nMilliseconds for a frame that may complete a unit (in H.264 mode a slice, in
    // MPEG-4 mode any frame) written after the start of the last splitter call; true when one was
    // (or had already been) written. The decode thread waits here, rather than sleeping, when the
    // FIFO held no unit: it wakes when a unit may be there, not on a fixed beat. Setting the abort
    // flag wakes no one; a waiting thread sees it at the end of its wait.
    bool WaitForFrame(uint32_t nMilliseconds);

    std::atomic<bool> m_bAbort{false};
    std::atomic<bool> m_bIsH264{false};

protected:
    static bool IsSliceNal(uint8_t nNalHeader);
    static bool IsParameterSetNal(uint8_t nNalHeader);

private:
    // Offsets below count from the read position. ByteAtNoLock reads one stored byte;
    // FindStartCodeNoLock gives the offset of the first 00 00 01 at or after nFrom whose NAL header
    // byte lies before nTo, or -1. Both read the ring in place.
    uint8_t ByteAtNoLock(int32_t nOffset) const;
    int32_t FindStartCodeNoLock(int32_t nFrom, int32_t nTo) const;
    void ForgetH264StateNoLock();
    bool PrepareScratchNoLock();
    void ForgetMpeg4StateNoLock();
    void EmptyQueueNoLock();
    bool CompleteMpeg4FrameNoLock(int32_t nNextVop, uint8_t* pDest, uint32_t& nLength);

    // H.264: where the scan of an incomplete unit goes on at the next call, what it has found so
    // far, and the read position and discard count it belongs to; each queued byte is scanned once.
    int32_t m_nH264ScanPos = 0;
    bool m_bH264ParameterSet = false;
    bool m_bH264Slice = false;
    int32_t m_nH264ReadPos = 0;
    uint64_t m_nH264Discards = 0;

    // Frames written that may complete a unit, and the count the last splitter call started from;
    // the wait for such a frame sleeps on m_written under m_waitMutex.
    std::atomic<uint64_t> m_nWrites{0};
    std::atomic<uint64_t> m_nWritesSeen{0};
    std::mutex m_waitMutex;
    std::condition_variable m_written;

    int32_t m_nScratchSize = 0;
    std::unique_ptr<uint8_t[]> m_pScratch;
    int32_t m_nScanPos = 0;
    int32_t m_nFrameStart = -1;
    int32_t m_nVosStart = -1;
    // Discard count of the ring when the MPEG-4 offsets were last known valid.
    uint64_t m_nSeenDiscards = 0;
};
