/*
 * Runs a fake RTSP server on loopback for tests, with one server thread that polls the listener, a
 * wake pipe, every control connection and every UDP RTCP socket. That thread alone owns the
 * connections and their tracks; test threads change settings under m_mutex and ask for closes or
 * listener changes by setting a flag and writing a wake byte, then wait on m_changed until
 * ApplyRequests clears the flag. Each parsed request is recorded, checked for credentials, then
 * answered by the test's handler or the built-in OPTIONS, DESCRIBE, SETUP, PLAY and TEARDOWN
 * replies. After a 200 answer to PLAY the tracks get their configured Media, whose RTP packets go
 * out at their interval, interleaved on the TCP connection or by UDP, optionally followed by an
 * RTCP BYE.
 */
#include "tests/support/fake_rtsp_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <stdexcept>

#include "platform/rtsp/md5.h"
#include "tests/support/fake_rtsp_wire.h"

namespace fake_rtsp {

using namespace wire;

namespace {

using Clock = std::chrono::steady_clock;

} // namespace

// One SETUP's transport state: either interleaved channel numbers on the control connection (bTcp)
// or the client's ports together with two server-side UDP sockets.
struct FakeRtspServer::Track {
    bool bTcp = false;
    uint16_t nClientRtpPort = 0;
    uint16_t nClientRtcpPort = 0;
    uint8_t nRtpChannel = 0;
    uint8_t nRtcpChannel = 1;
    int nRtpFd = -1;
    int nRtcpFd = -1;
    uint16_t nServerRtpPort = 0;
    uint16_t nServerRtcpPort = 0;
    // Media after PLAY.
    std::optional<Media> media;
    // nNextPacket indexes media->rtpPackets; nextSend is advanced by intervalMs per packet rather
    // than set from the actual send time, so a late round catches up by sending several packets at
    // once.
    size_t nNextPacket = 0;
    Clock::time_point nextSend;
    bool bPlaying = false;
    // SendMediaDue checks this, so the BYE that follows the last packet goes out only once.
    bool bByeSent = false;
};

// One track is appended per successful SETUP, so the i-th successful SETUP on a connection gets
// the media of SetMedia(i) at PLAY; input holds received bytes not parsed yet.
struct FakeRtspServer::Connection {
    int fd = -1;
    int index = 0;
    std::string input;
    std::vector<Track> tracks;
};

// Names compare without case and the first match wins; a missing header gives an empty string, the
// same as an empty value, so HasHeader is the way to tell them apart.
std::string Request::Header(std::string_view name) const
{
    for (const auto& [key, value] : headers) {
        if (EqualsNoCase(key, name)) {
            return value;
        }
    }
    return {};
}

bool Request::HasHeader(std::string_view name) const
{
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& header) { return EqualsNoCase(header.first, name); });
}

Reply Answer(int status, std::string reason, HeaderList headers, std::string body)
{
    Reply reply;
    reply.status = status;
    reply.reason = std::move(reason);
    reply.headers = std::move(headers);
    reply.body = std::move(body);
    return reply;
}

// Stall sends nothing and leaves the client waiting; CloseConnection closes the control socket;
// Raw sends its bytes unchanged, with no CSeq added.
Reply Stall()
{
    Reply reply;
    reply.kind = Reply::Kind::Stall;
    return reply;
}

Reply CloseConnection()
{
    Reply reply;
    reply.kind = Reply::Kind::Close;
    return reply;
}

Reply Raw(std::string bytes)
{
    Reply reply;
    reply.kind = Reply::Kind::Raw;
    reply.raw = std::move(bytes);
    return reply;
}

FakeRtspServer::FakeRtspServer()
{
    // Listen(0) lets the kernel choose the port; the wake pipe is non-blocking so writers never
    // block and Run can drain it until it is empty.
    if (!Listen(0) || ::pipe2(m_wakePipe, O_NONBLOCK | O_CLOEXEC) != 0) {
        throw std::runtime_error("fake RTSP server: cannot listen");
    }
    m_thread = std::thread([this] { Run(); });
}

