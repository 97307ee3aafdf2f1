#include "platform/rtsp/rtsp_url.h"

#include <algorithm>
#include <cctype>

#include "platform/rtsp/rtsp_text.h"

using rtsp_text::HexValue;
using rtsp_text::ParseDecimal;
using rtsp_text::StartsWithNoCase;
using rtsp_text::WipeText;

namespace {

constexpr std::string_view kScheme = "rtsp://";

// Decodes %XX escapes; nothing on a broken escape or an escaped NUL.
std::optional<std::string> PercentDecode(std::string_view text)
{
    std::string decoded;
    decoded.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded.push_back(text[i]);
            continue;
        }
        // An escape needs two more characters, so a trailing "%" or "%4" is refused instead of
        // reading past the end.
        if (i + 2 >= text.size()) {
            // The partial result may already hold part of a password, so it is wiped before being
            // dropped.
            WipeText(decoded);
            return std::nullopt;
        }
        const int nHigh = HexValue(text[i + 1]);
        const int nLow = HexValue(text[i + 2]);
        // For example, "%41" gives 4 * 16 + 1 = 65. "%00" is refused so that no NUL byte enters a
        // credential.
        if (nHigh < 0 || nLow < 0 || (nHigh == 0 && nLow == 0)) {
            WipeText(decoded);
            return std::nullopt;
        }
        decoded.push_back(static_cast<char>(nHigh * 16 + nLow));
        // Skips the two hex digits just consumed; the loop's own increment passes the '%'.
        i += 2;
    }
    return decoded;
}

bool IsHostChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '.' || c == '_'; }

} // namespace

RtspUrl::~RtspUrl()
{
    if (strUsername) {
        WipeText(*strUsername);
    }
    if (strPassword) {
        WipeText(*strPassword);
    }
}

std::string RtspUrl::RequestUrl() const
{
    std::string url(kScheme);
    url += strHost;
    if (bExplicitPort) {
        url += ':';
        url += std::to_string(nPort);
    }
    url += strPathAndQuery;
    return url;
}

bool IsSafeRequestUrl(std::string_view url)
{
    return !url.empty() && std::all_of(url.begin(), url.end(), rtsp_text::IsVisibleAscii);
}

std::optional<RtspUrl> ParseRtspUrl(std::string_view url)
{
    if (!StartsWithNoCase(url, kScheme) || !IsSafeRequestUrl(url)) {
        return std::nullopt;
    }
    std::string_view rest = url.substr(kScheme.size());
    const size_t nFragment = rest.find('#');
    if (nFragment != std::string_view::npos) {
        rest = rest.substr(0, nFragment);
    }
    const size_t nAuthorityEnd = rest.find_first_of("/?");
    std::string_view authority = rest.substr(0, nAuthorityEnd);
    const std::string_view path = nAuthorityEnd == std::string_view::npos ? std::string_view()
                                                                          : rest.substr(nAuthorityEnd);

    RtspUrl result;
    // Splitting at the last '@' keeps an unescaped '@' inside the password: "a:b@c@host" gives
    // user "a", password "b@c" and host "host".
    const size_t nAt = authority.rfind('@');
    if (nAt != std::string_view::npos) {
        const std::string_view userInfo = authority.substr(0, nAt);
        authority = authority.substr(nAt + 1);
        // Only the first colon separates the user from the password, so the password may contain
        // further colons.
        const size_t nColon = userInfo.find(':');
        result.strUsername = PercentDecode(userInfo.substr(0, nColon));
        if (!result.strUsername) {
            return std::nullopt;
        }
        if (nColon != std::string_view::npos) {
            result.strPassword = PercentDecode(userInfo.substr(nColon + 1));
            if (!result.strPassword) {
                return std::nullopt;
            }
        }
    }

    if (!authority.empty() && authority.front() == '[') {
        return std::nullopt;
    }
    const size_t nColon = authority.find(':');
    const std::string_view host = authority.substr(0, nColon);
    if (host.empty() || host.size() > 253) {
        return std::nullopt;
    }
    for (const char c : host) {
        if (!IsHostChar(c)) {
            return std::nullopt;
        }
    }
    result.strHost = std::string(host);
    if (nColon != std::string_view::npos) {
        const std::string_view port = authority.substr(nColon + 1);
        // The length cap refuses padded ports such as "0000080", which ParseDecimal alone would
        // accept. An empty port ("host:") fails in ParseDecimal.
        const std::optional<uint32_t> nPort = port.size() <= 5 ? ParseDecimal(port, 65535) : std::nullopt;
        if (!nPort || *nPort == 0) {
            return std::nullopt;
        }
        result.nPort = static_cast<uint16_t>(*nPort);
        result.bExplicitPort = true;
    }
    std::string pathAndQuery;
    // Ensures the stored path starts with "/", both when the path is absent and when it is only a
    // query.
    if (path.empty() || path.front() == '?') {
        pathAndQuery.push_back('/');
    }
    pathAndQuery.append(path);
    result.strPathAndQuery = std::move(pathAndQuery);
    return result;
}

std::string ResolveControlUrl(std::string_view baseUrl, std::string_view control)
{
    if (control.empty() || control == "*") {
        return std::string(baseUrl);
    }
    if (StartsWithNoCase(control, kScheme)) {
        return std::string(control);
    }
    while (!baseUrl.empty() && baseUrl.back() == '/') {
        baseUrl.remove_suffix(1);
    }
    while (!control.empty() && control.front() == '/') {
        control.remove_prefix(1);
    }
    std::string resolved(baseUrl);
    resolved += '/';
    resolved += control;
    return resolved;
}
