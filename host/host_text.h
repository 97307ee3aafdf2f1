#pragma once
// Text for vormel_host's lines: results in hex, UTF-8 and UTF-16.

#include <cstdio>
#include <string>
#include <string_view>

#include "platform/registry/utf8_text.h"
#include "platform/win32/win_types.h"

// 0x and eight upper-case hex digits.
inline std::string HexText(uint32_t nValue)
{
    char szText[16];
    std::snprintf(szText, sizeof szText, "0x%08X", nValue);
    return szText;
}

inline std::string HexResult(HRESULT hr) { return HexText(static_cast<uint32_t>(hr)); }

// Text that is not well-formed comes out empty.
inline std::u16string FromUtf8(std::string_view text)
{
    std::u16string wide;
    Utf8ToUtf16(text, wide);
    return wide;
}

inline std::string ToUtf8(std::u16string_view text)
{
    std::string narrow;
    Utf16ToUtf8(text, narrow);
    return narrow;
}