bool FakeRtspServer::Listen(uint16_t nPort)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return false;
    }
    // The port comes back while connections of the earlier listener linger in TIME_WAIT.
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(nPort);
    socklen_t nLength = sizeof(address);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &nLength) != 0) {
        ::close(fd);
        return false;
    }
    m_nListenFd = fd;
    m_nPort = ntohs(address.sin_port);
    return true;
}

FakeRtspServer::~FakeRtspServer()
{
    // The stop flag and a wake byte end Run; the connections are touched here only after the join,
    // since Run owns them until then.
    m_bStopping = true;
    const char byte = 0;
    [[maybe_unused]] const ssize_t n = ::write(m_wakePipe[1], &byte, 1);
    m_thread.join();
    for (auto& connection : m_connections) {
        CloseConnection(*connection);
    }
    if (m_nListenFd >= 0) {
        ::close(m_nListenFd);
    }
    ::close(m_wakePipe[0]);
    ::close(m_wakePipe[1]);
}

std::string FakeRtspServer::Url(const std::string& path) const
{
    return "rtsp://127.0.0.1:" + std::to_string(m_nPort) + path;
}

void FakeRtspServer::SetSdp(std::string sdp)
{
    std::lock_guard lock(m_mutex);
    m_sdp = std::move(sdp);
}

void FakeRtspServer::SetHandler(Handler handler)
{
    std::lock_guard lock(m_mutex);
    m_handler = std::move(handler);
}

void FakeRtspServer::RequireAuth(AuthMode mode, std::string username, std::string password, std::string realm,
                                 std::string nonce)
{
    std::lock_guard lock(m_mutex);
    m_authMode = mode;
    m_username = std::move(username);
    m_password = std::move(password);
    m_realm = std::move(realm);
    m_nonce = std::move(nonce);
}

// The list grows so track indexes can be set in any order; gaps stay empty and such tracks get no
// media. A track that already has media at PLAY keeps it, so later calls do not change it.
void FakeRtspServer::SetMedia(size_t track, Media media)
{
    std::lock_guard lock(m_mutex);
    if (m_media.size() <= track) {
        m_media.resize(track + 1);
    }
    m_media[track] = std::move(media);
}

// Only sets a flag and wakes the thread, without waiting; in its next round Run sends a BYE on
// every playing track of every connection.
void FakeRtspServer::SendRtcpBye()
{
    {
        std::lock_guard lock(m_mutex);
        m_bByeRequested = true;
    }
    const char byte = 0;
    [[maybe_unused]] const ssize_t n = ::write(m_wakePipe[1], &byte, 1);
}

void FakeRtspServer::CloseConnections() { AskServerThread(m_bCloseRequested); }

void FakeRtspServer::StopListening() { AskServerThread(m_bStopListeningRequested); }

bool FakeRtspServer::ResumeListening()
{
    AskServerThread(m_bResumeListeningRequested);
    std::lock_guard lock(m_mutex);
    return m_nListenFd >= 0;
}

// Hands a change to the server thread, which alone owns the sockets, and blocks until
// ApplyRequests clears the flag; the predicate also covers the flag being cleared before the wait
// starts. Called from the server thread itself, for example from a handler, it would wait forever.
void FakeRtspServer::AskServerThread(bool& bFlag)
{
    std::unique_lock lock(m_mutex);
    bFlag = true;
    const char byte = 0;
    [[maybe_unused]] const ssize_t n = ::write(m_wakePipe[1], &byte, 1);
    m_changed.wait(lock, [&] { return !bFlag; });
}

