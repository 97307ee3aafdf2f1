#pragma once
// GoogleTest printer for the connection record: user name, password and credentials are masked so
// that they never reach test output.

#include <ostream>
#include <string>

#include "http_client/ip_camera_connect_params.h"

inline std::string NarrowForPrinting(const char16_t* text)
{
    std::string out;
    for (; *text != 0; ++text)
        out.push_back(*text < 0x80 ? static_cast<char>(*text) : '?');
    return out;
}

// The address without its scheme may carry "user:password@" in front of the host. A field cut
// before its first "/" may hold nothing but user information: it prints masked whole.
inline std::string MaskedAddress(const char16_t* url)
{
    std::string text = NarrowForPrinting(url);
    const size_t slash = text.find('/');
    if (slash == std::string::npos)
        return text.empty() ? text : "***";
    const size_t at = text.find('@');
    if (at != std::string::npos && at < slash)
        text.replace(0, at, "***");
    return text;
}

inline void PrintTo(const IPCameraConnectParams& p, std::ostream* os)
{
    const auto masked = [](const char16_t* text) { return *text == 0 ? "\"\"" : "\"***\""; };
    *os << "{URL=\"" << MaskedAddress(p.szURL) << "\" host=\"" << NarrowForPrinting(p.szHost) << "\" ip=\""
        << NarrowForPrinting(p.szIPAddress) << "\" path=\"" << NarrowForPrinting(p.szPath) << "\" query=\""
        << NarrowForPrinting(p.szQuery) << "\" user=" << masked(p.szUser) << " password=" << masked(p.szPassword)
        << " authorization=" << masked(p.szAuthorization) << " port=" << p.nPort << " timeout=" << p.nTimeout
        << " probe={" << p.nStreamInfoKnown << ' ' << p.nWidth << 'x' << p.nHeight << 'x' << p.nComponents << ' '
        << p.dFrameRate << ' ' << p.nReserved1 << ' ' << p.nReserved2 << "}}";
}
