#pragma once
// Parsers of the RTSP response headers the client acts on: Transport and Session (RFC 2326) and
// WWW-Authenticate (RFC 7617/7616). Every value is checked and bounded before it is used.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The first transport a SETUP answer's Transport header names.
struct RtspTransport {
    bool bTcp = false; // "RTP/AVP/TCP"
    std::optional<uint16_t> nServerRtpPort;
    std::optional<uint16_t> nServerRtcpPort; // second port of "server_port=a-b"
    std::optional<uint8_t> nRtpChannel;
    std::optional<uint8_t> nRtcpChannel; // second channel of "interleaved=a-b"
    std::string strSource;
    std::optional<uint32_t> nSsrc;
};

// Nothing when the protocol is not RTP/AVP[/UDP|/TCP] or a known parameter is malformed or out of
// range; unknown parameters are ignored.
std::optional<RtspTransport> ParseTransportHeader(std::string_view value);

struct RtspSession {
    static constexpr uint32_t kDefaultTimeoutSeconds = 60;
    static constexpr size_t kMaxIdLength = 256;

    std::string strId;
    uint32_t nTimeoutSeconds = kDefaultTimeoutSeconds;
};

// "id[;timeout=n]": nothing for an empty or over-long id, or one with characters that cannot be
// sent back in a header.
std::optional<RtspSession> ParseSessionHeader(std::string_view value);

struct AuthChallenge {
    enum class Scheme { Basic, Digest };
    Scheme scheme = Scheme::Basic;
    std::string strRealm;
    std::string strNonce;
    std::string strOpaque;
    std::string strAlgorithm;
    // "auth" when the server offered qop=auth, else empty (Digest without qop, RFC 2069 style).
    std::string strQop;
};

// The challenge to answer from the WWW-Authenticate header values of one answer (several headers,
// several challenges per header): a usable Digest challenge (MD5, qop absent or offering "auth")
// is preferred to Basic; nothing when none is usable.
std::optional<AuthChallenge> ParseWwwAuthenticate(const std::vector<std::string_view>& values);
