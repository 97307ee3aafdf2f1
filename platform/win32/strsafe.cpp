/*
 * Implements bounded UTF-16 copy, append and a small printf over a caller's character array. Each
 * call checks the destination and cuts text at its first zero through UpToZero. Successful paths
 * end in WriteAt, which terminates the string and reports truncation as
 * STRSAFE_E_INSUFFICIENT_BUFFER. The printf builds its whole result in a std::u16string first. It
 * knows only %d, %i, %u, %s and %%, and checks each conversion against its argument's kind.
 */
#include "platform/win32/strsafe.h"

#include "platform/win32/text_conversion.h"

namespace {

// Writes text at position nAt of a destination of cchDest characters (nAt < cchDest), cutting at
// cchDest - 1 and terminating.
HRESULT WriteAt(WCHAR* pszDest, size_t cchDest, size_t nAt, std::u16string_view text)
{
    // nAt < cchDest keeps this from wrapping; example: cchDest 8 and nAt 3 leave room for 4
    // characters plus the terminator.
    const size_t nRoom = cchDest - 1 - nAt;
    const size_t nCopied = text.size() < nRoom ? text.size() : nRoom;
    text.copy(pszDest + nAt, nCopied);
    pszDest[nAt + nCopied] = u'\0';
    return nCopied < text.size() ? STRSAFE_E_INSUFFICIENT_BUFFER : S_OK;
}

std::u16string Decimal(uint64_t nValue, bool bNegative)
{
    std::u16string digits;
    do {
        // Digits come least significant first and are inserted at the front; the do-loop writes
        // "0" for zero.
        digits.insert(digits.begin(), static_cast<char16_t>(u'0' + nValue % 10));
        nValue /= 10;
    } while (nValue != 0);
    if (bNegative)
        digits.insert(digits.begin(), u'-');
    return digits;
}

bool FormatArgument(char16_t conversion, const StringFormatArg& arg, std::u16string& out)
{
    using Kind = StringFormatArg::Kind;
    switch (conversion) {
    case u'd':
    case u'i':
        if (arg.kind == Kind::Signed) {
            const bool bNegative = arg.nSigned < 0;
            // Negating in unsigned arithmetic also gives the magnitude of INT64_MIN, which has no
            // positive int64_t.
            const uint64_t nMagnitude = bNegative ? 0 - static_cast<uint64_t>(arg.nSigned)
                                                  : static_cast<uint64_t>(arg.nSigned);
            out += Decimal(nMagnitude, bNegative);
            return true;
        }
        if (arg.kind == Kind::Unsigned) {
            out += Decimal(arg.nUnsigned, false);
            return true;
        }
        return false;
    case u'u':
        if (arg.kind == Kind::Unsigned) {
            out += Decimal(arg.nUnsigned, false);
            return true;
        }
        if (arg.kind == Kind::Signed) {
            const uint64_t nBits = static_cast<uint64_t>(arg.nSigned);
            // Only nBytes of the two's-complement bits are kept, so -1 given as a 4-byte value
            // prints 4294967295.
            out += Decimal(arg.nBytes >= 8 ? nBits : nBits & ((uint64_t{1} << (arg.nBytes * 8)) - 1), false);
            return true;
        }
        return false;
    case u's':
        // A null text argument makes the whole format invalid.
        if (arg.kind != Kind::Text || arg.bNullText)
            return false;
        out += UpToZero(arg.text);
        return true;
    default:
        return false;
    }
}

} // namespace

HRESULT StringCchCopyW(WCHAR* pszDest, size_t cchDest, std::u16string_view pszSrc)
{
    if (pszDest == nullptr || cchDest == 0)
        return STRSAFE_E_INVALID_PARAMETER;
    return WriteAt(pszDest, cchDest, 0, UpToZero(pszSrc));
}

HRESULT StringCchCatW(WCHAR* pszDest, size_t cchDest, std::u16string_view pszSrc)
{
    if (pszDest == nullptr || cchDest == 0)
        return STRSAFE_E_INVALID_PARAMETER;
    size_t nLength = 0;
    // The scan stops at cchDest; a buffer with no terminator is an invalid parameter.
    while (nLength < cchDest && pszDest[nLength] != u'\0')
        ++nLength;
    if (nLength == cchDest)
        return STRSAFE_E_INVALID_PARAMETER;
    return WriteAt(pszDest, cchDest, nLength, UpToZero(pszSrc));
}

HRESULT StringCchVPrintfW(WCHAR* pszDest, size_t cchDest, std::u16string_view pszFormat,
                          std::span<const StringFormatArg> args)
{
    if (pszDest == nullptr || cchDest == 0)
        return STRSAFE_E_INVALID_PARAMETER;
    std::u16string out;
    size_t nArg = 0;
    bool bValid = true;
    for (size_t i = 0; i < pszFormat.size() && bValid; ++i) {
        if (pszFormat[i] != u'%') {
            out += pszFormat[i];
            continue;
        }
        // A lone % at the end of the format is invalid.
        if (++i == pszFormat.size()) {
            bValid = false;
        } else if (pszFormat[i] == u'%') {
            out += u'%';
        } else {
            // nArg advances even on a failed conversion, but bValid then ends the loop.
            bValid = nArg < args.size() && FormatArgument(pszFormat[i], args[nArg], out);
            ++nArg;
        }
    }
    // A bad conversion and unused arguments both empty the destination and return
    // STRSAFE_E_INVALID_PARAMETER.
    if (!bValid || nArg != args.size()) {
        pszDest[0] = u'\0';
        return STRSAFE_E_INVALID_PARAMETER;
    }
    // A zero character copied from the format ends the output there.
    return WriteAt(pszDest, cchDest, 0, UpToZero(out));
}
