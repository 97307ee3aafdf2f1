// The video sink: whole frames reach the FIFO, cut and empty frames do not, and the sink always
// asks for the next frame.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "rtsp_client/ds_video_sink.h"
#include "rtsp_client/framed_fifo_buffer.h"
#include "rtsp_client/wnd_usage_environment.h"
#include "tests/rtsp_client/rtsp_driver_support.h"
#include "tests/rtsp_client/rtsp_test_sources.h"

namespace {

class RtspSink : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_pEnv.reset(CWndUsageEnvironment::CreateNew(*m_pScheduler));
        m_pSource.reset(new ScriptedFrameSource(*m_pEnv));
        m_pSink.reset(new CDSVideoSink(*m_pEnv));
    }
    void TearDown() override
    {
        m_pSink.reset();
        m_pSource.reset();
        m_pEnv.reset();
    }

    void Start(CFramedFifoBuffer* pFifo)
    {
        m_pSink->m_pFifo = pFifo;
        ASSERT_TRUE(m_pSink->startPlaying(*m_pSource, &RtspSink::AfterPlaying, this));
    }

    static void AfterPlaying(void* pClientData) { ++static_cast<RtspSink*>(pClientData)->m_nEnded; }

    static bool IsPattern(const std::vector<uint8_t>& bytes)
    {
        for (size_t i = 0; i < bytes.size(); ++i) {
            if (bytes[i] != ScriptedFrameSource::PatternByte(static_cast<uint32_t>(i))) {
                return false;
            }
        }
        return true;
    }

    std::unique_ptr<BasicTaskScheduler> m_pScheduler{BasicTaskScheduler::createNew()};
    std::unique_ptr<CWndUsageEnvironment, EnvironmentReclaimer> m_pEnv;
    std::unique_ptr<ScriptedFrameSource, MediumCloser> m_pSource;
    std::unique_ptr<CDSVideoSink, MediumCloser> m_pSink;
    int32_t m_nEnded = 0;
};

TEST_F(RtspSink, WholeFramesReachTheFifoAndTheNextFrameIsRequestedAfterEach)
{
    CFramedFifoBuffer fifo;
    ASSERT_TRUE(fifo.Allocate(9000000));
    Start(&fifo);
    ASSERT_EQ(m_pSource->m_nRequests, 1);

    struct Case {
        uint32_t nSize;
        int32_t nStored;
    };
    const Case cases[] = {{0, 0}, {1, 1}, {4000000, 4000000}, {4000001, 0}, {2, 2}};
    int32_t nRequests = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.nSize);
        m_pSource->Deliver(c.nSize);
        EXPECT_EQ(m_pSource->m_nRequests, ++nRequests);
        const std::vector<uint8_t> stored = rtsp_test::DrainFifo(fifo);
        EXPECT_EQ(static_cast<int32_t>(stored.size()), c.nStored);
        EXPECT_TRUE(IsPattern(stored));
    }
}

TEST_F(RtspSink, H264FramesGetAStartCodeAndARefusedFrameDoesNotStopTheSink)
{
    CFramedFifoBuffer fifo;
    ASSERT_TRUE(fifo.Allocate(1000));
    fifo.m_bIsH264 = true;
    Start(&fifo);

    m_pSource->Deliver(5);
    const std::vector<uint8_t> expected = {0, 0, 0, 1, 3, 10, 17, 24, 31};
    EXPECT_EQ(rtsp_test::DrainFifo(fifo), expected);

    m_pSource->Deliver(997); // with its start code more than the FIFO's 1,000 bytes
    EXPECT_EQ(fifo.GetDataSize(), 0);
    EXPECT_EQ(m_pSource->m_nRequests, 3);
}

TEST_F(RtspSink, WithoutAFifoFramesAreDroppedAndTheSourceKeepsBeingRead)
{
    Start(nullptr);
    m_pSource->Deliver(100);
    m_pSource->Deliver(0);
    EXPECT_EQ(m_pSource->m_nRequests, 3);
}

TEST_F(RtspSink, TheSourcesEndCallsTheAfterPlayingFunctionOnce)
{
    CFramedFifoBuffer fifo;
    ASSERT_TRUE(fifo.Allocate(1000));
    Start(&fifo);
    m_pSource->End();
    EXPECT_EQ(m_nEnded, 1);
    EXPECT_EQ(m_pSink->source(), nullptr);
    EXPECT_EQ(m_pSource->m_nRequests, 1);
}

} // namespace