// Runs at the top of each Run round before the poll set is built, so closed descriptors are never
// polled; notify_all wakes every waiting caller even when nothing was asked.
void FakeRtspServer::ApplyRequests()
{
    std::unique_lock lock(m_mutex);
    if (m_bCloseRequested) {
        for (auto& connection : m_connections) {
            CloseConnection(*connection);
        }
        m_connections.clear();
        m_bCloseRequested = false;
    }
    if (m_bStopListeningRequested) {
        if (m_nListenFd >= 0) {
            ::close(m_nListenFd);
            m_nListenFd = -1;
        }
        m_bStopListeningRequested = false;
    }
    if (m_bResumeListeningRequested) {
        if (m_nListenFd < 0) {
            // Rebinds the earlier port; if that fails the listener stays -1 and ResumeListening
            // returns false.
            Listen(m_nPort);
        }
        m_bResumeListeningRequested = false;
    }
    lock.unlock();
    m_changed.notify_all();
}

std::vector<Request> FakeRtspServer::Requests()
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

bool FakeRtspServer::WaitForRequests(size_t n, int timeoutMs)
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_requests.size() >= n; });
}

std::vector<std::string> FakeRtspServer::ReceivedRtcp()
{
    std::lock_guard lock(m_mutex);
    return m_rtcp;
}

bool FakeRtspServer::WaitForRtcp(size_t n, int timeoutMs)
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_rtcp.size() >= n; });
}

size_t FakeRtspServer::RtpPacketsSent()
{
    std::lock_guard lock(m_mutex);
    return m_nRtpSent;
}

bool FakeRtspServer::WaitForRtpPacketsSent(size_t n, int timeoutMs)
{
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return m_nRtpSent >= n; });
}

int FakeRtspServer::Connections()
{
    std::lock_guard lock(m_mutex);
    return m_nConnections;
}

// The poll time-out is at most 100 ms and shrinks to the time until the earliest due packet on any
// playing track, down to 0 when one is overdue; packets due in 30 and 70 ms give 30.
int FakeRtspServer::NextWaitMs()
{
    int nWaitMs = 100;
    const auto now = Clock::now();
    for (const auto& connection : m_connections) {
        for (const auto& track : connection->tracks) {
            if (track.bPlaying && track.media && track.nNextPacket < track.media->rtpPackets.size()) {
                const auto until = std::chrono::duration_cast<std::chrono::milliseconds>(track.nextSend - now);
                nWaitMs = std::clamp<int>(static_cast<int>(until.count()), 0, nWaitMs);
            }
        }
    }
    return nWaitMs;
}

void FakeRtspServer::Run()
{
    while (!m_bStopping) {
        ApplyRequests();
        std::vector<pollfd> fds;
        // Slot 0 is always the listener and slot 1 the wake pipe; a closed listener is -1, which
        // poll skips.
        fds.push_back({m_nListenFd, POLLIN, 0});
        fds.push_back({m_wakePipe[0], POLLIN, 0});
        for (const auto& connection : m_connections) {
            fds.push_back({connection->fd, POLLIN, 0});
            for (const auto& track : connection->tracks) {
                if (track.nRtcpFd >= 0) {
                    fds.push_back({track.nRtcpFd, POLLIN, 0});
                }
            }
        }
        ::poll(fds.data(), fds.size(), NextWaitMs());
        if (m_bStopping) {
            return;
        }
        // Drains every pending wake byte, so several requests made during one round cause one
        // wake-up rather than several.
        if (fds[1].revents != 0) {
            char buffer[64];
            while (::read(m_wakePipe[0], buffer, sizeof(buffer)) > 0) {}
        }
        for (size_t i = 2; i < fds.size(); ++i) {
            if (fds[i].revents == 0) {
                continue;
            }
            // A polled descriptor that matches no control connection is taken as a track's UDP
            // RTCP socket.
            const auto found = std::find_if(m_connections.begin(), m_connections.end(),
                                            [&](const auto& c) { return c->fd == fds[i].fd; });
            if (found != m_connections.end()) {
                ReadConnection(**found);
            } else {
                ReadRtcp(fds[i].fd);
            }
        }
        // Connections whose control socket was closed during this round are removed here, and
        // CloseConnection also closes their UDP sockets.
        std::erase_if(m_connections, [this](const auto& connection) {
            if (connection->fd >= 0) {
                return false;
            }
            CloseConnection(*connection);
            return true;
        });
        // Accepting after the reads means new connections join the poll set in the next round.
        if (fds[0].revents != 0 && m_nListenFd >= 0) {
            Accept();
        }
        bool bBye = false;
        {
            std::lock_guard lock(m_mutex);
            // The swap reads and clears the request in one step under the lock, so a SendRtcpBye
            // that comes later is kept for the next round.
            std::swap(bBye, m_bByeRequested);
        }
        for (auto& connection : m_connections) {
            SendMediaDue(*connection);
            if (bBye) {
                for (auto& track : connection->tracks) {
                    if (track.bPlaying) {
                        SendBye(*connection, track);
                    }
                }
            }
        }
    }
}

