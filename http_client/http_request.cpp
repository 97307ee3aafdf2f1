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

// Letters, digits and the marks that may stand unescaped in a request target's path or query.
bool StandsInRequestTarget(uint8_t byte)
{
    static constexpr std::string_view kMarks = "-._~!$&'()*+,;=:@/?";
    return (byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
           kMarks.find(static_cast<char>(byte)) != std::string_view::npos;
}

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

bool IsBase64Character(char16_t c)
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9') || c == u'+' || c == u'/' ||
           c == u'=';
}

} // namespace

std::string EncodeRequestTarget(std::u16string_view text)
{
    const std::string bytes = WideToAnsi(text);
    std::string encoded;
    encoded.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
        const auto byte = static_cast<uint8_t>(bytes[i]);
        // An escape already written stays as it is; a '%' that begins none stands for itself.
        const bool bEscape = byte == '%' && i + 2 < bytes.size() && IsHexDigit(bytes[i + 1]) &&
                             IsHexDigit(bytes[i + 2]);
        if (StandsInRequestTarget(byte) || bEscape)
            encoded.push_back(bytes[i]);
        else
            AppendPercent(encoded, byte);
    }
    return encoded;
}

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
    request.append(EncodeRequestTarget(path));
    if (!query.empty()) {
        request.push_back('?');
        request.append(EncodeRequestTarget(query));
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
