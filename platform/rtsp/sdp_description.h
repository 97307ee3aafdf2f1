#pragma once
// A pure SDP (RFC 4566) parser into plain records: the session-level facts and one record per
// "m=" line, as far as a receiving RTP client needs them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct SdpMediaDescription {
    std::string strMedium; // "video", "audio", ...
    uint16_t nPort = 0;
    std::string strProtocol;        // "RTP/AVP", ...
    bool bHasPayloadFormat = false; // the first format is an RTP payload type (0-127)
    uint8_t nPayloadFormat = 0;
    std::string strCodecName; // from "a=rtpmap" or the static payload type
    uint32_t nTimestampFrequency = 0;
    std::string strControl;
    std::string strFmtpConfig;
    std::string strFmtpSpropParameterSets;
    uint16_t nVideoWidth = 0;
    uint16_t nVideoHeight = 0;
    uint32_t nVideoFPS = 0;
    float fPlayStartTime = 0.0f;
    float fPlayEndTime = 0.0f;
};

struct SdpDescription {
    std::string strSessionName;
    std::string strControl;
    float fPlayStartTime = 0.0f;
    float fPlayEndTime = 0.0f;
    std::vector<SdpMediaDescription> media;
};

inline constexpr size_t kMaxSdpTextSize = 64 * 1024;
inline constexpr size_t kMaxSdpLineLength = 4096;
inline constexpr size_t kMaxSdpMedia = 32;

// Null with a reason in strError when the text is not an SDP description or breaks a bound.
std::optional<SdpDescription> ParseSdpDescription(std::string_view text, std::string& strError);

// Name and timestamp frequency of a static RTP payload type (RFC 3551); false for a dynamic or
// unassigned one.
bool LookupStaticPayloadType(uint8_t nPayloadType, std::string& strCodecName, uint32_t& nTimestampFrequency);

// Seconds of an RTSP/SDP normal play time ("12.5" or "1:02:03.5"); null when malformed,
// negative or not finite as a float.
std::optional<float> ParseNptTime(std::string_view text);
