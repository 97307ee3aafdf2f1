#include "control/camera_address.h"

#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "http_client/base64.h"
#include "http_client/http_request.h"
#include "platform/win32/strsafe.h"
#include "platform/win32/text_conversion.h"

namespace {

using View = std::u16string_view;

// Text that would split or alter the HTTP request line is refused rather than sent.
bool HasControlCharacter(View text)
{
    for (char16_t c : text)
        if (c < 0x20 || c == 0x7F)
            return true;
    return false;
}

// The control speaks no TLS: an address that asks for it would send its credentials and pictures
// in the clear where encryption was asked for. Blanks before the scheme do not hide it.
bool AsksForTls(View scheme)
{
    const std::u16string lower = AsciiToLower(scheme.substr(std::min(scheme.find_first_not_of(u' '), scheme.size())));
    return lower == u"https:" || lower == u"rtsps:";
}

// Path or query as the request line carries it; false when that text does not fit its field whole.
bool EncodeField(View text, size_t nCapacity, std::u16string& encoded)
{
    encoded = AnsiToWide(EncodeRequestTarget(text));
    return encoded.size() < nCapacity;
}

// Zeroes its bytes when freed: it holds credentials.
class CSecretBytes {
public:
    explicit CSecretBytes(size_t size) : m_bytes(size, 0) {}
    ~CSecretBytes() { explicit_bzero(m_bytes.data(), m_bytes.size()); }
    CSecretBytes(const CSecretBytes&) = delete;
    CSecretBytes& operator=(const CSecretBytes&) = delete;
    uint8_t* data() { return m_bytes.data(); }
    std::vector<uint8_t>& bytes() { return m_bytes; }

private:
    std::vector<uint8_t> m_bytes;
};

// The Base64 text of "user:password" on one line; false when it would not fit the credential field.
bool EncodeCredentials(View user, View password, char16_t (&field)[200])
{
    std::u16string joined;
    joined.reserve(user.size() + 1 + password.size());
    joined.append(user).append(u":").append(password);
    std::string ansi;
    const bool converted = WideToAnsiChecked(joined, ansi);
    explicit_bzero(joined.data(), joined.size() * sizeof(char16_t));
    if (!converted)
        return false;
    // Far more than the field holds: refused before any length is narrowed to 32 bits.
    if (ansi.size() > std::size(field)) {
        explicit_bzero(ansi.data(), ansi.size());
        return false;
    }
    const int32_t encodedLength = Base64EncodedLength(static_cast<int32_t>(ansi.size()));
    CSecretBytes encoded(static_cast<size_t>(encodedLength));
    Base64Encode(encoded.data(), reinterpret_cast<const uint8_t*>(ansi.data()), static_cast<uint32_t>(ansi.size()));
    explicit_bzero(ansi.data(), ansi.size());

    size_t out = 0;
    for (uint8_t c : encoded.bytes()) {
        if (c == 0)
            break;
        if (c == '\r' || c == '\n')
            continue;
        if (out + 1 >= std::size(field))
            return false;
        field[out++] = c;
    }
    field[out] = 0;
    return true;
}

} // namespace

HRESULT ParseCameraAddress(View address, IPCameraConnectParams& params, const HostResolver& resolver)
{
    params.nWidth = 0;
    params.nHeight = 0;
    params.nComponents = 0;
    params.nStreamInfoKnown = 0;
    params.dFrameRate = 0.0;

    if (HasControlCharacter(address))
        return E_INVALIDARG;

    View rest = address;
    if (const size_t scheme = address.find(u"//"); scheme != View::npos) {
        if (AsksForTls(address.substr(0, scheme)))
            return E_INVALIDARG;
        rest = address.substr(scheme + 2);
    }

    const size_t slash = rest.find(u'/');
    if (slash == View::npos || slash <= 5)
        return E_INVALIDARG;
    View authority = rest.substr(0, slash);
    const View path = rest.substr(slash);

    View user;
    View password;
    if (const size_t at = authority.find(u'@'); at != View::npos) {
        const View userInfo = authority.substr(0, at);
        authority = authority.substr(at + 1);
        if (const size_t colon = userInfo.find(u':'); colon != View::npos) {
            user = userInfo.substr(0, colon);
            password = userInfo.substr(colon + 1);
        } else {
            user = userInfo;
        }
    }

    View host = authority;
    int32_t port = 80;
    if (const size_t colon = authority.find(u':'); colon != View::npos) {
        if (colon <= 6)
            return E_INVALIDARG;
        const std::u16string portText(authority.substr(colon + 1));
        BOOL outOfRange = FALSE;
        port = wcstol32(portText.c_str(), nullptr, &outOfRange);
        if (outOfRange || port < 1 || port > 65535)
            return E_INVALIDARG;
        host = authority.substr(0, colon);
    }

    const size_t question = path.find(u'?');
    const View pathOnly = path.substr(0, question);
    const View query = question == View::npos ? View{} : path.substr(question + 1);
    if (!IsAnsiText(user) || !IsAnsiText(password) || !IsAnsiText(pathOnly) || !IsAnsiText(query))
        return E_INVALIDARG;
    std::u16string encodedPath;
    std::u16string encodedQuery;
    if (!EncodeField(pathOnly, std::size(params.szPath), encodedPath) ||
        !EncodeField(query, std::size(params.szQuery), encodedQuery))
        return E_INVALIDARG;

    char16_t authorization[200] = {};
    if (!user.empty() && !password.empty() && !EncodeCredentials(user, password, authorization))
        return E_INVALIDARG;

    const std::optional<IPv4Address> ip = resolver(WideToAnsi(host));
    if (!ip) {
        explicit_bzero(authorization, sizeof(authorization));
        return E_INVALIDARG;
    }

    params.nPort = port;
    StringCchPrintfW(params.szIPAddress, u"%d.%d.%d.%d", (*ip)[0], (*ip)[1], (*ip)[2], (*ip)[3]);
    StringCchCopyW(params.szHost, host);
    StringCchCopyW(params.szURL, rest);
    StringCchCopyW(params.szUser, user);
    StringCchCopyW(params.szPassword, password);
    StringCchCopyW(params.szAuthorization, View(authorization));
    explicit_bzero(authorization, sizeof(authorization));
    StringCchCopyW(params.szPath, encodedPath);
    StringCchCopyW(params.szQuery, encodedQuery);
    return S_OK;
}

HRESULT PrepareRtspAddress(View address, std::string& strAddress)
{
    if (HasControlCharacter(address) || !IsAnsiText(address))
        return E_INVALIDARG;
    // Split as the RTSP client does: the authority ends at the first "/" or "?" after the scheme,
    // the fragment begins at the first "#".
    const size_t scheme = address.find(u"//");
    const size_t authority = scheme == View::npos ? 0 : scheme + 2;
    const size_t fragment = std::min(address.find(u'#', authority), address.size());
    const size_t path = std::min(address.find_first_of(u"/?", authority), fragment);
    strAddress = WideToAnsi(address.substr(0, path));
    strAddress += EncodeRequestTarget(address.substr(path, fragment - path));
    strAddress += WideToAnsi(address.substr(fragment));
    return S_OK;
}
