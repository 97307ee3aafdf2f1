/*
 * Binds a sink to one source at a time. startPlaying records the source and the after-playing
 * callback, then hands control to the subclass's continuePlaying. stopPlaying or the source's
 * closure unbinds them again.
 */
#include "platform/rtsp/media_sink.h"

Boolean MediaSink::startPlaying(FramedSource& source, afterPlayingFunc* pAfterFunc, void* pAfterClientData)
{
    if (m_pSource != nullptr || !sourceIsCompatibleWithUs(source)) {
        return False;
    }
    m_pSource = &source;
    m_pAfterFunc = pAfterFunc;
    m_pAfterClientData = pAfterClientData;
    return continuePlaying();
}

void MediaSink::stopPlaying()
{
    if (m_pSource != nullptr) {
        m_pSource->stopGettingFrames();
    }
    m_pSource = nullptr;
    m_pAfterFunc = nullptr;
}

MediaSink::~MediaSink() { stopPlaying(); }

Boolean MediaSink::sourceIsCompatibleWithUs(FramedSource& source) { return source.isSource(); }

void MediaSink::onSourceClosure(void* pClientData)
{
    auto* pSink = static_cast<MediaSink*>(pClientData);
    pSink->m_pSource = nullptr;
    afterPlayingFunc* pAfterFunc = pSink->m_pAfterFunc;
    // This is cleared before the call, so the after-playing function may start this sink again on
    // a new source.
    pSink->m_pAfterFunc = nullptr;
    if (pAfterFunc != nullptr) {
        pAfterFunc(pSink->m_pAfterClientData);
    }
}
