/*
 * Converts between bytes and UTF-16 at one unit per byte, lower-cases ASCII letters in place or in
 * a copy, and reads 32-bit decimal numbers. Each conversion from UTF-16 first cuts the text at its
 * first zero unit with UpToZero, and each conversion from bytes stops at the first zero byte, so
 * text after an embedded zero is dropped.
 */
#include "platform/win32/text_conversion.h"

#include <cstdint>

std::u16string_view UpToZero(std::u16string_view text)
{
    const size_t nZero = text.find(u'\0');
    // For u"ab\0c" the zero sits at index 2, so the result is u"ab"; without a zero the whole view
    // comes back.
    return nZero == std::u16string_view::npos ? text : text.substr(0, nZero);
}

// The range u'\t' to u'\r' covers the codes 9 to 13: tab, LF, VT, FF and CR.
bool IsAsciiSpace(WCHAR ch) { return ch == u' ' || (ch >= u'\t' && ch <= u'\r'); }

std::u16string AnsiToWide(std::string_view bytes)
{
    std::u16string text;
    text.reserve(bytes.size());
    for (const char ch : bytes) {
        if (ch == '\0')
            break;
        // The cast goes through unsigned char, so byte 0xE9 becomes U+00E9 and not a sign-extended
        // 0xFFE9.
        text.push_back(static_cast<char16_t>(static_cast<unsigned char>(ch)));
    }
    return text;
}

std::u16string AnsiToWide(const BYTE* pData, size_t nLength)
{
    if (pData == nullptr)
        return {};
    return AnsiToWide(std::string_view(reinterpret_cast<const char*>(pData), nLength));
}

std::string WideToAnsi(std::u16string_view text)
{
    text = UpToZero(text);
    std::string bytes;
    bytes.reserve(text.size());
    for (const char16_t ch : text)
        bytes.push_back(ch <= 0xFF ? static_cast<char>(static_cast<unsigned char>(ch)) : '?');
    return bytes;
}

BOOL WideToAnsiChecked(std::u16string_view text, std::string& strOut)
{
    // The check runs before any conversion, so on refusal strOut keeps whatever it held.
    if (!IsAnsiText(text))
        return FALSE;
    strOut = WideToAnsi(text);
    return TRUE;
}

BOOL IsAnsiText(std::u16string_view text)
{
    for (const char16_t ch : UpToZero(text)) {
        if (ch > 0xFF)
            return FALSE;
    }
    return TRUE;
}

std::u16string AsciiToLower(std::u16string_view text)
{
    std::u16string lower(text);
    AsciiToLowerInPlace(lower);
    return lower;
}

void AsciiToLowerInPlace(std::u16string& text)
{
    for (char16_t& ch : text) {
        if (ch >= u'A' && ch <= u'Z')
            ch = static_cast<char16_t>(ch - u'A' + u'a');
    }
}

LONG wcstol32(const WCHAR* psz, const WCHAR** ppszEnd, BOOL* pbOutOfRange)
{
    if (pbOutOfRange != nullptr)
        *pbOutOfRange = FALSE;
    if (ppszEnd != nullptr)
        *ppszEnd = psz;
    if (psz == nullptr)
        return 0;
    const WCHAR* p = psz;
    while (IsAsciiSpace(*p))
        ++p;
    bool bNegative = false;
    if (*p == u'+' || *p == u'-') {
        bNegative = *p == u'-';
        ++p;
    }
    // A sign with no digit after it, as in "-x", returns 0 and leaves *ppszEnd at psz, so nothing
    // counts as read.
    if (*p < u'0' || *p > u'9')
        return 0;
    // The magnitude stops growing once it is past the range, so it never overflows.
    const int64_t nLimit = bNegative ? -static_cast<int64_t>(INT32_MIN) : INT32_MAX;
    int64_t nMagnitude = 0;
    bool bOutOfRange = false;
    for (; *p >= u'0' && *p <= u'9'; ++p) {
        if (!bOutOfRange) {
            nMagnitude = nMagnitude * 10 + (*p - u'0');
            // For "2147483648" the limit is 2147483647, so it is out of range, while "-2147483648"
            // equals its limit of 2147483648 and fits. Digits after the first overflow are
            // skipped, which keeps the magnitude within int64_t.
            bOutOfRange = nMagnitude > nLimit;
        }
    }
    if (ppszEnd != nullptr)
        *ppszEnd = p;
    if (bOutOfRange) {
        if (pbOutOfRange != nullptr)
            *pbOutOfRange = TRUE;
        return bNegative ? INT32_MIN : INT32_MAX;
    }
    return static_cast<LONG>(bNegative ? -nMagnitude : nMagnitude);
}
