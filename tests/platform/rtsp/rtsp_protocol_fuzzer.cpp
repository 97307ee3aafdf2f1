// Fuzzes the RTSP stream item parser and the Transport, Session, WWW-Authenticate and address
// parsers: the input is read as a stream from a server, and as each header value on its own. An
// answered challenge must never give an Authorization header that could split the request.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/rtsp/authenticator.h"
#include "platform/rtsp/rtsp_headers.h"
#include "platform/rtsp/rtsp_stream_parser.h"
#include "platform/rtsp/rtsp_url.h"

namespace {

void Answer(const std::optional<AuthChallenge>& challenge)
{
    if (!challenge) {
        return;
    }
    Authenticator authenticator("user", "password");
    if (!authenticator.SetChallenge(*challenge)) {
        return;
    }
    for (const char c : authenticator.AuthorizationHeader("DESCRIBE", "rtsp://h/s")) {
        if (c == '\r' || c == '\n' || c == '\0') {
            __builtin_trap();
        }
    }
}

void ParseValue(std::string_view value)
{
    ParseTransportHeader(value);
    ParseSessionHeader(value);
    Answer(ParseWwwAuthenticate({value}));
    if (const auto url = ParseRtspUrl(value)) {
        ResolveControlUrl(url->RequestUrl(), value);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    const std::string_view input(reinterpret_cast<const char*>(pData), nSize);
    ParseValue(input);

    std::string_view rest = input;
    while (true) {
        RtspStreamItem item;
        std::string strError;
        if (ParseRtspStreamItem(rest, item, strError) != RtspParseResult::Item) {
            break;
        }
        if (item.nConsumed == 0 || item.nConsumed > rest.size()) {
            __builtin_trap();
        }
        for (const auto& [name, value] : item.message.headers) {
            ParseValue(value);
        }
        Answer(ParseWwwAuthenticate(item.message.Headers("WWW-Authenticate")));
        rest.remove_prefix(item.nConsumed);
    }
    return 0;
}
