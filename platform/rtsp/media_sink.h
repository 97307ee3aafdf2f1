#pragma once
// The reading end of a source: pulls frames with continuePlaying and tells its owner, through the
// after-playing function, when the source has closed.

#include "platform/rtsp/framed_source.h"
#include "platform/rtsp/medium.h"

class MediaSink : public Medium {
public:
    using afterPlayingFunc = void(void* pClientData);

    // Starts pulling from source; false when the sink already plays or refuses the source.
    Boolean startPlaying(FramedSource& source, afterPlayingFunc* pAfterFunc, void* pAfterClientData);
    virtual void stopPlaying();
    virtual Boolean isRTPSink() const { return False; }
    Boolean isSink() const override { return True; }
    FramedSource* source() const { return m_pSource; }

    // The close function given to the source: clears the source and calls the after-playing
    // function. pClientData is the sink.
    static void onSourceClosure(void* pClientData);

protected:
    explicit MediaSink(UsageEnvironment& env) : Medium(env) {}
    // Stops playing.
    ~MediaSink() override;

    virtual Boolean sourceIsCompatibleWithUs(FramedSource& source);
    // Asks the source for the next frame; false when there is no source.
    virtual Boolean continuePlaying() = 0;

    FramedSource* m_pSource = nullptr;

private:
    afterPlayingFunc* m_pAfterFunc = nullptr;
    void* m_pAfterClientData = nullptr;
};
