// RTSPClient against the scripted server over loopback: OPTIONS, DESCRIBE with and without
// credentials, failures, the stop flag and the request time-out.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/rtsp/rtsp_client.h"
#include "tests/platform/rtsp/scripted_client_fixture.h"
#include "tests/support/fake_rtsp_server.h"

namespace {

using namespace std::chrono_literals;
using fake_rtsp::Answer;
using fake_rtsp::AuthMode;
using fake_rtsp::Reply;
using fake_rtsp::Request;

// A loopback port on which nothing listens.
uint16_t ClosedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t nLength = sizeof(address);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &nLength);
    ::close(fd);
    return ntohs(address.sin_port);
}

std::string RequestLine(const Request& request) { return request.raw.substr(0, request.raw.find("\r\n")); }

using RtspProtocolClientTest = ScriptedClientFixture<::testing::Test>;

TEST_F(RtspProtocolClientTest, OptionsReturnsThePublicHeaderAndTheConnectionIsKept)
{
    const auto answer = m_pClient->sendOptionsCmd(m_server.Url().c_str());
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, "OPTIONS, DESCRIBE, SETUP, PLAY, TEARDOWN");

    const auto sdp = m_pClient->describeURL(m_server.Url().c_str());
    ASSERT_TRUE(sdp.has_value());
    EXPECT_EQ(m_server.Connections(), 1);

    const auto requests = m_server.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(RequestLine(requests[0]), "OPTIONS " + m_server.Url() + " RTSP/1.0");
    EXPECT_EQ(RequestLine(requests[1]), "DESCRIBE " + m_server.Url() + " RTSP/1.0");
    EXPECT_LT(requests[0].cseq, requests[1].cseq);
    EXPECT_FALSE(requests[0].Header("User-Agent").empty());
    EXPECT_EQ(requests[1].Header("Accept"), "application/sdp");
}

TEST_F(RtspProtocolClientTest, DescribeReturnsTheSdp)
{
    const auto sdp = m_pClient->describeURL(m_server.Url().c_str());
    ASSERT_TRUE(sdp.has_value());
    EXPECT_EQ(*sdp, kOneTrackSdp);
    EXPECT_EQ(m_pClient->describeStatus(), 0);
}

TEST_F(RtspProtocolClientTest, HostNamesAreResolved)
{
    const std::string url = "rtsp://localhost:" + std::to_string(m_server.Port()) + "/stream";
    const auto sdp = m_pClient->describeURL(url.c_str());
    ASSERT_TRUE(sdp.has_value()) << m_pEnv->getResultMsg();
    EXPECT_EQ(*sdp, kOneTrackSdp);
}

struct CredentialCase {
    const char* name;
    AuthMode mode;
    bool bInUrl; // else given to describeWithPassword
};

class RtspProtocolCredentialTest : public RtspProtocolClientTest,
                                   public ::testing::WithParamInterface<CredentialCase> {};

TEST_P(RtspProtocolCredentialTest, ChallengeIsAnsweredOnceAndCredentialsStayOutOfRequestLines)
{
    const CredentialCase& c = GetParam();
    m_server.RequireAuth(c.mode, "viewer", "p@ss:w rd");
    std::optional<std::string> sdp;
    if (c.bInUrl) {
        const std::string url = "rtsp://viewer:p%40ss%3Aw%20rd@127.0.0.1:" + std::to_string(m_server.Port()) +
                                "/stream";
        sdp = m_pClient->describeURL(url.c_str());
    } else {
        sdp = m_pClient->describeWithPassword(m_server.Url().c_str(), "viewer", "p@ss:w rd");
    }
    ASSERT_TRUE(sdp.has_value()) << m_pEnv->getResultMsg();
    EXPECT_EQ(m_pClient->describeStatus(), 0);

    // A later request reuses the answered challenge.
    ASSERT_TRUE(m_pClient->sendOptionsCmd(m_server.Url().c_str()).has_value());

    const auto requests = m_server.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_FALSE(requests[0].HasHeader("Authorization"));
    EXPECT_TRUE(requests[1].HasHeader("Authorization"));
    EXPECT_TRUE(requests[2].HasHeader("Authorization"));
    for (const auto& request : requests) {
        EXPECT_EQ(RequestLine(request).find("viewer"), std::string::npos);
        EXPECT_EQ(request.raw.find("p@ss"), std::string::npos);
        EXPECT_EQ(request.url, m_server.Url());
    }
}

