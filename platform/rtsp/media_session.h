#pragma once
// A media session described by an SDP text (RFC 4566) and its subsessions, one per "m=" line.
// MediaSubsession::initiate creates the receiving side of one subsession: a UDP socket pair
// (RTP on an even port, RTCP on the next), the RTP source for its payload format and its RTCP
// instance. The RTSP client fills in what SETUP negotiated.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtsp/medium.h"
#include "platform/rtsp/sdp_description.h"

class FramedSource;
class MediaSink;
class MediaSession;
class RTCPInstance;
class RTPSource;

class MediaSubsession {
public:
    MediaSubsession(MediaSession& parent, SdpMediaDescription description);
    ~MediaSubsession();
    MediaSubsession(const MediaSubsession&) = delete;
    MediaSubsession& operator=(const MediaSubsession&) = delete;

    MediaSession& parentSession() const { return m_parent; }

    const char* mediumName() const { return m_description.strMedium.c_str(); }
    const char* codecName() const { return m_description.strCodecName.c_str(); }
    const char* protocolName() const { return m_description.strProtocol.c_str(); }
    const char* controlPath() const { return m_description.strControl.c_str(); }
    uint8_t rtpPayloadFormat() const { return m_description.nPayloadFormat; }
    uint32_t rtpTimestampFrequency() const { return m_description.nTimestampFrequency; }
    uint16_t videoWidth() const { return m_description.nVideoWidth; }
    uint16_t videoHeight() const { return m_description.nVideoHeight; }
    uint32_t videoFPS() const { return m_description.nVideoFPS; }
    // Format parameters of the "a=fmtp" line; "" when absent.
    const char* fmtp_config() const { return m_description.strFmtpConfig.c_str(); }
    const char* fmtp_spropparametersets() const { return m_description.strFmtpSpropParameterSets.c_str(); }

    // Creates the sockets, the RTP source and the RTCP instance; false (with the environment's
    // result message) when that fails. nUseSpecialRTPoffset -1: the standard RTP header only.
    Boolean initiate(int32_t nUseSpecialRTPoffset = -1);
    uint16_t clientPortNum() const { return m_nClientPortNum; }
    RTPSource* rtpSource() const { return m_pRtpSource; }
    FramedSource* readSource() const;
    RTCPInstance* rtcpInstance() const { return m_pRtcpInstance; }

    // The sink that reads this subsession; set and cleared by the application.
    MediaSink* sink = nullptr;

    // Filled in by the RTSP client's SETUP.
    std::string m_strSessionId;
    uint16_t m_nServerPortNum = 0;
    uint32_t m_nServerAddress = 0; // network byte order
    Boolean m_bStreamUsingTCP = False;
    uint8_t m_nRtpChannelId = 0;
    uint8_t m_nRtcpChannelId = 0;

private:
    MediaSession& m_parent;
    // The subsession's "m=" section as parsed.
    SdpMediaDescription m_description;
    uint16_t m_nClientPortNum = 0;
    int32_t m_nRtpSocket = -1;
    int32_t m_nRtcpSocket = -1;
    RTPSource* m_pRtpSource = nullptr;
    RTCPInstance* m_pRtcpInstance = nullptr;
};

class MediaSession : public Medium {
public:
    // Null (with the environment's result message) when the text cannot be parsed.
    static MediaSession* createNew(UsageEnvironment& env, const char* pSdpDescription);

    Boolean hasSubsessions() const { return !m_subsessions.empty(); }
    // Play range of "a=range:npt=" in seconds; 0 when open or absent.
    float playStartTime() const { return m_fPlayStartTime; }
    float playEndTime() const { return m_fPlayEndTime; }
    const char* controlPath() const { return m_strControlPath.c_str(); }
    const char* sessionName() const { return m_strSessionName.c_str(); }
    Boolean isMediaSession() const override { return True; }

private:
    friend class MediaSubsessionIterator;

    explicit MediaSession(UsageEnvironment& env);
    ~MediaSession() override;

    std::vector<std::unique_ptr<MediaSubsession>> m_subsessions;
    float m_fPlayStartTime = 0.0f;
    float m_fPlayEndTime = 0.0f;
    std::string m_strControlPath;
    std::string m_strSessionName;
};

// The subsessions of a session in SDP order, then null.
class MediaSubsessionIterator {
public:
    explicit MediaSubsessionIterator(const MediaSession& session) : m_session(session) {}
    MediaSubsession* next();
    void reset() { m_nNext = 0; }

private:
    const MediaSession& m_session;
    size_t m_nNext = 0;
};

// The bytes of a hexadecimal "config" text; empty for an odd length or a non-hex character.
std::vector<uint8_t> parseGeneralConfigStr(const char* pConfigStr);

// The NAL units of an H.264 "sprop-parameter-sets" text: comma-separated Base64, each decoded
// (without a start code); an empty or malformed entry is skipped.
std::vector<std::vector<uint8_t>> parseSPropParameterSets(const char* pSPropStr);
