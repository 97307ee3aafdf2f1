// Transport, Session and WWW-Authenticate headers of RTSP answers.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/rtsp/rtsp_headers.h"

namespace {

TEST(RtspProtocolTransport, UdpAndInterleavedAnswers)
{
    const auto udp = ParseTransportHeader(
        "RTP/AVP;unicast;client_port=5000-5001;server_port=6970-6971;source=10.1.2.3;ssrc=DEADbeef;mode=\"PLAY\"");
    ASSERT_TRUE(udp.has_value());
    EXPECT_FALSE(udp->bTcp);
    EXPECT_EQ(udp->nServerRtpPort, 6970);
    EXPECT_EQ(udp->nServerRtcpPort, 6971);
    EXPECT_EQ(udp->strSource, "10.1.2.3");
    EXPECT_EQ(udp->nSsrc, 0xDEADBEEFu);
    EXPECT_FALSE(udp->nRtpChannel.has_value());

    const auto tcp = ParseTransportHeader("RTP/AVP/TCP;unicast;interleaved=2-3");
    ASSERT_TRUE(tcp.has_value());
    EXPECT_TRUE(tcp->bTcp);
    EXPECT_EQ(tcp->nRtpChannel, 2);
    EXPECT_EQ(tcp->nRtcpChannel, 3);
    EXPECT_FALSE(tcp->nServerRtpPort.has_value());

    const auto single = ParseTransportHeader("rtp/avp/udp ; server_port = 7000 ; interleaved=4");
    ASSERT_TRUE(single.has_value());
    EXPECT_EQ(single->nServerRtpPort, 7000);
    EXPECT_FALSE(single->nServerRtcpPort.has_value());
    EXPECT_EQ(single->nRtpChannel, 4);

    // Of several specifications, the first counts.
    const auto list = ParseTransportHeader("RTP/AVP;server_port=1-2,RTP/AVP/TCP;interleaved=0-1");
    ASSERT_TRUE(list.has_value());
    EXPECT_FALSE(list->bTcp);
    EXPECT_EQ(list->nServerRtpPort, 1);
}

TEST(RtspProtocolTransport, MalformedAnswers)
{
    const std::vector<std::string> cases = {
        "",
        "RAW/RAW/UDP;server_port=1-2",
        "RTP/AVP;server_port=0-1",
        "RTP/AVP;server_port=65536",
        "RTP/AVP;server_port=1-",
        "RTP/AVP;server_port=",
        "RTP/AVP;server_port=-1",
        "RTP/AVP;server_port=a-b",
        "RTP/AVP/TCP;interleaved=256-257",
        "RTP/AVP/TCP;interleaved=0-x",
        "RTP/AVP;ssrc=123456789",
        "RTP/AVP;ssrc=xyz",
        "RTP/AVP;source=",
        "RTP/AVP;server_port=99999999999999999999",
    };
    for (const auto& value : cases) {
        EXPECT_FALSE(ParseTransportHeader(value).has_value()) << value;
    }
}

TEST(RtspProtocolSession, IdAndTimeout)
{
    struct Case {
        const char* value;
        const char* id;
        uint32_t timeout;
    };
    const std::vector<Case> cases = {
        {"12345678", "12345678", 60},      {" abc$-_.+ ;timeout=30", "abc$-_.+", 30},
        {"X;timeout = 5;other=1", "X", 5}, {"X;timeout=0", "X", 60},
        {"X;timeout=abc", "X", 60},        {"X;timeout=99999999999", "X", 60},
    };
    for (const auto& c : cases) {
        const auto session = ParseSessionHeader(c.value);
        ASSERT_TRUE(session.has_value()) << c.value;
        EXPECT_EQ(session->strId, c.id);
        EXPECT_EQ(session->nTimeoutSeconds, c.timeout) << c.value;
    }
    for (const std::string& value :
         std::vector<std::string>{"", ";timeout=5", "a b", "a\r\nX: y", "a,b", std::string(257, 'x')}) {
        EXPECT_FALSE(ParseSessionHeader(value).has_value()) << value;
    }
}

TEST(RtspProtocolWwwAuthenticate, DigestIsPreferredAndItsParametersAreRead)
{
    const auto challenge = ParseWwwAuthenticate(
        {"Basic realm=\"cam\"",
         "Digest realm=\"Cam \\\"One\\\"\", nonce=\"abc,def\", opaque=\"5ccc\", algorithm=MD5, qop=\"auth,auth-int\""});
    ASSERT_TRUE(challenge.has_value());
    EXPECT_EQ(challenge->scheme, AuthChallenge::Scheme::Digest);
    EXPECT_EQ(challenge->strRealm, "Cam \"One\"");
    EXPECT_EQ(challenge->strNonce, "abc,def");
    EXPECT_EQ(challenge->strOpaque, "5ccc");
    EXPECT_EQ(challenge->strAlgorithm, "MD5");
    EXPECT_EQ(challenge->strQop, "auth");

    // Several challenges in one header.
    const auto combined = ParseWwwAuthenticate({"Basic realm=\"a\", Digest realm=\"b\", nonce=n1"});
    ASSERT_TRUE(combined.has_value());
    EXPECT_EQ(combined->scheme, AuthChallenge::Scheme::Digest);
    EXPECT_EQ(combined->strRealm, "b");
    EXPECT_EQ(combined->strNonce, "n1");
    EXPECT_EQ(combined->strQop, "");
}

TEST(RtspProtocolWwwAuthenticate, UnusableDigestFallsBackToBasic)
{
    const std::vector<std::string> digests = {
        "Digest realm=\"r\", nonce=\"n\", algorithm=SHA-256",
        "Digest realm=\"r\", nonce=\"n\", qop=\"auth-int\"",
        "Digest realm=\"r\"",
        "Digest realm=\"r\", nonce=\"unterminated",
        "Digest realm=\"r\", nonce=\"a\rb\"",
    };
    for (const auto& digest : digests) {
        const auto challenge = ParseWwwAuthenticate({digest, "Basic realm=\"fallback\""});
        ASSERT_TRUE(challenge.has_value()) << digest;
        EXPECT_EQ(challenge->scheme, AuthChallenge::Scheme::Basic) << digest;
        EXPECT_EQ(challenge->strRealm, "fallback");
        EXPECT_FALSE(ParseWwwAuthenticate({digest}).has_value()) << digest;
    }
    EXPECT_FALSE(ParseWwwAuthenticate({}).has_value());
    EXPECT_FALSE(ParseWwwAuthenticate({"Negotiate", "NTLM abc=="}).has_value());
    EXPECT_FALSE(ParseWwwAuthenticate({"Digest realm=\"r\", nonce=\"" + std::string(5000, 'n') + "\""}).has_value());
}

} // namespace
