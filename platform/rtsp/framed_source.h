#pragma once
// A source that delivers one frame at a time into a buffer its reader gives with each request.

#include <sys/time.h>

#include <cstdint>

#include "platform/rtsp/medium.h"

class FramedSource : public Medium {
public:
    using afterGettingFunc = void(void* pClientData, uint32_t nFrameSize, uint32_t nNumTruncatedBytes,
                                  timeval presentationTime, uint32_t nDurationInMicroseconds);
    using onCloseFunc = void(void* pClientData);

    // Asks for the next frame: at most nMaxSize bytes go to pTo (the rest of a longer frame is
    // cut and counted as truncated), then pAfterGettingFunc is called. When the source ends,
    // pOnCloseFunc is called instead. One request at a time.
    void getNextFrame(uint8_t* pTo, uint32_t nMaxSize, afterGettingFunc* pAfterGettingFunc,
                      void* pAfterGettingClientData, onCloseFunc* pOnCloseFunc, void* pOnCloseClientData);
    void stopGettingFrames();
    Boolean isCurrentlyAwaitingData() const { return m_bIsCurrentlyAwaitingData; }
    Boolean isSource() const override { return True; }

protected:
    explicit FramedSource(UsageEnvironment& env) : Medium(env) {}
    ~FramedSource() override = default;

    // Subclasses fill m_pTo with at most m_nMaxSize bytes, set m_nFrameSize,
    // m_nNumTruncatedBytes, m_presentationTime and m_nDurationInMicroseconds, then call
    // afterGetting. The reader's callback may ask for the next frame at once.
    virtual void doGetNextFrame() = 0;
    virtual void doStopGettingFrames() {}
    void afterGetting();
    // The source has ended: the pending request (if any) ends with the close function.
    void handleClosure();

    uint8_t* m_pTo = nullptr;
    uint32_t m_nMaxSize = 0;
    uint32_t m_nFrameSize = 0;
    uint32_t m_nNumTruncatedBytes = 0;
    timeval m_presentationTime{};
    uint32_t m_nDurationInMicroseconds = 0;

private:
    Boolean m_bIsCurrentlyAwaitingData = False;
    afterGettingFunc* m_pAfterGettingFunc = nullptr;
    void* m_pAfterGettingClientData = nullptr;
    onCloseFunc* m_pOnCloseFunc = nullptr;
    void* m_pOnCloseClientData = nullptr;
};