INSTANTIATE_TEST_SUITE_P(Schemes, RtspProtocolCredentialTest,
                         ::testing::Values(CredentialCase{"BasicFromUrl", AuthMode::Basic, true},
                                           CredentialCase{"BasicFromCall", AuthMode::Basic, false},
                                           CredentialCase{"DigestFromUrl", AuthMode::Digest, true},
                                           CredentialCase{"DigestFromCall", AuthMode::Digest, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RtspProtocolClientTest, WrongCredentialsAreTriedOnceAndGiveStatus2)
{
    m_server.RequireAuth(AuthMode::Digest, "viewer", "secret");
    EXPECT_FALSE(m_pClient->describeWithPassword(m_server.Url().c_str(), "viewer", "wrong").has_value());
    EXPECT_EQ(m_pClient->describeStatus(), 2);
    EXPECT_EQ(std::string(m_pEnv->getResultMsg()), "401 Unauthorized");
    EXPECT_EQ(m_server.Requests().size(), 2u);
    EXPECT_EQ(std::string(m_pEnv->getResultMsg()).find("wrong"), std::string::npos);
}

TEST_F(RtspProtocolClientTest, NoCredentialsMeansTheChallengeIsNotAnswered)
{
    m_server.RequireAuth(AuthMode::Basic, "viewer", "secret");
    EXPECT_FALSE(m_pClient->describeURL(m_server.Url().c_str()).has_value());
    EXPECT_EQ(m_pClient->describeStatus(), 2);
    EXPECT_EQ(m_server.Requests().size(), 1u);
}

TEST_F(RtspProtocolClientTest, UnreachableServerGivesStatus1)
{
    const std::string url = "rtsp://127.0.0.1:" + std::to_string(ClosedPort()) + "/stream";
    EXPECT_FALSE(m_pClient->describeURL(url.c_str()).has_value());
    EXPECT_EQ(m_pClient->describeStatus(), 1);
    EXPECT_NE(std::string(m_pEnv->getResultMsg()).find("refused"), std::string::npos) << m_pEnv->getResultMsg();
}

TEST_F(RtspProtocolClientTest, ErrorAnswersGiveStatus2WithTheStatusLine)
{
    m_server.SetHandler([](const Request&) { return Answer(404, "Stream Not Found"); });
    EXPECT_FALSE(m_pClient->describeURL(m_server.Url().c_str()).has_value());
    EXPECT_EQ(m_pClient->describeStatus(), 2);
    EXPECT_EQ(std::string(m_pEnv->getResultMsg()), "404 Stream Not Found");
    EXPECT_FALSE(m_pClient->sendOptionsCmd(m_server.Url().c_str()).has_value());
}

TEST_F(RtspProtocolClientTest, DescribeAnswerWithoutAnSdpBodyGivesStatus2)
{
    const std::vector<Reply> replies = {
        Answer(200, "OK", {{"Content-Type", "text/plain"}}, "v=0\r\n"),
        Answer(200, "OK", {{"Content-Type", "application/sdp"}}),
        Answer(200, "OK", {}, kOneTrackSdp),
    };
    for (const Reply& reply : replies) {
        m_server.SetHandler([reply](const Request&) { return reply; });
        EXPECT_FALSE(m_pClient->describeURL(m_server.Url().c_str()).has_value());
        EXPECT_EQ(m_pClient->describeStatus(), 2);
    }
}

TEST_F(RtspProtocolClientTest, MalformedAnswersFailCleanly)
{
    const std::vector<std::string> answers = {
        "RTSP/1.0 20 OK\r\nCSeq: 1\r\n\r\n",
        "HTTP/1.1 200 OK\r\nCSeq: 1\r\n\r\n",
        "RTSP/1.0 200 OK\r\nCSeq: 1\r\nContent-Length: 99999999\r\n\r\n",
        "RTSP/1.0 200 OK\r\nCSeq: 1\r\nContent-Length: -5\r\n\r\n",
        "RTSP/1.0 200 OK\r\nCSeq: 1\r\nno colon here\r\n\r\n",
        std::string("RTSP/1.0 200 OK\r\nCSeq: 1\r\nX: a\0b\r\n\r\n", 36),
        std::string(20000, 'A'),
    };
    for (const std::string& answer : answers) {
        m_server.SetHandler([answer](const Request&) { return fake_rtsp::Raw(answer); });
        EXPECT_FALSE(m_pClient->describeURL(m_server.Url().c_str()).has_value());
        EXPECT_EQ(m_pClient->describeStatus(), 2) << answer.substr(0, 40);
    }
}

TEST_F(RtspProtocolClientTest, InterleavedFramesAndOtherAnswersBeforeTheResponseAreSkipped)
{
    m_server.SetHandler([](const Request& request) -> std::optional<Reply> {
        if (request.method != "DESCRIBE") {
            return std::nullopt;
        }
        const std::string cseq = std::to_string(request.cseq);
        return fake_rtsp::Raw(std::string("$\x07\x00\x03xyz", 7) +
                              "RTSP/1.0 200 OK\r\nCSeq: 999\r\nContent-Length: 2\r\n\r\nhi" +
                              "GET_PARAMETER rtsp://x/ RTSP/1.0\r\nCSeq: 5\r\nContent-Length: 3\r\n\r\nabc" +
                              "RTSP/1.0 200 OK\nCSeq: " + cseq + "\nContent-Type: application/sdp\nContent-Length: " +
                              std::to_string(kOneTrackSdp.size()) + "\n\n" + kOneTrackSdp);
    });
    const auto sdp = m_pClient->describeURL(m_server.Url().c_str());
    ASSERT_TRUE(sdp.has_value()) << m_pEnv->getResultMsg();
    EXPECT_EQ(*sdp, kOneTrackSdp);
}

TEST_F(RtspProtocolClientTest, AnAnswerWithAnotherCSeqDoesNotReplaceTheAwaitedOne)
{
    m_server.SetHandler([](const Request& request) -> std::optional<Reply> {
        if (request.method != "DESCRIBE") {
            return std::nullopt;
        }
        const std::string other = "v=0\r\ns=Other\r\n";
        return fake_rtsp::Raw(
            "RTSP/1.0 200 OK\r\nCSeq: " + std::to_string(request.cseq) +
            "\r\nContent-Type: application/sdp\r\nContent-Length: " + std::to_string(kOneTrackSdp.size()) + "\r\n\r\n" +
            kOneTrackSdp + "RTSP/1.0 200 OK\r\nCSeq: " + std::to_string(request.cseq + 7) +
            "\r\nContent-Type: application/sdp\r\nContent-Length: " + std::to_string(other.size()) + "\r\n\r\n" +
            other);
    });
    const auto sdp = m_pClient->describeURL(m_server.Url().c_str());
    ASSERT_TRUE(sdp.has_value()) << m_pEnv->getResultMsg();
    EXPECT_EQ(*sdp, kOneTrackSdp);
}

TEST_F(RtspProtocolClientTest, ClosedConnectionGivesStatus1AndTheNextRequestReconnects)
{
    m_server.SetHandler([](const Request& request) -> std::optional<Reply> {
        if (request.connection == 0) {
            return fake_rtsp::CloseConnection();
        }
        return std::nullopt;
    });
    EXPECT_FALSE(m_pClient->describeURL(m_server.Url().c_str()).has_value());
    EXPECT_EQ(m_pClient->describeStatus(), 1);
    EXPECT_TRUE(m_pClient->describeURL(m_server.Url().c_str()).has_value());
    EXPECT_EQ(m_server.Connections(), 2);
}

TEST_F(RtspProtocolClientTest, NeverAnsweredRequestEndsAtTheTimeout)
{
    m_server.SetHandler([](const Request&) { return fake_rtsp::Stall(); });
    m_pClient->SetRequestTimeout(300);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(m_pClient->describeURL(m_server.Url().c_str()).has_value());
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(m_pClient->describeStatus(), 1);
    EXPECT_GE(elapsed, 300ms);
    EXPECT_LT(elapsed, 3s);
}

TEST_F(RtspProtocolClientTest, NeverAnsweredRequestEndsPromptlyWhenStopIsRequested)
{
    m_server.SetHandler([](const Request&) { return fake_rtsp::Stall(); });
    m_pClient->SetRequestTimeout(60000);
    std::atomic<bool> bStopSet{false};
    std::chrono::steady_clock::time_point stopTime;
    std::thread stopper([&] {
        if (m_server.WaitForRequests(1, 10000)) {
            stopTime = std::chrono::steady_clock::now();
            bStopSet = true;
            m_stop = 1;
        }
    });
    EXPECT_FALSE(m_pClient->describeURL(m_server.Url().c_str()).has_value());
    const auto end = std::chrono::steady_clock::now();
    stopper.join();
    ASSERT_TRUE(bStopSet.load());
    EXPECT_LT(end - stopTime, 200ms);
    EXPECT_EQ(m_pClient->describeStatus(), 1);
}

TEST_F(RtspProtocolClientTest, ConnectionAttemptEndsPromptlyWhenStopIsRequested)
{
    // A listener whose accept queue is full drops further connection attempts unanswered.
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t nLength = sizeof(address);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(::listen(listener, 0), 0);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &nLength);
    std::vector<int> fillers;
    for (int i = 0; i < 2; ++i) {
        fillers.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        ::connect(fillers.back(), reinterpret_cast<sockaddr*>(&address), sizeof(address));
    }
    m_pClient->SetRequestTimeout(60000);
    const auto start = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point stopTime;
    // The stop comes while the attempt is under way.
    std::thread stopper([&] {
        std::this_thread::sleep_for(300ms);
        stopTime = std::chrono::steady_clock::now();
        m_stop = 1;
    });
    const std::string url = "rtsp://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";
    EXPECT_FALSE(m_pClient->describeURL(url.c_str()).has_value());
    const auto end = std::chrono::steady_clock::now();
    stopper.join();
    EXPECT_GE(end - start, 300ms);
    EXPECT_LT(end - stopTime, 200ms);
    EXPECT_EQ(m_pClient->describeStatus(), 1);
    for (const int fd : fillers) {
        ::close(fd);
    }
    ::close(listener);
}

TEST_F(RtspProtocolClientTest, AddressesThatCouldSplitTheRequestLineAreRefused)
{
    const std::string base = "rtsp://127.0.0.1:" + std::to_string(m_server.Port());
    for (const std::string& url :
         {base + "/a b", base + "/a\r\nX: y", base + "/\x01", std::string("http://127.0.0.1/")}) {
        EXPECT_FALSE(m_pClient->describeURL(url.c_str()).has_value());
        EXPECT_NE(m_pClient->describeStatus(), 0);
    }
    EXPECT_EQ(m_server.Requests().size(), 0u);
}

} // namespace
