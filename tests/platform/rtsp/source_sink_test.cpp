/*
 * Tests the pull protocol between a FramedSource and a MediaSink. ListSource answers each request
 * synchronously from its queue, so one startPlaying call runs the whole chain of frame requests
 * until the queue is empty. The tests check that frames are cut to the sink's buffer, that a
 * closure reaches the afterPlaying callback once and detaches the source, and that closing a
 * playing sink withdraws its pending request. The last test checks that the environment's reclaim
 * leaves it in place while an object is still attached.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "platform/rtsp/framed_source.h"
#include "platform/rtsp/task_scheduler.h"
#include "platform/rtsp/usage_environment.h"
#include "tests/platform/rtsp/test_environment.h"
#include "tests/platform/rtsp/test_sink.h"

namespace {

// Delivers the queued frames synchronously, or closes when none is left and bCloseWhenEmpty.
class ListSource : public FramedSource {
public:
    explicit ListSource(UsageEnvironment& env) : FramedSource(env) {}
    std::vector<std::vector<uint8_t>> frames;
    bool bCloseWhenEmpty = false;
    void Close() { handleClosure(); }

protected:
    // Each call consumes the front frame and calls afterGetting, which for TestSink asks for the
    // next frame at once, so delivery recurses until the queue is empty. With an empty queue and
    // bCloseWhenEmpty false, the call returns without delivering, and the request stays pending.
    void doGetNextFrame() override
    {
        if (frames.empty()) {
            if (bCloseWhenEmpty) {
                handleClosure();
            }
            return;
        }
        std::vector<uint8_t> frame = std::move(frames.front());
        frames.erase(frames.begin());
        const uint32_t nSize = static_cast<uint32_t>(frame.size());
        m_nFrameSize = std::min(nSize, m_nMaxSize);
        // For example, a 6-byte frame and a 4-byte buffer give m_nFrameSize 4 and 2 truncated
        // bytes.
        m_nNumTruncatedBytes = nSize - m_nFrameSize;
        // An empty frame skips the copy, because the data() of an empty vector may be null.
        if (m_nFrameSize > 0) {
            std::memcpy(m_pTo, frame.data(), m_nFrameSize);
        }
        afterGetting();
    }
};

// Used as the afterPlaying callback; it counts closures into the int passed as client data.
void CountCall(void* pClientData) { ++*static_cast<int*>(pClientData); }

TEST(RtspCoreSourceSink, SinkPullsEveryFrameCutsLongOnesAndHearsTheClosure)
{
    Environment e;
    auto* pSource = new ListSource(*e.pEnv);
    TestSink* pSink = TestSink::createNew(*e.pEnv, 4);
    // The frames are 2 bytes, empty, and 6 bytes; only the last one exceeds the sink's 4-byte
    // buffer.
    pSource->frames = {{1, 2}, {}, {1, 2, 3, 4, 5, 6}};
    int nAfterPlaying = 0;
    ASSERT_TRUE(pSink->startPlaying(*pSource, CountCall, &nAfterPlaying));
    ASSERT_EQ(pSink->m_frames.size(), 3u);
    EXPECT_EQ(pSink->m_frames[0].data, (std::vector<uint8_t>{1, 2}));
    EXPECT_TRUE(pSink->m_frames[1].data.empty());
    EXPECT_EQ(pSink->m_frames[2].data, (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(pSink->m_frames[2].nTruncated, 2u);
    // The queue is now empty, so the fourth request is left waiting.
    EXPECT_TRUE(pSource->isCurrentlyAwaitingData());
    EXPECT_FALSE(pSink->startPlaying(*pSource, CountCall, &nAfterPlaying));

    // The closure reaches the sink's onSourceClosure, which runs afterPlaying and detaches the
    // source.
    pSource->Close();
    EXPECT_EQ(nAfterPlaying, 1);
    EXPECT_EQ(pSink->source(), nullptr);
    pSource->Close(); // a second closure has no reader left to tell
    EXPECT_EQ(nAfterPlaying, 1);
    Medium::close(pSink);
    Medium::close(pSource);
}

TEST(RtspCoreSourceSink, ClosingAPlayingSinkWithdrawsItsRequest)
{
    Environment e;
    auto* pSource = new ListSource(*e.pEnv);
    TestSink* pSink = TestSink::createNew(*e.pEnv, 4);
    int nAfterPlaying = 0;
    ASSERT_TRUE(pSink->startPlaying(*pSource, CountCall, &nAfterPlaying));
    EXPECT_TRUE(pSource->isCurrentlyAwaitingData());
    // Closing the sink cancels the request it still had outstanding on the source.
    Medium::close(pSink);
    EXPECT_FALSE(pSource->isCurrentlyAwaitingData());
    Medium::close(pSource);
    // Withdrawing the request is not a closure, so afterPlaying never ran.
    EXPECT_EQ(nAfterPlaying, 0);
}

TEST(RtspCoreSourceSink, EnvironmentStaysWhileObjectsAreAttached)
{
    std::unique_ptr<BasicTaskScheduler> scheduler(BasicTaskScheduler::createNew());
    BasicUsageEnvironment* pEnv = BasicUsageEnvironment::createNew(*scheduler);
    auto* pSource = new ListSource(*pEnv);
    pEnv->setResultMsg("kept ", "while ", "attached");
    pEnv->reclaim(); // an object is still attached: the environment stays
    EXPECT_STREQ(pEnv->getResultMsg(), "kept while attached");
    Medium::close(pSource);
    pEnv->reclaim(); // now it goes (AddressSanitizer reports a leak otherwise)
}

} // namespace
