/*
 * Smoke tests that start the real RTSP server child and check its DESCRIBE answers with a raw TCP
 * client rather than an RTSP library. Describe opens a fresh loopback connection for each request,
 * sends one DESCRIBE with CSeq 1, and polls until the head and Content-Length bytes of body have
 * arrived. LineStartingWith and FmtpParameter then cut one fmtp parameter out of the SDP, and
 * ExpectMountsDescribed checks every row of kMounts that way. One test uses default options and
 * also checks a 404 for an unknown mount and a closed port after Stop; the other uses parameter
 * sets kept out of band.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "tests/support/gst_rtsp_server.h"

namespace {

using gst_rtsp::GstRtspServer;
using gst_rtsp::ServerOptions;

struct Answer {
    std::string head;
    std::string body;
};

class Socket {
public:
    // A failed socket() leaves -1, which Connect and the destructor check, so a later Connect just
    // returns false.
    Socket() : m_nFd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {}
    ~Socket()
    {
        if (m_nFd >= 0)
            close(m_nFd);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    bool Connect(uint16_t port) const
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return m_nFd >= 0 && connect(m_nFd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    }
    int Get() const { return m_nFd; }

private:
    int m_nFd;
};

// One DESCRIBE on a fresh connection; an empty head when no whole answer came within the deadline.
Answer Describe(uint16_t port, const std::string& url)
{
    Socket connection;
    if (!connection.Connect(port))
        return {};
    const std::string request = "DESCRIBE " + url + " RTSP/1.0\r\nCSeq: 1\r\nAccept: application/sdp\r\n\r\n";
    if (send(connection.Get(), request.data(), request.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(request.size()))
        return {};
    // The first DESCRIBE of a mount builds and prerolls its pipeline, which takes a moment.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    std::string received;
    // The 64 KiB cap ends the wait when that much has come without a complete answer, which then
    // gives an empty head.
    while (std::chrono::steady_clock::now() < deadline && received.size() < 65536) {
        const size_t headEnd = received.find("\r\n\r\n");
        if (headEnd != std::string::npos) {
            const std::string head = received.substr(0, headEnd);
            const size_t field = head.find("\r\nContent-Length:");
            // 17 is the length of "\r\nContent-Length:", and strtoul skips the space after the
            // colon; a head without the field counts as a body of zero bytes. With
            // "Content-Length: 300", the answer is complete once received holds headEnd + 4 + 300
            // bytes.
            const size_t length = field == std::string::npos ? 0 : std::strtoul(head.c_str() + field + 17, nullptr, 10);
            // This check runs before each read, so an answer already buffered returns without
            // waiting on poll.
            if (received.size() >= headEnd + 4 + length)
                return {head, received.substr(headEnd + 4, length)};
        }
        pollfd watch = {connection.Get(), POLLIN, 0};
        // The 100 ms poll lets the loop recheck the deadline; a time-out or a poll error just
        // loops again.
        if (poll(&watch, 1, 100) <= 0)
            continue;
        char buffer[4096];
        const ssize_t got = recv(connection.Get(), buffer, sizeof(buffer), 0);
        // A closed connection or a receive error ends the wait with an empty answer, even when
        // part of an answer was buffered.
        if (got <= 0)
            break;
        received.append(buffer, static_cast<size_t>(got));
    }
    return {};
}

std::string LineStartingWith(const std::string& text, const std::string& prefix)
{
    const size_t start = text.find(prefix);
    if (start == std::string::npos)
        return {};
    // Without a following line end, find_first_of gives npos and substr takes the rest of the
    // text.
    return text.substr(start, text.find_first_of("\r\n", start) - start);
}

std::string FmtpParameter(const std::string& fmtp, const std::string& name)
{
    const size_t start = fmtp.find(name + "=");
    if (start == std::string::npos)
        return {};
    const size_t value = start + name.size() + 1;
    // The value runs to the next ';' or, when none follows, to the end of the line. For
    // "profile-level-id=1;config=000001B0" and name "config", this gives "000001B0".
    return fmtp.substr(value, fmtp.find(';', value) - value);
}

struct MountCase {
    const char* mount;
    const char* rtpmap;
    const char* parameter;
    // A piece the parameter's value must contain: the SPS/PPS separator, the MPEG-4 VOL start code.
    const char* valuePart;
};

constexpr MountCase kMounts[] = {
    {"/h264", "a=rtpmap:96 H264/90000", "sprop-parameter-sets", ","},
    {"/mpeg4", "a=rtpmap:96 MP4V-ES/90000", "config", "00000120"},
};

void ExpectMountsDescribed(const GstRtspServer& server)
{
    for (const MountCase& mount : kMounts) {
        SCOPED_TRACE(mount.mount);
        const Answer answer = Describe(server.Port(), server.Url(mount.mount));
        ASSERT_FALSE(answer.head.empty()) << "no answer to DESCRIBE";
        // rfind with position 0 only matches at index 0, so it is a prefix test.
        EXPECT_EQ(answer.head.rfind("RTSP/1.0 200 OK\r\n", 0), 0u) << answer.head;
        EXPECT_NE(answer.head.find("\r\nCSeq: 1"), std::string::npos) << answer.head;
        EXPECT_NE(answer.head.find("\r\nContent-Type: application/sdp"), std::string::npos) << answer.head;
        EXPECT_NE(answer.body.find("\r\nm=video 0 RTP/AVP 96\r\n"), std::string::npos) << answer.body;
        EXPECT_NE(answer.body.find(mount.rtpmap), std::string::npos) << answer.body;
        const std::string value = FmtpParameter(LineStartingWith(answer.body, "a=fmtp:96 "), mount.parameter);
        // More than eight characters rules out an empty or token value.
        EXPECT_GT(value.size(), 8u) << answer.body;
        EXPECT_NE(value.find(mount.valuePart), std::string::npos) << answer.body;
    }
}

TEST(GstRtspServerSmoke, DescribesBothMountsAndEndsWhenStopped)
{
    GstRtspServer server;
    ASSERT_TRUE(server.Start()) << server.Error();
    ExpectMountsDescribed(server);

    const Answer unknown = Describe(server.Port(), server.Url("/nothing"));
    EXPECT_EQ(unknown.head.rfind("RTSP/1.0 404", 0), 0u) << unknown.head;

    // The port is copied before Stop so that the check afterwards does not depend on what Port
    // reports once stopped.
    const uint16_t port = server.Port();
    server.Stop();
    // A refused connect shows that the child no longer listens.
    EXPECT_FALSE(Socket().Connect(port));
}

TEST(GstRtspServerSmoke, TakesItsOptionsAndKeepsParameterSetsInTheSdpWhenNotInBand)
{
    ServerOptions options;
    // With parameter sets only in the SDP, the sprop-parameter-sets and config values must still
    // be there. The smaller size, two slices and shorter MPEG-4 file also pass through the child
    // without breaking DESCRIBE.
    options.inbandParameterSets = false;
    options.width = 176;
    options.height = 144;
    options.fps = 15;
    options.keyInterval = 15;
    options.h264Slices = 2;
    options.mpeg4Seconds = 2.5;
    GstRtspServer server(options);
    ASSERT_TRUE(server.Start()) << server.Error();
    ExpectMountsDescribed(server);
}

} // namespace
