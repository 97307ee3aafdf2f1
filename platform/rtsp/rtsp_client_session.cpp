// SETUP, PLAY and TEARDOWN of RTSPClient: the transport of each subsession and the hand-over of
// interleaved RTP/RTCP frames to its RTP source and RTCP instance.

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/rtsp/media_session.h"
#include "platform/rtsp/rtcp_instance.h"
#include "platform/rtsp/rtp_source.h"
#include "platform/rtsp/rtsp_client.h"
#include "platform/rtsp/rtsp_connection.h"
#include "platform/rtsp/rtsp_headers.h"
#include "platform/rtsp/rtsp_stream_parser.h"
#include "platform/rtsp/rtsp_url.h"

namespace {

// The session id that PLAY and TEARDOWN carry: the first one SETUP gave a subsession.
std::string SessionIdOf(const MediaSession& session)
{
    // Subsessions are checked in iterator order; the result is empty when none has been set up.
    MediaSubsessionIterator iterator(session);
    while (const MediaSubsession* pSubsession = iterator.next()) {
        if (!pSubsession->m_strSessionId.empty()) {
            return pSubsession->m_strSessionId;
        }
    }
    return {};
}

// Three decimals, so 12.5f becomes "12.500"; also used for Scale.
std::string NptText(float fSeconds)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%.3f", static_cast<double>(fSeconds));
    return text;
}

} // namespace

std::string RTSPClient::SessionUrl(const MediaSession& session) const
{
    return ResolveControlUrl(m_strBaseUrl, session.controlPath());
}

// The outgoing and multicast flags are ignored.
Boolean RTSPClient::setupMediaSubsession(MediaSubsession& subsession, Boolean, Boolean bStreamUsingTCP, Boolean)
{
    RTPSource* pRtpSource = subsession.rtpSource();
    RTCPInstance* pRtcpInstance = subsession.rtcpInstance();
    if (subsession.clientPortNum() == 0 || pRtpSource == nullptr) {
        envir().setResultMsg("the subsession has not been initiated");
        return False;
    }
    // Only a successful DESCRIBE sets the base address.
    if (m_strBaseUrl.empty()) {
        envir().setResultMsg("SETUP needs a successful DESCRIBE first");
        return False;
    }

    std::string strTransport;
    const uint32_t nOfferedChannel = m_nNextChannel;
    if (bStreamUsingTCP) {
        // A pair needs n+1 ≤ 255, so 254 is the last usable offer ("254-255").
        if (nOfferedChannel > 254) {
            envir().setResultMsg("no interleaved channels left");
            return False;
        }
        strTransport = "RTP/AVP/TCP;unicast;interleaved=" + std::to_string(nOfferedChannel) + "-" +
                       std::to_string(nOfferedChannel + 1);
    } else {
        const uint32_t nPort = subsession.clientPortNum();
        // The RTCP port nPort+1 must fit in 16 bits; 65534 gives "65534-65535".
        if (nPort >= 65535) {
            envir().setResultMsg("invalid client port");
            return False;
        }
        strTransport = "RTP/AVP;unicast;client_port=" + std::to_string(nPort) + "-" + std::to_string(nPort + 1);
    }

    const std::string strUrl = ResolveControlUrl(m_strBaseUrl, subsession.controlPath());
    RequestFailure failure = RequestFailure::None;
    const std::optional<RtspMessage> response = PerformRequest("SETUP", strUrl, "Transport: " + strTransport + "\r\n",
                                                               true, failure);
    if (!response) {
        return False;
    }
    if (response->nStatusCode / 100 != 2) {
        envir().setResultMsg(response->StatusLine().c_str());
        return False;
    }
    const std::string* pTransport = response->Header("Transport");
    const std::optional<RtspTransport> transport = pTransport != nullptr ? ParseTransportHeader(*pTransport)
                                                                         : std::nullopt;
    // The server must answer with the lower transport asked for, TCP or UDP.
    if (!transport || transport->bTcp != static_cast<bool>(bStreamUsingTCP)) {
        envir().setResultMsg("the SETUP answer has no usable Transport header");
        return False;
    }
    const std::string* pSession = response->Header("Session");
    const std::optional<RtspSession> session = pSession != nullptr ? ParseSessionHeader(*pSession) : std::nullopt;
    // A missing Session header is accepted only when an earlier SETUP left a session id, which is
    // then reused.
    if (!session && m_strSessionId.empty()) {
        envir().setResultMsg("the SETUP answer has no usable Session header");
        return False;
    }
    const std::string strSessionId = session ? session->strId : m_strSessionId;

    if (bStreamUsingTCP) {
        const uint8_t nRtpChannel = transport->nRtpChannel.value_or(static_cast<uint8_t>(nOfferedChannel));
        // RTCP defaults to the RTP channel plus one; 32 bits let RTP 255 give 256, which the next
        // check rejects.
        const uint32_t nRtcpChannel = transport->nRtcpChannel ? *transport->nRtcpChannel
                                                              : static_cast<uint32_t>(nRtpChannel) + 1;
        if (nRtcpChannel > 255 || nRtcpChannel == nRtpChannel) {
            envir().setResultMsg("the SETUP answer names unusable interleaved channels");
            return False;
        }
        subsession.m_nServerPortNum = 0;
        subsession.m_nRtpChannelId = nRtpChannel;
        subsession.m_nRtcpChannelId = static_cast<uint8_t>(nRtcpChannel);
        // Moves past the highest channel used and rounds up to even: an answer of 3-4 gives max(…,
        // 4, 5) = 5, then 6.
        m_nNextChannel = std::max({m_nNextChannel, static_cast<uint32_t>(nRtpChannel) + 1, nRtcpChannel + 1});
        m_nNextChannel += m_nNextChannel % 2;

        // Interleaved packets replace the UDP socket for this source.
        pRtpSource->StopSocketReading();
        // Keyed by the parent session, so teardownMediaSession removes every handler of that
        // session in one call.
        const void* pOwner = &subsession.parentSession();
        // The raw source pointer is captured, so these handlers must be removed, as
        // teardownMediaSession does, before the source goes.
        m_pConnection->SetChannelHandler(nRtpChannel, pOwner, [pRtpSource](const uint8_t* pData, size_t nLength) {
            pRtpSource->HandleIncomingPacket(pData, nLength);
        });
        if (pRtcpInstance != nullptr) {
            m_pConnection->SetChannelHandler(static_cast<uint8_t>(nRtcpChannel), pOwner,
                                             [pRtcpInstance](const uint8_t* pData, size_t nLength) {
                                                 pRtcpInstance->HandleIncomingPacket(pData, nLength);
                                             });
            // The sender must not outlive the connection: it holds it weakly.
            const std::weak_ptr<RtspConnection> pWeakConnection = m_pConnection;
            const auto nChannel = static_cast<uint8_t>(nRtcpChannel);
            pRtcpInstance->SetInterleavedSender([pWeakConnection, nChannel](const uint8_t* pPacket, size_t nLength) {
                const std::shared_ptr<RtspConnection> pConnection = pWeakConnection.lock();
                // Sending fails once the connection no longer exists.
                return pConnection != nullptr && pConnection->SendInterleaved(nChannel, pPacket, nLength);
            });
        }
    } else {
        if (!transport->nServerRtpPort) {
            envir().setResultMsg("the SETUP answer names no server port");
            return False;
        }
        const uint32_t nRtpPort = *transport->nServerRtpPort;
        // RTCP defaults to the RTP port plus one; 32 bits let 65535 + 1 be caught.
        const uint32_t nRtcpPort = transport->nServerRtcpPort ? *transport->nServerRtcpPort : nRtpPort + 1;
        if (nRtcpPort > 65535) {
            envir().setResultMsg("the SETUP answer names an unusable server port");
            return False;
        }
        // The server's UDP address is the peer of the RTSP connection.
        const uint32_t nServerAddress = m_pConnection->PeerAddress();
        subsession.m_nServerPortNum = static_cast<uint16_t>(nRtpPort);
        pRtpSource->SetExpectedSenderAddress(nServerAddress);
        if (pRtcpInstance != nullptr) {
            pRtcpInstance->SetUdpDestination(nServerAddress, static_cast<uint16_t>(nRtcpPort));
        }
    }
    subsession.m_nServerAddress = m_pConnection->PeerAddress();
    subsession.m_bStreamUsingTCP = bStreamUsingTCP;
    // The id is kept both on the subsession, for SessionIdOf, and on the client, for later
    // requests.
    subsession.m_strSessionId = strSessionId;
    m_strSessionId = strSessionId;
    return True;
}

