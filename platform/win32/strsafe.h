#pragma once
// Counted UTF-16 copies and formatting into fixed character fields. A destination of cchDest
// characters receives at most cchDest - 1 characters and a terminating zero in every case; a cut
// is reported as STRSAFE_E_INSUFFICIENT_BUFFER (the cut text is still written and terminated).

#include "platform/win32/win_types.h"

#include <concepts>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

inline constexpr HRESULT STRSAFE_E_INSUFFICIENT_BUFFER = static_cast<HRESULT>(0x8007007Au);
inline constexpr HRESULT STRSAFE_E_INVALID_PARAMETER = static_cast<HRESULT>(0x80070057u);

// Copies pszSrc up to its first zero unit (or its end). STRSAFE_E_INVALID_PARAMETER, with nothing
// written, when pszDest is null or cchDest is 0.
HRESULT StringCchCopyW(WCHAR* pszDest, size_t cchDest, std::u16string_view pszSrc);

// Appends pszSrc to the zero-terminated text in pszDest. STRSAFE_E_INVALID_PARAMETER, with
// nothing written, when pszDest holds no terminator within cchDest characters.
HRESULT StringCchCatW(WCHAR* pszDest, size_t cchDest, std::u16string_view pszSrc);

template <size_t N>
HRESULT StringCchCopyW(WCHAR (&szDest)[N], std::u16string_view pszSrc)
{
    return StringCchCopyW(szDest, N, pszSrc);
}

template <size_t N>
HRESULT StringCchCatW(WCHAR (&szDest)[N], std::u16string_view pszSrc)
{
    return StringCchCatW(szDest, N, pszSrc);
}

// One argument of StringCchPrintfW, captured with its kind so that a format that does not match
// its arguments fails instead of reading the wrong type.
struct StringFormatArg {
    enum class Kind { Signed, Unsigned, Text };
    Kind kind;
    int64_t nSigned;
    uint64_t nUnsigned;
    std::u16string_view text;
    bool bNullText;
    size_t nBytes; // width of the integer argument, for %u of a signed value
};

inline StringFormatArg MakeStringFormatArg(std::signed_integral auto value)
{
    return {StringFormatArg::Kind::Signed, static_cast<int64_t>(value), 0, {}, false, sizeof(value)};
}
inline StringFormatArg MakeStringFormatArg(std::unsigned_integral auto value)
{
    return {StringFormatArg::Kind::Unsigned, 0, static_cast<uint64_t>(value), {}, false, sizeof(value)};
}
inline StringFormatArg MakeStringFormatArg(const WCHAR* psz)
{
    return {
        StringFormatArg::Kind::Text, 0, 0, psz ? std::u16string_view(psz) : std::u16string_view(), psz == nullptr, 0};
}
inline StringFormatArg MakeStringFormatArg(const std::u16string& str)
{
    return {StringFormatArg::Kind::Text, 0, 0, std::u16string_view(str), false, 0};
}
inline StringFormatArg MakeStringFormatArg(std::u16string_view str)
{
    return {StringFormatArg::Kind::Text, 0, 0, str, false, 0};
}

// Formats with the conversions %d and %i (any integer, printed as its value), %u (any integer,
// printed as an unsigned value of its own width), %s (UTF-16 text, stopping at its first zero) and
// %%. STRSAFE_E_INVALID_PARAMETER, with an empty destination, for another conversion, a null text,
// or a format whose conversions do not match the arguments in number or kind.
HRESULT StringCchVPrintfW(WCHAR* pszDest, size_t cchDest, std::u16string_view pszFormat,
                          std::span<const StringFormatArg> args);

template <typename... Args>
HRESULT StringCchPrintfW(WCHAR* pszDest, size_t cchDest, std::u16string_view pszFormat, const Args&... args)
{
    const StringFormatArg packed[sizeof...(Args) + 1] = {MakeStringFormatArg(args)..., MakeStringFormatArg(0)};
    return StringCchVPrintfW(pszDest, cchDest, pszFormat, std::span<const StringFormatArg>(packed, sizeof...(Args)));
}

template <size_t N, typename... Args>
HRESULT StringCchPrintfW(WCHAR (&szDest)[N], std::u16string_view pszFormat, const Args&... args)
{
    return StringCchPrintfW(static_cast<WCHAR*>(szDest), N, pszFormat, args...);
}