// The listener is non-blocking, so this accepts every queued connection and returns once accept4
// fails; indexes count from 0 over the server's life and are copied into each Request.
void FakeRtspServer::Accept()
{
    while (true) {
        const int fd = ::accept4(m_nListenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            return;
        }
        auto connection = std::make_unique<Connection>();
        connection->fd = fd;
        {
            std::lock_guard lock(m_mutex);
            connection->index = m_nConnections++;
        }
        m_changed.notify_all();
        m_connections.push_back(std::move(connection));
    }
}

// Each closed descriptor is set to -1, so a second call closes nothing again.
void FakeRtspServer::CloseConnection(Connection& connection)
{
    if (connection.fd >= 0) {
        ::close(connection.fd);
        connection.fd = -1;
    }
    for (auto& track : connection.tracks) {
        if (track.nRtpFd >= 0) {
            ::close(track.nRtpFd);
        }
        if (track.nRtcpFd >= 0) {
            ::close(track.nRtcpFd);
        }
        track.nRtpFd = track.nRtcpFd = -1;
    }
}

void FakeRtspServer::ReadConnection(Connection& connection)
{
    char buffer[16384];
    // MSG_DONTWAIT keeps a spurious wake-up from blocking the thread; 0 (peer closed) or a real
    // error marks the connection for removal by setting fd to -1.
    const ssize_t n = ::recv(connection.fd, buffer, sizeof(buffer), MSG_DONTWAIT);
    if (n <= 0) {
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            return;
        }
        ::close(connection.fd);
        connection.fd = -1;
        return;
    }
    connection.input.append(buffer, static_cast<size_t>(n));
    ProcessInput(connection);
}

void FakeRtspServer::ProcessInput(Connection& connection)
{
    while (connection.fd >= 0 && !connection.input.empty()) {
        std::string& input = connection.input;
        // A '$' starts an interleaved frame: '$', a channel byte, a 16-bit big-endian length, then
        // the payload; bytes 24 01 00 1C carry a 28-byte payload on channel 1. An incomplete frame
        // waits for more input.
        if (input[0] == '$') {
            if (input.size() < 4) {
                return;
            }
            const size_t nLength = (static_cast<size_t>(static_cast<uint8_t>(input[2])) << 8) |
                                   static_cast<uint8_t>(input[3]);
            if (input.size() < 4 + nLength) {
                return;
            }
            const uint8_t nChannel = static_cast<uint8_t>(input[1]);
            // Only frames on a TCP track's RTCP channel are recorded; RTP frames and unknown
            // channels are dropped.
            const bool bRtcp = std::any_of(connection.tracks.begin(), connection.tracks.end(), [&](const Track& track) {
                return track.bTcp && track.nRtcpChannel == nChannel;
            });
            if (bRtcp) {
                std::lock_guard lock(m_mutex);
                m_rtcp.push_back(input.substr(4, nLength));
            }
            m_changed.notify_all();
            input.erase(0, 4 + nLength);
            continue;
        }
        Request request;
        request.connection = connection.index;
        const size_t nConsumed = ParseRequest(input, request);
        // A zero result leaves the bytes for the next read; once more than kMaxRequestBytes pile
        // up without a full request, the connection is closed instead of buffering more.
        if (nConsumed == 0) {
            if (input.size() > kMaxRequestBytes) {
                ::close(connection.fd);
                connection.fd = -1;
            }
            return;
        }
        input.erase(0, nConsumed);
        HandleRequest(connection, std::move(request));
    }
}

