// RTP as GStreamer's payloaders send it (H.264 with FU-A and aggregation, MPEG-4 visual), received
// by a subsession over loopback UDP; the frames must decode with libavcodec without one error.

#include <arpa/inet.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtsp/media_session.h"
#include "platform/rtsp/rtp_source.h"
#include "platform/rtsp/task_scheduler.h"
#include "platform/rtsp/usage_environment.h"
#include "tests/platform/rtsp/test_sink.h"
#include "tests/support/video_test_util.h"

// Passed to posix_spawnp so that gst-launch-1.0 inherits the test's environment, including PATH
// and any GStreamer variables.
extern char** environ;

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kPictures = 30;

// A gst-launch-1.0 pipeline run as a child process; killed if still running at the end.
class GstLaunch {
public:
    explicit GstLaunch(const std::string& strPipeline)
    {
        // The pipeline is split on single spaces and empty words are dropped, so double spaces are
        // harmless. No quoting is applied, so an element property must not contain a space.
        std::vector<std::string> args = {"gst-launch-1.0", "-q"};
        size_t nPos = 0;
        while (nPos < strPipeline.size()) {
            const size_t nEnd = strPipeline.find(' ', nPos);
            const std::string word = strPipeline.substr(nPos, nEnd - nPos);
            if (!word.empty()) {
                args.push_back(word);
            }
            nPos = nEnd == std::string::npos ? strPipeline.size() : nEnd + 1;
        }
        // argv points into the strings of args, which stay alive for the whole constructor and so
        // for the entire posix_spawnp call.
        std::vector<char*> argv;
        for (std::string& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        if (posix_spawnp(&m_nPid, "gst-launch-1.0", nullptr, nullptr, argv.data(), environ) != 0) {
            // Marks a failed spawn, so Started reports false and the destructor neither kills nor
            // waits.
            m_nPid = -1;
        }
    }
    ~GstLaunch()
    {
        // A child that Exited has already reaped is left alone, since its pid may already belong
        // to another process.
        if (m_nPid > 0 && !m_bExited) {
            kill(m_nPid, SIGKILL);
            waitpid(m_nPid, nullptr, 0);
        }
    }
    GstLaunch(const GstLaunch&) = delete;
    GstLaunch& operator=(const GstLaunch&) = delete;

    bool Started() const { return m_nPid > 0; }
    bool Exited()
    {
        int nStatus = 0;
        // WNOHANG keeps the poll from blocking the scheduler loop. Once the child is reaped, the
        // flag caches the result, because a second waitpid on the same pid would fail.
        if (!m_bExited && waitpid(m_nPid, &nStatus, WNOHANG) == m_nPid) {
            m_bExited = true;
            // A child ended by a signal reports -1, which the test's check for exit code 0
            // rejects.
            m_nExitCode = WIFEXITED(nStatus) ? WEXITSTATUS(nStatus) : -1;
        }
        return m_bExited;
    }
    int ExitCode() const { return m_nExitCode; }

private:
    pid_t m_nPid = -1;
    bool m_bExited = false;
    int m_nExitCode = -1;
};

struct PeerCase {
    const char* pszName;
    const char* pszSdp;
    const char* pszEncoder; // pipeline part between the raw video and udpsink
    AVCodecID codecId;
    // When set, the test prepends a four-byte start code to each frame before decoding, producing
    // an Annex B byte stream.
    bool bStartCodes; // frames are NAL units that need a start code in the elementary stream
};

void PrintTo(const PeerCase& c, std::ostream* os) { *os << c.pszName; }

class RtspMediaGstPeerTest : public ::testing::TestWithParam<PeerCase> {};

TEST_P(RtspMediaGstPeerTest, PayloadsFromGStreamerDecodeWithoutError)
{
    const PeerCase& c = GetParam();
    // Keeps libavcodec's logging quiet, so decode problems show up only through the counted
    // errors.
    av_log_set_level(AV_LOG_QUIET);
    std::unique_ptr<BasicTaskScheduler> pScheduler(BasicTaskScheduler::createNew());
    BasicUsageEnvironment* pEnv = BasicUsageEnvironment::createNew(*pScheduler);
    MediaSession* pSession = MediaSession::createNew(*pEnv, c.pszSdp);
    ASSERT_NE(pSession, nullptr);
    // The SDP of each case has exactly one media line, so the first subsession is the only one.
    MediaSubsession* pSub = MediaSubsessionIterator(*pSession).next();
    ASSERT_TRUE(pSub->initiate(-1)) << pEnv->getResultMsg();
    in_addr loopback{};
    inet_pton(AF_INET, "127.0.0.1", &loopback);
    // RTP is accepted only from this address, so it must be set before GStreamer starts sending.
    pSub->rtpSource()->SetExpectedSenderAddress(loopback.s_addr);
    // A long reordering wait means that a packet out of order on loopback is waited for rather
    // than skipped, which would show up as a decode error.
    pSub->rtpSource()->setPacketReorderingThresholdTime(1000000);
    // A 1 MiB buffer holds any 320x240 frame, which is why every frame is later expected with
    // nTruncated 0.
    TestSink* pSink = TestSink::createNew(*pEnv, 1 << 20);
    ASSERT_TRUE(pSink->startPlaying(*pSub->readSource(), nullptr, nullptr));

    // A live source paces the pictures; udpsink sends each as soon as it is made.
    GstLaunch gst("videotestsrc is-live=true num-buffers=" + std::to_string(kPictures) +
                  " pattern=ball ! video/x-raw,width=320,height=240,framerate=30/1 ! " + c.pszEncoder +
                  " ! udpsink sync=false host=127.0.0.1 port=" + std::to_string(pSub->clientPortNum()));
    ASSERT_TRUE(gst.Started()) << "gst-launch-1.0 (gstreamer1.0-tools) is needed";
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // 20 ms steps keep the packets flowing into the sink while GStreamer runs; 30 s bounds the
    // wait if the pipeline never ends.
    while (!gst.Exited() && std::chrono::steady_clock::now() < deadline) {
        pScheduler->SingleStep(20000);
    }
    ASSERT_TRUE(gst.Exited());
    EXPECT_EQ(gst.ExitCode(), 0);
    // Whatever is still in flight on loopback arrives within a few steps.
    for (size_t nBefore = SIZE_MAX; nBefore != pSink->m_frames.size();) {
        nBefore = pSink->m_frames.size();
        pScheduler->SingleStep(50000);
    }

    const RTPReceptionStats* pStats = RTPReceptionStatsDB::Iterator(pSub->rtpSource()->receptionStatsDB()).next(True);
    ASSERT_NE(pStats, nullptr);
    // Every packet the sequence numbers promise has arrived, so any decode error comes from
    // depacketizing and not from loss.
    EXPECT_EQ(pStats->totNumPacketsReceived(), pStats->totNumPacketsExpected());
    // The elementary stream as the frame FIFO holds it.
    Bytes stream;
    for (const TestSink::Frame& frame : pSink->m_frames) {
        EXPECT_EQ(frame.nTruncated, 0u);
        if (c.bStartCodes) {
            stream.insert(stream.end(), {0, 0, 0, 1});
        }
        stream.insert(stream.end(), frame.data.begin(), frame.data.end());
    }
    const video_test::ReferenceDecode result = video_test::DecodeWithLibavcodec(stream, c.codecId == AV_CODEC_ID_H264);
    EXPECT_EQ(result.nErrors, 0);
    EXPECT_EQ(result.pictures.size(), static_cast<size_t>(kPictures));
    // The empty check avoids calling back() on an empty vector; 0 then fails against the expected
    // size.
    EXPECT_EQ(result.pictures.empty() ? 0 : result.pictures.back().nWidth, 320);
    EXPECT_EQ(result.pictures.empty() ? 0 : result.pictures.back().nHeight, 240);

    // The sink is stopped before the session closes, and the environment is reclaimed last, after
    // all media using it are gone.
    pSink->stopPlaying();
    Medium::close(pSink);
    Medium::close(pSession);
    pEnv->reclaim();
}

// The small MTU of 400 forces the encoder output to be split across packets, and a keyframe every
// 10 pictures brings headers back several times in the 30 pictures. The name lambda turns each
// case's pszName into the test name.
INSTANTIATE_TEST_SUITE_P(
    Payloads, RtspMediaGstPeerTest,
    ::testing::Values(PeerCase{"H264FragmentedAndAggregated",
                               "v=0\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n",
                               "x264enc tune=zerolatency sliced-threads=false threads=1 key-int-max=10 ! "
                               "video/x-h264,profile=baseline ! "
                               "rtph264pay pt=96 mtu=400 config-interval=-1 aggregate-mode=zero-latency",
                               AV_CODEC_ID_H264, true},
                      PeerCase{"Mpeg4Visual", "v=0\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 MP4V-ES/90000\r\n",
                               "avenc_mpeg4 gop-size=10 ! rtpmp4vpay pt=96 mtu=400 config-interval=1",
                               AV_CODEC_ID_MPEG4, false}),
    [](const ::testing::TestParamInfo<PeerCase>& info) { return info.param.pszName; });

} // namespace
