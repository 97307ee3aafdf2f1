#pragma once
// A scriptable RTSP server on loopback for tests: one thread serves a listener on 127.0.0.1 with an
// ephemeral port. Every request is parsed and recorded (method, address, headers, CSeq, raw bytes);
// a handler may choose the reply (an answer, no answer at all, a close, raw bytes), else the default
// one serves the SDP, sets up UDP or interleaved transport, and starts the configured RTP packets
// after PLAY. It can demand Basic or Digest credentials, send an RTCP BYE, and records the RTCP
// packets (receiver reports) the client sends, over UDP or interleaved. It can go down as a
// restarted server does (its connections dropped, connection attempts refused) and come back on the
// same port.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace fake_rtsp {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct Request {
    std::string method;
    std::string url;
    HeaderList headers;
    uint32_t cseq = 0;
    int connection = 0; // index of the accepted connection, from 0
    std::string raw;    // the request's bytes as received

    // The first value of a header (case-insensitive); "" when absent.
    std::string Header(std::string_view name) const;
    bool HasHeader(std::string_view name) const;
};

struct Reply {
    enum class Kind { Answer, Stall, Close, Raw };
    Kind kind = Kind::Answer;
    int status = 200;
    std::string reason = "OK";
    // A CSeq header here replaces the echo of the request's.
    HeaderList headers;
    std::string body;
    std::string raw;
};

// status, reason, headers and body; Content-Length and the CSeq echo are added.
Reply Answer(int status, std::string reason, HeaderList headers = {}, std::string body = {});
// Never answers this request (the connection stays open).
Reply Stall();
// Closes the connection without an answer.
Reply CloseConnection();
// Sends exactly these bytes as the answer.
Reply Raw(std::string bytes);

enum class AuthMode { None, Basic, Digest };

// RTP packets sent to the client after PLAY on one track (in SETUP order), paced intervalMs apart.
struct Media {
    std::vector<std::string> rtpPackets;
    int intervalMs = 0;
    // An RTCP BYE (from the SSRC of the first packet) follows the last packet.
    bool byeAfter = false;
};

class FakeRtspServer {
public:
    // Returns nothing to let the default reply answer.
    using Handler = std::function<std::optional<Reply>(const Request&)>;

    FakeRtspServer();
    // Stops the thread and closes every socket.
    ~FakeRtspServer();
    FakeRtspServer(const FakeRtspServer&) = delete;
    FakeRtspServer& operator=(const FakeRtspServer&) = delete;

    uint16_t Port() const { return m_nPort; }
    // "rtsp://127.0.0.1:<port><path>"
    std::string Url(const std::string& path = "/stream") const;

    void SetSdp(std::string sdp);
    void SetHandler(Handler handler);
    // Requests without valid credentials get a 401 with a challenge of that scheme.
    void RequireAuth(AuthMode mode, std::string username, std::string password, std::string realm = "vormel-test",
                     std::string nonce = "5f3b0c0ffee1d2e3");
    void SetMedia(size_t track, Media media);
    // Sends an RTCP BYE on every playing track now (UDP to the client's RTCP port, or interleaved).
    void SendRtcpBye();
    // Closes every connection now (with its tracks' sockets); the media of a new session starts
    // from its first packet.
    void CloseConnections();
    // Closes the listener, so that connection attempts are refused, or listens again on the same
    // port (false when the port cannot be had). Each returns once the server thread has done it.
    void StopListening();
    bool ResumeListening();

    std::vector<Request> Requests();
    // Waits (steady time) until at least n requests were recorded.
    bool WaitForRequests(size_t n, int timeoutMs);
    std::vector<std::string> ReceivedRtcp();
    bool WaitForRtcp(size_t n, int timeoutMs);
    size_t RtpPacketsSent();
    bool WaitForRtpPacketsSent(size_t n, int timeoutMs);
    int Connections();

    // The session id of the default SETUP answer.
    static constexpr const char* kSessionId = "7E57C0DE";

private:
    struct Track;
    struct Connection;

    void Run();
    void Accept();
    void ReadConnection(Connection& connection);
    void ProcessInput(Connection& connection);
    void HandleRequest(Connection& connection, Request request);
    std::optional<Reply> CheckAuth(const Request& request);
    Reply DefaultReply(Connection& connection, const Request& request);
    Reply Setup(Connection& connection, const Request& request);
    void SendReply(Connection& connection, const Request& request, const Reply& reply);
    void SendMediaDue(Connection& connection);
    void SendBye(Connection& connection, Track& track);
    void ReadRtcp(int fd);
    void CloseConnection(Connection& connection);
    int NextWaitMs();
    // Runs on the server thread: carries out what CloseConnections and the listening calls asked.
    void ApplyRequests();
    // Asks the server thread to carry out a request and waits until it has.
    void AskServerThread(bool& bFlag);
    bool Listen(uint16_t nPort);

    uint16_t m_nPort = 0;
    int m_nListenFd = -1;
    int m_wakePipe[2] = {-1, -1};
    std::atomic<bool> m_bStopping{false};

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_sdp;
    Handler m_handler;
    AuthMode m_authMode = AuthMode::None;
    std::string m_username;
    std::string m_password;
    std::string m_realm;
    std::string m_nonce;
    std::vector<std::optional<Media>> m_media;
    bool m_bByeRequested = false;
    bool m_bCloseRequested = false;
    bool m_bStopListeningRequested = false;
    bool m_bResumeListeningRequested = false;
    std::vector<Request> m_requests;
    std::vector<std::string> m_rtcp;
    size_t m_nRtpSent = 0;
    int m_nConnections = 0;

    // Owned by the server thread.
    std::vector<std::unique_ptr<Connection>> m_connections;
    std::thread m_thread;
};

} // namespace fake_rtsp