void FakeRtspServer::HandleRequest(Connection& connection, Request request)
{
    Handler handler;
    {
        std::lock_guard lock(m_mutex);
        m_requests.push_back(request);
        handler = m_handler;
    }
    m_changed.notify_all();

    // Credentials are checked first, so a 401 goes out even when a handler is set; when the
    // handler gives no reply, the built-in one is used. The handler is copied under the lock and
    // called without it.
    std::optional<Reply> reply = CheckAuth(request);
    if (!reply && handler) {
        reply = handler(request);
    }
    if (!reply) {
        reply = DefaultReply(connection, request);
    }
    SendReply(connection, request, *reply);
    // Only a 200 Answer to PLAY starts the tracks, whether it came from the handler or the
    // default; media is attached once per track, so a PLAY after TEARDOWN continues from the next
    // unsent packet.
    if (reply->kind == Reply::Kind::Answer && reply->status == 200 && request.method == "PLAY") {
        std::lock_guard lock(m_mutex);
        for (size_t i = 0; i < connection.tracks.size(); ++i) {
            Track& track = connection.tracks[i];
            track.bPlaying = true;
            if (i < m_media.size() && m_media[i] && !track.media) {
                track.media = m_media[i];
                track.nNextPacket = 0;
                track.nextSend = Clock::now();
            }
        }
    }
}

std::optional<Reply> FakeRtspServer::CheckAuth(const Request& request)
{
    std::lock_guard lock(m_mutex);
    if (m_authMode == AuthMode::None) {
        return std::nullopt;
    }
    const std::string authorization = request.Header("Authorization");
    if (m_authMode == AuthMode::Basic) {
        // Basic needs exactly "Basic " followed by the Base64 of "username:password".
        if (authorization == "Basic " + Base64(m_username + ":" + m_password)) {
            return std::nullopt;
        }
        return Answer(401, "Unauthorized", {{"WWW-Authenticate", "Basic realm=\"" + m_realm + "\""}});
    }
    // Digest is checked with MD5: HA1 = MD5(username:realm:password), HA2 = MD5(method:uri), and
    // the response hashes HA1, nonce and HA2, with nc, cnonce and qop between them when qop is
    // sent. The nonce is fixed, so a response that was valid once stays valid.
    if (authorization.rfind("Digest ", 0) == 0) {
        const std::string_view params = std::string_view(authorization).substr(7);
        const auto get = [&](std::string_view name) { return DigestParam(params, name).value_or(""); };
        const std::string ha1 = Md5::HexDigest(m_username + ":" + m_realm + ":" + m_password);
        const std::string ha2 = Md5::HexDigest(request.method + ":" + get("uri"));
        const std::string qop = get("qop");
        const std::string expected = qop.empty() ? Md5::HexDigest(ha1 + ":" + m_nonce + ":" + ha2)
                                                 : Md5::HexDigest(ha1 + ":" + m_nonce + ":" + get("nc") + ":" +
                                                                  get("cnonce") + ":" + qop + ":" + ha2);
        // The uri parameter must equal the request line's URL exactly; any mismatch, or a missing
        // or non-Digest header, gets the Digest challenge below.
        if (get("username") == m_username && get("realm") == m_realm && get("nonce") == m_nonce &&
            get("uri") == request.url && get("response") == expected) {
            return std::nullopt;
        }
    }
    return Answer(401, "Unauthorized",
                  {{"WWW-Authenticate",
                    "Digest realm=\"" + m_realm + "\", nonce=\"" + m_nonce + "\", algorithm=MD5, qop=\"auth\""}});
}

