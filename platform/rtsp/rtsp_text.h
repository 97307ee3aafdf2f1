#pragma once
// Small text helpers shared by the RTSP message, header, address, credential and SDP code.

#include <string.h>

#include <cctype>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rtsp_text {

inline bool EqualsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

inline bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

// Without leading and trailing spaces and tabs.
inline std::string_view Trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) {
        text.remove_suffix(1);
    }
    return text;
}

// Visible ASCII: no control character, space or byte >= 0x7F.
inline bool IsVisibleAscii(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte > 0x20 && byte < 0x7F;
}

// A character of an HTTP/RTSP token: visible ASCII except the separators.
inline bool IsTokenChar(char c)
{
    return IsVisibleAscii(c) && std::string_view("()<>@,;:\\\"/[]?={}").find(c) == std::string_view::npos;
}

// Overwrites text that held a secret before clearing it, so that no copy stays in freed memory.
inline void WipeText(std::string& text)
{
    explicit_bzero(text.data(), text.size());
    text.clear();
}

// The value of a hexadecimal digit, -1 for any other character.
inline int HexValue(char c)
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Decimal digits only (no sign, no space), at most nMax; nothing otherwise.
inline std::optional<uint32_t> ParseDecimal(std::string_view text, uint32_t nMax)
{
    if (text.empty()) {
        return std::nullopt;
    }
    uint64_t nValue = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        nValue = nValue * 10 + static_cast<uint64_t>(c - '0');
        if (nValue > nMax) {
            return std::nullopt;
        }
    }
    return static_cast<uint32_t>(nValue);
}

} // namespace rtsp_text
