#pragma once
// rtsp:// addresses: parsing with the user information taken out (percent-decoded), and the
// resolution of SDP "a=control" attributes against a base address.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

struct RtspUrl {
    // Present when the address had user information ("user[:password]@").
    std::optional<std::string> strUsername;
    std::optional<std::string> strPassword;
    std::string strHost;
    uint16_t nPort = 554;
    // The port as written in the address; kept so that the request address looks like the given one.
    bool bExplicitPort = false;
    // Path and query, "/" when the address has none; never contains the fragment.
    std::string strPathAndQuery;

    RtspUrl() = default;
    RtspUrl(const RtspUrl&) = default;
    RtspUrl& operator=(const RtspUrl&) = default;
    // Wipes the credentials.
    ~RtspUrl();

    // "rtsp://host[:port]/path?query": the address without user information.
    std::string RequestUrl() const;
};

// Case-insensitive "rtsp://" scheme, [user[:password]@]host[:port][/path][?query][#fragment].
// Hosts are names or dotted IPv4 addresses (bracketed IPv6 is refused). Nothing on a malformed
// address, one with a control character, space or non-ASCII byte, or an invalid percent escape.
std::optional<RtspUrl> ParseRtspUrl(std::string_view url);

// Whether text can stand in a request line: no control character, space or byte >= 0x7F.
bool IsSafeRequestUrl(std::string_view url);

// The address of a control attribute: an absolute "rtsp://" control is kept, "*" and "" mean the
// base itself, anything else is appended to the base with one "/" between them.
std::string ResolveControlUrl(std::string_view baseUrl, std::string_view control);