Reply FakeRtspServer::DefaultReply(Connection& connection, const Request& request)
{
    if (request.method == "OPTIONS") {
        return Answer(200, "OK", {{"Public", "OPTIONS, DESCRIBE, SETUP, PLAY, TEARDOWN"}});
    }
    if (request.method == "DESCRIBE") {
        std::string sdp;
        {
            std::lock_guard lock(m_mutex);
            sdp = m_sdp;
        }
        // Content-Base is the request URL with a trailing slash added when missing, so ".../live"
        // becomes ".../live/" and relative track controls in the SDP resolve under it.
        std::string base = request.url;
        if (base.empty() || base.back() != '/') {
            base += '/';
        }
        return Answer(200, "OK", {{"Content-Type", "application/sdp"}, {"Content-Base", base}}, sdp);
    }
    if (request.method == "SETUP") {
        return Setup(connection, request);
    }
    if (request.method == "PLAY") {
        // The session id is a constant, so every connection sees the same session.
        return Answer(200, "OK", {{"Session", kSessionId}, {"Range", "npt=0.000-"}});
    }
    if (request.method == "TEARDOWN") {
        for (auto& track : connection.tracks) {
            track.bPlaying = false;
        }
        return Answer(200, "OK", {{"Session", kSessionId}});
    }
    return Answer(501, "Not Implemented");
}

Reply FakeRtspServer::Setup(Connection& connection, const Request& request)
{
    const std::string transport = request.Header("Transport");
    Track track;
    // Reads "key=A-B" from the Transport header; without "-B" the second number is A+1, so
    // "client_port=5000" gives 5000 and 5001. strtoul stops at the first non-digit.
    const auto numbers = [&](std::string_view key, uint32_t& first, uint32_t& second) {
        const size_t nPos = transport.find(key);
        if (nPos == std::string::npos) {
            return false;
        }
        const char* p = transport.c_str() + nPos + key.size();
        char* pEnd = nullptr;
        first = static_cast<uint32_t>(std::strtoul(p, &pEnd, 10));
        second = (*pEnd == '-') ? static_cast<uint32_t>(std::strtoul(pEnd + 1, nullptr, 10)) : first + 1;
        return true;
    };
    uint32_t nFirst = 0;
    uint32_t nSecond = 0;
    std::string reply;
    // Interleaved TCP is chosen only when the header names RTP/AVP/TCP and has interleaved=;
    // otherwise client_port= selects UDP, and neither gives 461. Channel numbers are cut to 8
    // bits.
    if (transport.find("RTP/AVP/TCP") != std::string::npos && numbers("interleaved=", nFirst, nSecond)) {
        track.bTcp = true;
        track.nRtpChannel = static_cast<uint8_t>(nFirst);
        track.nRtcpChannel = static_cast<uint8_t>(nSecond);
        reply = "RTP/AVP/TCP;unicast;interleaved=" + std::to_string(nFirst) + "-" + std::to_string(nSecond);
    } else if (numbers("client_port=", nFirst, nSecond)) {
        track.nClientRtpPort = static_cast<uint16_t>(nFirst);
        track.nClientRtcpPort = static_cast<uint16_t>(nSecond);
        track.nRtpFd = BindUdp(track.nServerRtpPort);
        track.nRtcpFd = BindUdp(track.nServerRtcpPort);
        reply = "RTP/AVP;unicast;client_port=" + std::to_string(nFirst) + "-" + std::to_string(nSecond) +
                ";server_port=" + std::to_string(track.nServerRtpPort) + "-" + std::to_string(track.nServerRtcpPort) +
                ";source=127.0.0.1";
    } else {
        return Answer(461, "Unsupported Transport");
    }
    // The track is appended only on success, so a rejected SETUP leaves the track numbering
    // unchanged.
    connection.tracks.push_back(track);
    return Answer(200, "OK", {{"Transport", reply}, {"Session", std::string(kSessionId) + ";timeout=60"}});
}

