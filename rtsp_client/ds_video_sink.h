#pragma once
// The media sink of one video subsession: pulls each reassembled frame from the subsession's RTP
// source into a buffer of its own and hands it to the frame FIFO.

#include <sys/time.h>

#include <cstdint>
#include <memory>

#include "platform/rtsp/media_sink.h"

class CFramedFifoBuffer;

class CDSVideoSink : public MediaSink {
public:
    static constexpr uint32_t kFrameBufferSize = 4000000;

    // Allocation failure of the frame buffer throws std::bad_alloc.
    explicit CDSVideoSink(UsageEnvironment& env);

    // The after-getting function given to the source; pClientData is the sink.
    static void AfterGettingFrameCallback(void* pClientData, uint32_t nFrameSize, uint32_t nNumTruncatedBytes,
                                          timeval presentationTime, uint32_t nDurationInMicroseconds);
    // Writes a whole frame into the FIFO (a frame cut at the buffer's size is dropped), then asks
    // for the next one.
    virtual void AfterGettingFrame(uint32_t nFrameSize, uint32_t nNumTruncatedBytes, timeval presentationTime,
                                   uint32_t nDurationInMicroseconds);

    // Where frames go; not owned. Set before the sink starts playing.
    CFramedFifoBuffer* m_pFifo = nullptr;
    std::unique_ptr<uint8_t[]> m_pBuffer;
    uint32_t m_nBufferSize = kFrameBufferSize;

protected:
    // Destroyed only through Medium::close.
    ~CDSVideoSink() override;

    Boolean continuePlaying() override;
};
