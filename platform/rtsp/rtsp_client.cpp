/*
 * Sends the RTSP requests that open a session: OPTIONS and DESCRIBE here, with SETUP, PLAY and
 * TEARDOWN built on the same request path. Each public call first settles credentials
 * (TakeCredentials) and records the server's host and port, then calls PerformRequest.
 * PerformRequest makes sure a connection is open (EnsureConnected, which resolves the name on a
 * helper thread and connects), sends the request and steps the scheduler until the answer for its
 * CSeq arrives. That answer may be a 401, which PerformRequest retries once. Describe also stores
 * the base address that later SETUP and PLAY requests resolve control paths against.
 * m_bAwaitingResponse keeps a second request from starting while one still waits.
 */
#include "platform/rtsp/rtsp_client.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include "platform/rtsp/authenticator.h"
#include "platform/rtsp/rtsp_connection.h"
#include "platform/rtsp/rtsp_stream_parser.h"
#include "platform/rtsp/rtsp_text.h"
#include "platform/rtsp/rtsp_url.h"
#include "platform/rtsp/task_scheduler.h"

namespace {

constexpr const char* kUserAgent = "Vormel-RTSP/1.0";

// The first IPv4 address of a host name from the system's resolver (network byte order).
std::optional<uint32_t> LookUpIPv4(const std::string& strHost)
{
    // Restricting the family to IPv4 makes ai_addr a sockaddr_in below, and fixing the socket type
    // avoids one result per socket type for the same address.
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* pResult = nullptr;
    if (getaddrinfo(strHost.c_str(), nullptr, &hints, &pResult) != 0 || pResult == nullptr) {
        return std::nullopt;
    }
    // Only the first result is used, and it is read before freeaddrinfo releases the list.
    const uint32_t nAddress = reinterpret_cast<const sockaddr_in*>(pResult->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(pResult);
    return nAddress;
}

// A name lookup on a helper thread; the state is shared, so that a lookup given up on (stop,
// time-out) finishes on its own and frees it.
struct HostLookup {
    // bFinished is only read or written under the mutex, so the waiter can tell a real finish from
    // a slice that timed out or a spurious wake-up.
    std::mutex mutex;
    std::condition_variable finished;
    bool bFinished = false;
    std::optional<uint32_t> nAddress;
};

// The host's IPv4 address (network byte order): a dotted address as it stands, a name through the
// resolver, waited for in slices of at most one scheduler step until the deadline or a stop.
std::optional<uint32_t> ResolveIPv4(const std::string& strHost, const TaskScheduler& scheduler,
                                    std::chrono::steady_clock::time_point deadline, std::string& strError)
{
    in_addr address{};
    if (inet_pton(AF_INET, strHost.c_str(), &address) == 1) {
        return address.s_addr;
    }
    // Shared ownership lets this function return early on stop or time-out while the detached
    // thread still writes into valid state.
    const auto pLookup = std::make_shared<HostLookup>();
    try {
        // The host is captured by value because the caller's string may be gone before the
        // detached thread reads it.
        std::thread([pLookup, strHost] {
            std::optional<uint32_t> nAddress = LookUpIPv4(strHost);
            const std::lock_guard<std::mutex> lock(pLookup->mutex);
            pLookup->nAddress = nAddress;
            pLookup->bFinished = true;
            pLookup->finished.notify_all();
        }).detach();
    } catch (const std::system_error&) {
        strError = "cannot start the host name lookup";
        return std::nullopt;
    }
    // The lock is taken before bFinished is first checked, so a notify sent in between cannot be
    // lost; wait_for releases it while sleeping.
    std::unique_lock<std::mutex> lock(pLookup->mutex);
    while (!pLookup->bFinished) {
        if (scheduler.StopRequested()) {
            strError = "request cancelled";
            return std::nullopt;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            strError = "the host name was not resolved within the time-out";
            return std::nullopt;
        }
        // Each wait lasts the time left or kMaxStepWaitUs, whichever is less, so a stop is noticed
        // within one slice. No scheduler step runs during the lookup.
        const auto slice = std::min<std::chrono::steady_clock::duration>(
            deadline - now, std::chrono::microseconds(TaskScheduler::kMaxStepWaitUs));
        pLookup->finished.wait_for(lock, slice);
    }
    if (!pLookup->nAddress) {
        strError = "cannot resolve the host name " + strHost;
    }
    return pLookup->nAddress;
}

// Only the media type before any parameters is compared, case-insensitively: "Application/SDP;
// charset=utf-8" becomes "Application/SDP" and matches. Without a ';', find gives npos and the
// whole value is used.
bool IsSdpContentType(const std::string* pType)
{
    return pType != nullptr &&
           rtsp_text::EqualsNoCase(rtsp_text::Trim(std::string_view(*pType).substr(0, pType->find(';'))),
                                   "application/sdp");
}

// A base address from a header: usable only when it is a valid rtsp:// address.
std::optional<std::string> BaseFromHeader(const std::string* pValue)
{
    if (pValue == nullptr) {
        return std::nullopt;
    }
    const std::optional<RtspUrl> url = ParseRtspUrl(*pValue);
    if (!url) {
        return std::nullopt;
    }
    // Returns the address as RequestUrl renders it, the same form the requests themselves use.
    return url->RequestUrl();
}

} // namespace

// Verbosity and application name are ignored; any non-zero tunnelling port fails with a result
// message and a null client.
RTSPClient* RTSPClient::createNew(UsageEnvironment& env, int32_t, const char*, uint16_t nTunnelOverHTTPPortNum)
{
    if (nTunnelOverHTTPPortNum != 0) {
        env.setResultMsg("RTSP over HTTP tunnelling is not supported");
        return nullptr;
    }
    return new RTSPClient(env);
}

RTSPClient::RTSPClient(UsageEnvironment& env)
    : Medium(env), m_pConnection(std::make_shared<RtspConnection>(env)),
      m_pAuthenticator(std::make_unique<Authenticator>())
{
}

RTSPClient::~RTSPClient() { m_pConnection->Close("client closed"); }

// A null handler clears the current one; otherwise the function pointer and its data are wrapped
// into one closure.
void RTSPClient::setConnectionClosedHandler(TaskFunc* pHandler, void* pClientData)
{
    if (pHandler == nullptr) {
        m_pConnection->SetClosedHandler(nullptr);
        return;
    }
    m_pConnection->SetClosedHandler([pHandler, pClientData] { pHandler(pClientData); });
}

// Order of precedence: a separate Authenticator's credentials, then explicit username or password
// (a missing one becomes empty), then the address's user information.
void RTSPClient::TakeCredentials(const char* pUrl, const char* pUsername, const char* pPassword,
                                 Authenticator* pAuthenticator)
{
    if (pAuthenticator != nullptr && pAuthenticator != m_pAuthenticator.get()) {
        m_pAuthenticator->setUsernameAndPassword(pAuthenticator->username(), pAuthenticator->password());
        return;
    }
    if (pUsername != nullptr || pPassword != nullptr) {
        m_pAuthenticator->setUsernameAndPassword(pUsername != nullptr ? pUsername : "",
                                                 pPassword != nullptr ? pPassword : "");
        return;
    }
    // User information from a later address never replaces credentials already held.
    if (pUrl == nullptr || m_pAuthenticator->HasCredentials()) {
        return;
    }
    const std::optional<RtspUrl> url = ParseRtspUrl(pUrl);
    if (url && url->strUsername) {
        m_pAuthenticator->setUsernameAndPassword(*url->strUsername, url->strPassword.value_or(""));
    }
}

bool RTSPClient::EnsureConnected(RequestFailure& failure)
{
    // Preset so that every early false return reports the server as unreachable.
    failure = RequestFailure::Unreachable;
    if (m_strServerHost.empty()) {
        envir().setResultMsg("invalid RTSP address");
        return false;
    }
    const std::string strEndpoint = m_strServerHost + ":" + std::to_string(m_nServerPort);
    // The endpoint is compared as text, so "cam:554" and "cam:8554", or a name and its dotted
    // address, count as different and cause a new connection.
    if (m_pConnection->IsOpen() && strEndpoint == m_strConnectedEndpoint) {
        return true;
    }
    // One deadline covers both the name lookup and the connect, so the two together take at most
    // the request time-out.
    const auto deadline = RtspConnection::Clock::now() + std::chrono::milliseconds(m_nRequestTimeoutMs);
    std::string strError;
    const std::optional<uint32_t> nAddress = ResolveIPv4(m_strServerHost, envir().taskScheduler(), deadline, strError);
    if (!nAddress) {
        envir().setResultMsg(strError.c_str());
        return false;
    }
    if (!m_pConnection->Connect(*nAddress, htons(m_nServerPort), deadline)) {
        return false;
    }
    // Recorded only after a successful connect, so a failed attempt is retried on the next
    // request.
    m_strConnectedEndpoint = strEndpoint;
    return true;
}

std::optional<RtspMessage> RTSPClient::PerformRequest(const char* pMethod, const std::string& strUrl,
                                                      const std::string& strExtraHeaders, bool bAwait,
                                                      RequestFailure& failure)
{
    failure = RequestFailure::Unreachable;
    m_nLastResponseCode = 0;
    if (!IsSafeRequestUrl(strUrl)) {
        envir().setResultMsg("invalid request address");
        failure = RequestFailure::ErrorAnswer;
        return std::nullopt;
    }
    // Scheduler steps run while an answer is awaited, and a handler called from them could start
    // another request.
    if (m_bAwaitingResponse) {
        envir().setResultMsg("another request is still waiting for its answer");
        failure = RequestFailure::ErrorAnswer;
        return std::nullopt;
    }
    TaskScheduler& scheduler = envir().taskScheduler();
    // Limits the answer to a 401 to one retry, so the loop runs at most twice.
    bool bAnsweredChallenge = false;
    while (true) {
        // Checked on every pass, because the server may close the connection after its 401.
        if (!EnsureConnected(failure)) {
            return std::nullopt;
        }
        // Every attempt, the retry included, takes a new CSeq: if the first goes out as 5, the
        // retry goes as 6.
        const uint32_t nCSeq = ++m_nCSeq;
        std::string authorization;
        // Until a challenge has been stored, requests go without credentials.
        if (m_pAuthenticator->HasChallenge()) {
            authorization = m_pAuthenticator->AuthorizationHeader(pMethod, strUrl);
        }
        // Sized once, so that no copy of the credentials is left behind by a reallocation.
        std::string request;
        // The extra 256 bytes cover the fixed header names, the CSeq digits and the line ends.
        request.reserve(strUrl.size() + m_strSessionId.size() + authorization.size() + strExtraHeaders.size() + 256);
        request.append(pMethod).append(" ").append(strUrl).append(" RTSP/1.0\r\n");
        request.append("CSeq: ").append(std::to_string(nCSeq)).append("\r\n");
        request.append("User-Agent: ").append(kUserAgent).append("\r\n");
        if (!m_strSessionId.empty()) {
            request.append("Session: ").append(m_strSessionId).append("\r\n");
        }
        if (!authorization.empty()) {
            request.append("Authorization: ").append(authorization).append("\r\n");
            rtsp_text::WipeText(authorization);
        }
        // Each extra header already ends in CRLF; this last CRLF closes the header block.
        request.append(strExtraHeaders).append("\r\n");

        const auto deadline = RtspConnection::Clock::now() + std::chrono::milliseconds(m_nRequestTimeoutMs);
        if (bAwait) {
            // The CSeq is registered before sending, so the connection already expects this answer
            // when it comes.
            m_pConnection->AwaitResponse(nCSeq);
        }
        const bool bSent = m_pConnection->SendAll(request, deadline);
        // Wiped whether or not the send succeeded.
        rtsp_text::WipeText(request);
        if (!bSent) {
            failure = RequestFailure::Unreachable;
            return std::nullopt;
        }
        // With no wait, None only means the request was sent.
        if (!bAwait) {
            failure = RequestFailure::None;
            return std::nullopt;
        }

        // Keep a connection that a handler might drop alive while this request waits on it.
        const std::shared_ptr<RtspConnection> pConnection = m_pConnection;
        m_bAwaitingResponse = true;
        std::optional<RtspMessage> response;
        while (true) {
            // The answer is taken before the closed check, so an answer that came just before a
            // close still counts.
            response = pConnection->TakeResponse();
            if (response) {
                break;
            }
            if (!pConnection->IsOpen()) {
                // A close caused by malformed input counts as an error answer; every other close
                // or stop leaves Unreachable.
                if (pConnection->ClosedByMalformedInput()) {
                    failure = RequestFailure::ErrorAnswer;
                }
                envir().setResultMsg(pConnection->CloseReason().c_str());
                break;
            }
            if (scheduler.StopRequested()) {
                envir().setResultMsg("request cancelled");
                break;
            }
            const auto now = RtspConnection::Clock::now();
            if (now >= deadline) {
                envir().setResultMsg("no answer from the server within the time-out");
                break;
            }
            const auto remaining = std::chrono::duration_cast<std::chrono::microseconds>(deadline - now);
            // Each step waits the time left or kMaxStepWaitUs, whichever is less, so the stop flag
            // and deadline are checked at least once per step.
            scheduler.SingleStep(std::min<int64_t>(remaining.count(), TaskScheduler::kMaxStepWaitUs));
        }
        m_bAwaitingResponse = false;
        if (!response) {
            return std::nullopt;
        }
        m_nLastResponseCode = response->nStatusCode;

        // A 401 is retried only once, only with credentials, and only when its challenge parses
        // and is accepted; otherwise it is returned as a normal answer with failure None.
        if (response->nStatusCode == 401 && !bAnsweredChallenge && m_pAuthenticator->HasCredentials()) {
            const std::optional<AuthChallenge> challenge = ParseWwwAuthenticate(response->Headers("WWW-Authenticate"));
            if (challenge && m_pAuthenticator->SetChallenge(*challenge)) {
                bAnsweredChallenge = true;
                continue;
            }
        }
        failure = RequestFailure::None;
        return response;
    }
}

std::optional<std::string> RTSPClient::sendOptionsCmd(const char* pUrl, const char* pUsername, const char* pPassword,
                                                      Authenticator* pAuthenticator)
{
    if (pUrl == nullptr) {
        envir().setResultMsg("no address given");
        return std::nullopt;
    }
    TakeCredentials(pUrl, pUsername, pPassword, pAuthenticator);
    const std::optional<RtspUrl> url = ParseRtspUrl(pUrl);
    if (!url) {
        envir().setResultMsg("invalid RTSP address");
        return std::nullopt;
    }
    m_strServerHost = url->strHost;
    m_nServerPort = url->nPort;
    RequestFailure failure = RequestFailure::None;
    const std::optional<RtspMessage> response = PerformRequest("OPTIONS", url->RequestUrl(), std::string(), true,
                                                               failure);
    if (!response) {
        return std::nullopt;
    }
    // Any 2xx is success; a missing Public header gives an empty string rather than nothing.
    if (response->nStatusCode / 100 != 2) {
        envir().setResultMsg(response->StatusLine().c_str());
        return std::nullopt;
    }
    const std::string* pPublic = response->Header("Public");
    return pPublic != nullptr ? *pPublic : std::string();
}

std::optional<std::string> RTSPClient::describeURL(const char* pUrl, Authenticator* pAuthenticator, Boolean)
{
    TakeCredentials(pUrl, nullptr, nullptr, pAuthenticator);
    return Describe(pUrl);
}

std::optional<std::string> RTSPClient::describeWithPassword(const char* pUrl, const char* pUsername,
                                                            const char* pPassword, Boolean)
{
    // Null arguments become "" so the explicit-credentials branch is always taken, replacing
    // earlier credentials and ignoring the address's user information.
    TakeCredentials(pUrl, pUsername != nullptr ? pUsername : "", pPassword != nullptr ? pPassword : "", nullptr);
    return Describe(pUrl);
}

std::optional<std::string> RTSPClient::Describe(const char* pUrl)
{
    // Starts as 1, so early exits report the server as not reached.
    m_nDescribeStatus = 1;
    const std::optional<RtspUrl> url = pUrl != nullptr ? ParseRtspUrl(pUrl) : std::nullopt;
    if (!url) {
        envir().setResultMsg("invalid RTSP address");
        return std::nullopt;
    }
    const std::string strRequestUrl = url->RequestUrl();
    m_strServerHost = url->strHost;
    m_nServerPort = url->nPort;
    RequestFailure failure = RequestFailure::None;
    const std::optional<RtspMessage> response = PerformRequest("DESCRIBE", strRequestUrl, "Accept: application/sdp\r\n",
                                                               true, failure);
    if (!response) {
        // An error answer (bad request address, request still pending, malformed input) gives 2,
        // anything else 1.
        m_nDescribeStatus = failure == RequestFailure::ErrorAnswer ? 2 : 1;
        return std::nullopt;
    }
    m_nDescribeStatus = 2;
    // Unlike OPTIONS, only 200 is accepted here.
    if (response->nStatusCode != 200) {
        envir().setResultMsg(response->StatusLine().c_str());
        return std::nullopt;
    }
    if (!IsSdpContentType(response->Header("Content-Type")) || response->strBody.empty()) {
        envir().setResultMsg("the answer to DESCRIBE holds no SDP description");
        return std::nullopt;
    }
    if (auto base = BaseFromHeader(response->Header("Content-Base"))) {
        m_strBaseUrl = std::move(*base);
    } else if (auto location = BaseFromHeader(response->Header("Content-Location"))) {
        m_strBaseUrl = std::move(*location);
    } else {
        m_strBaseUrl = strRequestUrl;
    }
    // Success is reported only after the base address has been set.
    m_nDescribeStatus = 0;
    return response->strBody;
}