void FakeRtspServer::SendReply(Connection& connection, const Request& request, const Reply& reply)
{
    switch (reply.kind) {
    case Reply::Kind::Stall:
        return;
    case Reply::Kind::Close:
        ::close(connection.fd);
        connection.fd = -1;
        return;
    case Reply::Kind::Raw:
        SendAll(connection.fd, reply.raw, m_bStopping);
        return;
    case Reply::Kind::Answer:
        break;
    }
    std::string text = "RTSP/1.0 " + std::to_string(reply.status) + " " + reply.reason + "\r\n";
    // A handler may supply its own CSeq header, even a wrong one; otherwise the request's CSeq is
    // echoed.
    const bool bOwnCSeq = std::any_of(reply.headers.begin(), reply.headers.end(),
                                      [](const auto& header) { return EqualsNoCase(header.first, "CSeq"); });
    if (!bOwnCSeq) {
        text += "CSeq: " + std::to_string(request.cseq) + "\r\n";
    }
    for (const auto& [name, value] : reply.headers) {
        text += name + ": " + value + "\r\n";
    }
    // Content-Length is written only for a non-empty body.
    if (!reply.body.empty()) {
        text += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
    }
    text += "\r\n" + reply.body;
    SendAll(connection.fd, text, m_bStopping);
}

void FakeRtspServer::SendMediaDue(Connection& connection)
{
    const auto now = Clock::now();
    for (auto& track : connection.tracks) {
        if (!track.bPlaying || !track.media || connection.fd < 0) {
            continue;
        }
        const Media& media = *track.media;
        // Sends every packet whose due time has passed, so after a late round several go out at
        // once; each counts in m_nRtpSent, which WaitForRtpPacketsSent watches.
        while (track.nNextPacket < media.rtpPackets.size() && track.nextSend <= now) {
            const std::string& packet = media.rtpPackets[track.nNextPacket++];
            if (track.bTcp) {
                SendAll(connection.fd, Interleaved(track.nRtpChannel, packet), m_bStopping);
            } else {
                SendUdp(track.nRtpFd, track.nClientRtpPort, packet);
            }
            track.nextSend += std::chrono::milliseconds(media.intervalMs);
            {
                std::lock_guard lock(m_mutex);
                ++m_nRtpSent;
            }
            m_changed.notify_all();
        }
        // With byeAfter, a BYE follows the last packet once; an empty packet list gets its BYE in
        // the first round after PLAY.
        if (track.nNextPacket == media.rtpPackets.size() && media.byeAfter && !track.bByeSent) {
            SendBye(connection, track);
        }
    }
}

void FakeRtspServer::SendBye(Connection& connection, Track& track)
{
    // From the sender of the track's packets, so that the client counts it as an active one.
    uint32_t nSsrc = 0x5EED0001;
    // The SSRC is bytes 8 to 11 of the first RTP packet, big-endian; without a first packet of at
    // least 12 bytes the fixed default is used.
    if (track.media && !track.media->rtpPackets.empty() && track.media->rtpPackets[0].size() >= 12) {
        const std::string& first = track.media->rtpPackets[0];
        nSsrc = (static_cast<uint32_t>(static_cast<uint8_t>(first[8])) << 24) |
                (static_cast<uint32_t>(static_cast<uint8_t>(first[9])) << 16) |
                (static_cast<uint32_t>(static_cast<uint8_t>(first[10])) << 8) | static_cast<uint8_t>(first[11]);
    }
    track.bByeSent = true;
    const std::string bye = ByePacket(nSsrc);
    if (track.bTcp) {
        SendAll(connection.fd, Interleaved(track.nRtcpChannel, bye), m_bStopping);
    } else {
        SendUdp(track.nRtcpFd, track.nClientRtcpPort, bye);
    }
}

// Reads every datagram waiting on a UDP RTCP socket, one entry each, until recv would block or
// fails.
void FakeRtspServer::ReadRtcp(int fd)
{
    char buffer[2048];
    while (true) {
        const ssize_t n = ::recv(fd, buffer, sizeof(buffer), MSG_DONTWAIT);
        if (n <= 0) {
            return;
        }
        {
            std::lock_guard lock(m_mutex);
            m_rtcp.emplace_back(buffer, static_cast<size_t>(n));
        }
        m_changed.notify_all();
    }
}

} // namespace fake_rtsp
