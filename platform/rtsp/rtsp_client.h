#pragma once
// RTSP 1.0 client (RFC 2326) over one TCP connection per client object. Requests block the calling
// thread, but every wait runs the scheduler's steps (so interleaved RTP/RTCP keeps flowing), ends
// at the request time-out and gives up within one step when the scheduler's stop flag is set.
// A 401 answer is retried once with Basic or Digest credentials (RFC 7617/7616), taken from the
// call or from the user information of the address; user information never goes into a request.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/rtsp/medium.h"

class MediaSession;
class MediaSubsession;
class Authenticator;
class RtspConnection;
struct RtspMessage;

class RTSPClient : public Medium {
public:
    static constexpr uint32_t kDefaultRequestTimeoutMs = 10000;

    static RTSPClient* createNew(UsageEnvironment& env, int32_t nVerbosityLevel = 0,
                                 const char* pApplicationName = nullptr, uint16_t nTunnelOverHTTPPortNum = 0);

    // The server's answer (its "Public" header, which may be empty), or nothing on failure.
    std::optional<std::string> sendOptionsCmd(const char* pUrl, const char* pUsername = nullptr,
                                              const char* pPassword = nullptr, Authenticator* pAuthenticator = nullptr);
    // The SDP text, or nothing on failure (see describeStatus and the result message).
    std::optional<std::string> describeURL(const char* pUrl, Authenticator* pAuthenticator = nullptr,
                                           Boolean bAllowServerSpecificProtocol = False);
    std::optional<std::string> describeWithPassword(const char* pUrl, const char* pUsername, const char* pPassword,
                                                    Boolean bAllowServerSpecificProtocol = False);
    // Outcome of the last DESCRIBE: 0 success, 1 the server could not be reached or did not
    // answer, 2 it answered with an error or an unusable description.
    int32_t describeStatus() const { return m_nDescribeStatus; }
    // Status code of the answer to the last request; 0 when it got none.
    uint32_t lastResponseCode() const { return m_nLastResponseCode; }

    // SETUP of one initiated subsession: RTP over UDP to its client ports, or interleaved on the
    // RTSP connection when bStreamUsingTCP. Fills in the subsession's server port, address,
    // session id and channels.
    Boolean setupMediaSubsession(MediaSubsession& subsession, Boolean bStreamOutgoing = False,
                                 Boolean bStreamUsingTCP = False, Boolean bForceMulticastOnUnspecified = False);
    Boolean playMediaSession(MediaSession& session, float fStart = 0.0f, float fEnd = -1.0f, float fScale = 1.0f);
    // Sends TEARDOWN without waiting for the answer and stops handing interleaved packets to the
    // session's subsessions.
    Boolean teardownMediaSession(MediaSession& session);

    void SetRequestTimeout(uint32_t nMilliseconds) { m_nRequestTimeoutMs = nMilliseconds; }
    // pHandler(pClientData) runs on the scheduler's thread whenever the connection to the server
    // closes other than by this client (the server closed it, it failed, it sent malformed data).
    void setConnectionClosedHandler(TaskFunc* pHandler, void* pClientData);
    Boolean isRTSPClient() const override { return True; }

protected:
    explicit RTSPClient(UsageEnvironment& env);
    // Closes the connection.
    ~RTSPClient() override;

    int32_t m_nDescribeStatus = 0;
    uint32_t m_nLastResponseCode = 0;
    uint32_t m_nRequestTimeoutMs = kDefaultRequestTimeoutMs;

private:
    enum class RequestFailure { None, Unreachable, ErrorAnswer };

    // Sends one request (answering a 401 once when credentials are known) and, when bAwait,
    // waits for its answer. Nothing on failure, with the result message set and failure saying
    // whether the server could not be reached or answered badly.
    std::optional<RtspMessage> PerformRequest(const char* pMethod, const std::string& strUrl,
                                              const std::string& strExtraHeaders, bool bAwait, RequestFailure& failure);
    // Connects to the server of the address last given to OPTIONS or DESCRIBE (never to one an
    // answer named), unless the connection to it is open.
    bool EnsureConnected(RequestFailure& failure);
    // Credentials from the call, else from the address's user information.
    void TakeCredentials(const char* pUrl, const char* pUsername, const char* pPassword, Authenticator* pAuthenticator);
    std::optional<std::string> Describe(const char* pUrl);
    // The address PLAY and TEARDOWN go to: the session's control resolved against the base.
    std::string SessionUrl(const MediaSession& session) const;

    std::shared_ptr<RtspConnection> m_pConnection;
    std::unique_ptr<Authenticator> m_pAuthenticator;
    uint32_t m_nCSeq = 0;
    bool m_bAwaitingResponse = false;
    // Host and port of the address last given to OPTIONS or DESCRIBE; no host before that.
    std::string m_strServerHost;
    uint16_t m_nServerPort = 0;
    std::string m_strConnectedEndpoint;
    // Content-Base, else Content-Location, else the address of the last DESCRIBE.
    std::string m_strBaseUrl;
    std::string m_strSessionId;
    // Interleaved channels are handed out in pairs: 0-1, 2-3, ...
    uint32_t m_nNextChannel = 0;
};
