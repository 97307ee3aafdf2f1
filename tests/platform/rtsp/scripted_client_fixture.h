#pragma once
// An RTSP client with its own scheduler, environment and stop flag, and the scripted server it
// talks to over loopback, serving an SDP of one H.264 track.

#include <atomic>
#include <memory>
#include <string>

#include "platform/rtsp/rtsp_client.h"
#include "platform/rtsp/task_scheduler.h"
#include "platform/rtsp/usage_environment.h"
#include "tests/support/fake_rtsp_server.h"

inline const std::string kOneTrackSdp =
    "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=Test\r\nc=IN IP4 0.0.0.0\r\nt=0 0\r\n"
    "a=control:*\r\nm=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:track1\r\n";

// Base is the GoogleTest fixture class to derive from (::testing::Test, TestWithParam<...>).
template <class Base>
class ScriptedClientFixture : public Base {
protected:
    ScriptedClientFixture()
    {
        m_pScheduler->SetStopVariable(&m_stop);
        m_pEnv = BasicUsageEnvironment::createNew(*m_pScheduler);
        m_pClient = RTSPClient::createNew(*m_pEnv);
        m_pClient->SetRequestTimeout(5000);
        m_server.SetSdp(kOneTrackSdp);
    }
    ~ScriptedClientFixture() override
    {
        Medium::close(m_pClient);
        m_pEnv->reclaim();
    }

    fake_rtsp::FakeRtspServer m_server;
    std::atomic<char> m_stop{0};
    std::unique_ptr<BasicTaskScheduler> m_pScheduler{BasicTaskScheduler::createNew()};
    UsageEnvironment* m_pEnv = nullptr;
    RTSPClient* m_pClient = nullptr;
};
