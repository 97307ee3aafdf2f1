// Arbitrary UTF-16 text as a camera address. A refusal leaves every address field as it was; an
// accepted address leaves every text field terminated, the credentials on one line and path and
// query as a request line may carry them; an address that asks for TLS is never accepted. The
// same text behind "rtsp://" comes out with a path and query a request line may carry, or refused.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "control/camera_address.h"
#include "http_client/http_request.h"
#include "platform/win32/text_conversion.h"

namespace {

// Text that encoding leaves as it is: letters, digits, the allowed marks and whole escapes.
bool IsRequestTarget(std::u16string_view text)
{
    const std::string ansi = WideToAnsi(text);
    return ansi.size() == text.size() && EncodeRequestTarget(text) == ansi;
}

bool Terminated(const char16_t* field, size_t nCapacity)
{
    for (size_t i = 0; i < nCapacity; ++i) {
        if (field[i] == 0)
            return true;
    }
    return false;
}

// Behind the host "camera1", everything up to a fragment is path and query.
void CheckRtspAddress(const std::u16string& text)
{
    std::string prepared;
    if (PrepareRtspAddress(u"rtsp://camera1/" + text, prepared) != S_OK)
        return;
    const std::string_view pathAndQuery = std::string_view(prepared).substr(14, prepared.find('#') - 14);
    if (!IsRequestTarget(AnsiToWide(pathAndQuery)) || pathAndQuery.find('\0') != std::string_view::npos)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    std::u16string address(nSize / 2, u'\0');
    for (size_t i = 0; i < address.size(); ++i)
        address[i] = static_cast<char16_t>(pData[2 * i] | pData[2 * i + 1] << 8);
    // Every name resolves, except those that start with 'x', so both outcomes of the lookup occur.
    const HostResolver resolver = [](const std::string& host) -> std::optional<IPv4Address> {
        if (!host.empty() && host[0] == 'x')
            return std::nullopt;
        return IPv4Address{10, 0, 0, static_cast<uint8_t>(host.size())};
    };

    IPCameraConnectParams params;
    std::memset(&params, 0x11, sizeof params);
    const IPCameraConnectParams before = params;
    CheckRtspAddress(address);
    const HRESULT hr = ParseCameraAddress(address, params, resolver);
    if (hr == E_INVALIDARG) {
        if (std::memcmp(&params, &before, offsetof(IPCameraConnectParams, nTimeout)) != 0)
            std::abort();
        return 0;
    }
    if (hr != S_OK)
        std::abort();
    if (!Terminated(params.szURL, 260) || !Terminated(params.szHost, 100) || !Terminated(params.szIPAddress, 20) ||
        !Terminated(params.szPath, 60) || !Terminated(params.szQuery, 100) || !Terminated(params.szUser, 100) ||
        !Terminated(params.szPassword, 100) || !Terminated(params.szAuthorization, 200))
        std::abort();
    for (const char16_t* p = params.szAuthorization; *p != 0; ++p) {
        if (*p == u'\r' || *p == u'\n')
            std::abort();
    }
    if (!IsRequestTarget(params.szPath) || !IsRequestTarget(params.szQuery))
        std::abort();
    if (params.nPort < 1 || params.nPort > 65535)
        std::abort();
    const size_t scheme = address.find(u"//");
    if (scheme != std::u16string::npos) {
        const std::u16string lower = AsciiToLower(address.substr(0, scheme));
        if (lower == u"https:" || lower == u"rtsps:")
            std::abort();
    }
    return 0;
}
