// Arbitrary UTF-16 text as a camera address. A refusal leaves every address field as it was; an
// accepted address leaves every text field terminated and the credentials on one line.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "control/camera_address.h"

namespace {

bool Terminated(const char16_t* field, size_t nCapacity) {
    for (size_t i = 0; i < nCapacity; ++i) {
        if (field[i] == 0) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
    std::u16string address(nSize / 2, u'\0');
    for (size_t i = 0; i < address.size(); ++i) address[i] = static_cast<char16_t>(pData[2 * i] | pData[2 * i + 1] << 8);
    // Every name resolves, except those that start with 'x', so both outcomes of the lookup occur.
    const HostResolver resolver = [](const std::string& host) -> std::optional<IPv4Address> {
        if (!host.empty() && host[0] == 'x') return std::nullopt;
        return IPv4Address{10, 0, 0, static_cast<uint8_t>(host.size())};
    };

    IPCameraConnectParams params;
    std::memset(&params, 0x11, sizeof params);
    const IPCameraConnectParams before = params;
    const HRESULT hr = ParseCameraAddress(address, params, resolver);
    if (hr == E_INVALIDARG) {
        if (std::memcmp(&params, &before, offsetof(IPCameraConnectParams, nTimeout)) != 0) std::abort();
        return 0;
    }
    if (hr != S_OK) std::abort();
    if (!Terminated(params.szURL, 260) || !Terminated(params.szHost, 100) || !Terminated(params.szIPAddress, 20) ||
        !Terminated(params.szPath, 60) || !Terminated(params.szQuery, 100) || !Terminated(params.szUser, 100) ||
        !Terminated(params.szPassword, 100) || !Terminated(params.szAuthorization, 200))
        std::abort();
    for (const char16_t* p = params.szAuthorization; *p != 0; ++p) {
        if (*p == u'\r' || *p == u'\n') std::abort();
    }
    for (const char16_t* p = params.szPath; *p != 0; ++p) {
        if (*p < 0x21 || *p == 0x7F || *p > 0xFF) std::abort();
    }
    if (params.nPort < 1 || params.nPort > 65535) std::abort();
    return 0;
}
