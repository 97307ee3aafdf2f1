/*
 * Base bookkeeping for pull-style frame sources: getNextFrame stores the reader's buffer and
 * callbacks, marks a request pending and calls the subclass's doGetNextFrame, which later ends it
 * through afterGetting or handleClosure. The pending flag is cleared before either callback runs,
 * so the callback may start the next request at once.
 */
#include "platform/rtsp/framed_source.h"

void FramedSource::getNextFrame(uint8_t* pTo, uint32_t nMaxSize, afterGettingFunc* pAfterGettingFunc,
                                void* pAfterGettingClientData, onCloseFunc* pOnCloseFunc, void* pOnCloseClientData)
{
    // A second request while one is pending is dropped; the earlier buffer and callbacks stay in
    // place.
    if (m_bIsCurrentlyAwaitingData) {
        return;
    }
    m_pTo = pTo;
    m_nMaxSize = nMaxSize;
    m_nFrameSize = 0;
    m_nNumTruncatedBytes = 0;
    m_nDurationInMicroseconds = 0;
    m_pAfterGettingFunc = pAfterGettingFunc;
    m_pAfterGettingClientData = pAfterGettingClientData;
    m_pOnCloseFunc = pOnCloseFunc;
    m_pOnCloseClientData = pOnCloseClientData;
    m_bIsCurrentlyAwaitingData = True;
    doGetNextFrame();
}

void FramedSource::stopGettingFrames()
{
    m_bIsCurrentlyAwaitingData = False;
    doStopGettingFrames();
}

void FramedSource::afterGetting()
{
    m_bIsCurrentlyAwaitingData = False;
    if (m_pAfterGettingFunc != nullptr) {
        m_pAfterGettingFunc(m_pAfterGettingClientData, m_nFrameSize, m_nNumTruncatedBytes, m_presentationTime,
                            m_nDurationInMicroseconds);
    }
}

void FramedSource::handleClosure()
{
    m_bIsCurrentlyAwaitingData = False;
    onCloseFunc* pOnClose = m_pOnCloseFunc;
    // The close callback is cleared before it is called, so it fires at most once for each
    // getNextFrame.
    m_pOnCloseFunc = nullptr;
    if (pOnClose != nullptr) {
        pOnClose(m_pOnCloseClientData);
    }
}