Boolean RTSPClient::playMediaSession(MediaSession& session, float fStart, float fEnd, float fScale)
{
    const std::string strSessionId = SessionIdOf(session);
    if (strSessionId.empty() || m_strBaseUrl.empty()) {
        envir().setResultMsg("PLAY needs a successful SETUP first");
        return False;
    }
    m_strSessionId = strSessionId;
    // A negative start becomes 0 and a negative end leaves the range open: start 5, end -1 gives
    // "Range: npt=5.000-".
    std::string strHeaders = "Range: npt=" + NptText(fStart < 0.0f ? 0.0f : fStart) + "-";
    if (fEnd >= 0.0f) {
        strHeaders += NptText(fEnd);
    }
    strHeaders += "\r\n";
    // Scale is sent only when it differs from 1.
    if (fScale != 1.0f) {
        strHeaders += "Scale: " + NptText(fScale) + "\r\n";
    }
    RequestFailure failure = RequestFailure::None;
    const std::optional<RtspMessage> response = PerformRequest("PLAY", SessionUrl(session), strHeaders, true, failure);
    if (!response) {
        return False;
    }
    if (response->nStatusCode / 100 != 2) {
        envir().setResultMsg(response->StatusLine().c_str());
        return False;
    }
    return True;
}

Boolean RTSPClient::teardownMediaSession(MediaSession& session)
{
    // Handlers are removed first, even when no TEARDOWN can be sent.
    m_pConnection->RemoveChannelHandlers(&session);
    const std::string strSessionId = SessionIdOf(session);
    if (strSessionId.empty() || m_strBaseUrl.empty() || !m_pConnection->IsOpen()) {
        envir().setResultMsg("no session to tear down");
        return False;
    }
    m_strSessionId = strSessionId;
    RequestFailure failure = RequestFailure::None;
    // Not awaited, so success only means the request was sent.
    PerformRequest("TEARDOWN", SessionUrl(session), std::string(), false, failure);
    m_strSessionId.clear();
    // Channel numbering starts again at 0 for the next session.
    m_nNextChannel = 0;
    return failure == RequestFailure::None;
}
