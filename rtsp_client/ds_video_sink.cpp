/*
 * Runs the sink's pull loop: continuePlaying asks the source for one frame into the sink's own
 * buffer, the source answers through the static callback, and the member callback queues a whole
 * frame in the FIFO and then asks for the next one.
 */
#include "rtsp_client/ds_video_sink.h"

#include "rtsp_client/framed_fifo_buffer.h"

CDSVideoSink::CDSVideoSink(UsageEnvironment& env)
    : MediaSink(env), m_pBuffer(std::make_unique_for_overwrite<uint8_t[]>(kFrameBufferSize))
{
}

CDSVideoSink::~CDSVideoSink() = default;

Boolean CDSVideoSink::continuePlaying()
{
    // With no source, no request is made and False is returned, so the loop does not start.
    if (m_pSource == nullptr) {
        return False;
    }
    m_pSource->getNextFrame(m_pBuffer.get(), m_nBufferSize, &CDSVideoSink::AfterGettingFrameCallback, this,
                            &MediaSink::onSourceClosure, this);
    return True;
}

void CDSVideoSink::AfterGettingFrameCallback(void* pClientData, uint32_t nFrameSize, uint32_t nNumTruncatedBytes,
                                             timeval presentationTime, uint32_t nDurationInMicroseconds)
{
    static_cast<CDSVideoSink*>(pClientData)
        ->AfterGettingFrame(nFrameSize, nNumTruncatedBytes, presentationTime, nDurationInMicroseconds);
}

void CDSVideoSink::AfterGettingFrame(uint32_t nFrameSize, uint32_t nNumTruncatedBytes, timeval /*presentationTime*/,
                                     uint32_t /*nDurationInMicroseconds*/)
{
    // A frame that did not fit is incomplete; decoding its first part would give a broken picture.
    if (nFrameSize > 0 && nNumTruncatedBytes == 0 && nFrameSize <= m_nBufferSize && m_pFifo != nullptr) {
        m_pFifo->WriteFrame(m_pBuffer.get(), nFrameSize);
    }
    // The next frame is requested even after a dropped frame, so one truncated or empty frame does
    // not stop reception.
    continuePlaying();
}
