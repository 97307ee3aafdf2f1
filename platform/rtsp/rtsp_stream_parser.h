#pragma once
// The items of the byte stream read from an RTSP connection (RFC 2326 section 10.12): interleaved
// frames ("$", channel, 16-bit length, data), responses ("RTSP/1.0 NNN reason", headers, optional
// Content-Length body) and requests sent by the server (recognised so they can be skipped).
// Header sections are capped, bodies bounded, lines end in CR LF or LF.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

struct RtspMessage {
    static constexpr size_t kMaxHeaderBytes = 16 * 1024;
    static constexpr size_t kMaxBodyBytes = 1024 * 1024;

    bool bIsResponse = false;
    uint32_t nStatusCode = 0; // responses
    std::string strReason;    // responses
    std::string strMethod;    // requests
    std::string strUrl;       // requests
    std::vector<std::pair<std::string, std::string>> headers;
    std::string strBody;

    // The value of the first header of that name (case-insensitive); null when absent.
    const std::string* Header(std::string_view name) const;
    // Every value of headers of that name, in order.
    std::vector<std::string_view> Headers(std::string_view name) const;
    // "NNN reason".
    std::string StatusLine() const;
};

struct RtspStreamItem {
    enum class Kind {
        Interleaved, // nChannel, data
        Message,     // message
        Filler,      // empty lines between messages
    };
    Kind kind = Kind::Filler;
    // Bytes of the input that the item took.
    size_t nConsumed = 0;
    uint8_t nChannel = 0;
    std::string_view data; // points into the input
    RtspMessage message;
};

enum class RtspParseResult { NeedMore, Item, Error };

// Parses the first item of input. NeedMore: the item is not complete yet (input may grow);
// Error: the stream cannot be read on (strError says why).
RtspParseResult ParseRtspStreamItem(std::string_view input, RtspStreamItem& item, std::string& strError);
