/*
 * TestSink asks its source for a frame in continuePlaying. Each AfterGettingFrame stores the
 * delivered bytes and asks again, so a source that answers synchronously is drained inside one
 * startPlaying call. A closure goes to MediaSink::onSourceClosure.
 */
#pragma once
// A sink for the tests: keeps every frame of one source with its truncated-byte count, reading
// into a buffer of the size given.

#include <cstdint>
#include <vector>

#include "platform/rtsp/media_sink.h"

class TestSink : public MediaSink {
public:
    using Bytes = std::vector<uint8_t>;
    struct Frame {
        Bytes data;
        uint32_t nTruncated;
    };

    // The constructor is protected, so this is the way to make one.
    static TestSink* createNew(UsageEnvironment& env, uint32_t nBufferSize) { return new TestSink(env, nBufferSize); }

    std::vector<Frame> m_frames;

protected:
    TestSink(UsageEnvironment& env, uint32_t nBufferSize) : MediaSink(env), m_buffer(nBufferSize) {}

    Boolean continuePlaying() override
    {
        if (m_pSource == nullptr) {
            return False;
        }
        // The buffer size caps each frame; the source reports any bytes beyond it as nTruncated.
        m_pSource->getNextFrame(m_buffer.data(), static_cast<uint32_t>(m_buffer.size()), &AfterGettingFrame, this,
                                &MediaSink::onSourceClosure, this);
        return True;
    }

private:
    static void AfterGettingFrame(void* pClientData, uint32_t nFrameSize, uint32_t nTruncated, timeval, uint32_t)
    {
        auto* pSink = static_cast<TestSink*>(pClientData);
        // Only the first nFrameSize bytes are copied. The rest of the buffer may still hold an
        // earlier, longer frame.
        pSink->m_frames.push_back({Bytes(pSink->m_buffer.begin(), pSink->m_buffer.begin() + nFrameSize), nTruncated});
        // Requests the next frame at once; with a synchronous source this recurses.
        pSink->continuePlaying();
    }

    Bytes m_buffer;
};
