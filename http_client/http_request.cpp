#include "http_client/http_request.h"

#include <string.h>

#include <string_view>

#include "platform/win32/text_conversion.h"

namespace {

void AppendPercent(std::string& out, unsigned value)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    out.push_back('%');
    out.push_back(kHex[(value >> 4) & 0xF]);
    out.push_back(kHex[value & 0xF]);
}

// Path or query text in the ANSI code page. Control characters, blanks and DEL would split the
// request line, so they go percent-encoded.
void AppendUrlText(std::string& out, std::u16string_view text)
{
    for (char c : WideToAnsi(text)) {
        const auto byte = static_cast<uint8_t>(c);
        if (byte <= 0x20 || byte == 0x7F)
            AppendPercent(out, byte);
        else
            out.push_back(c);
    }
}

bool IsBase64Character(char16_t c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'+' ||
           c == u'/' || c == u'=';
}

} // namespace

std::string BuildHttpRequest(const IPCameraConnectParams& params)
{
    // Each fixed field's text up to its terminator, never past the field's end.
    const std::u16string_view path = UpToZero({params.szPath, std::size(params.szPath)});
    const std::u16string_view query = UpToZero({params.szQuery, std::size(params.szQuery)});
    const std::u16string_view authorization = UpToZero({params.szAuthorization, std::size(params.szAuthorization)});

    std::string request;
    // Large enough that the text never moves while it is built, so no credential copy is left behind.
    request.reserve(64 + 12 * (path.size() + query.size()) + authorization.size());
    request.append("GET ");
    if (path.empty())
        request.push_back('/');
    AppendUrlText(request, path);
    if (!query.empty()) {
        request.push_back('?');
        AppendUrlText(request, query);
    }
    request.append(" HTTP/1.0\r\n");

    bool hasCredentials = false;
    for (char16_t c : authorization)
        hasCredentials = hasCredentials || IsBase64Character(c);
    if (hasCredentials) {
        request.append("Authorization: Basic ");
        // The MIME form breaks the text every 76 characters; the header value is one line.
        for (char16_t c : authorization)
            if (IsBase64Character(c))
                request.push_back(static_cast<char>(c));
        request.append("\r\n");
    }
    request.append("\r\n");
    return request;
}

void WipeRequest(std::string& request)
{
    explicit_bzero(request.data(), request.size());
    request.clear();
}
