#pragma once
// Text conversion between UTF-16 and the ANSI code page, which is ISO-8859-1 here: one byte is one
// UTF-16 unit (0x00-0xFF), so a position found in converted text is the byte offset of the same
// character in the bytes it came from. Every conversion stops at the first zero (byte or unit),
// as a conversion of C strings does.

#include "platform/win32/win_types.h"

#include <string>
#include <string_view>

// The text up to (not including) its first zero unit, or all of it when it holds none.
std::u16string_view UpToZero(std::u16string_view text);

// Space, tab, LF, VT, FF or CR.
bool IsAsciiSpace(WCHAR ch);

// Bytes to UTF-16, up to (not including) the first zero byte or the end of the view.
std::u16string AnsiToWide(std::string_view bytes);
std::u16string AnsiToWide(const BYTE* pData, size_t nLength);

// UTF-16 to bytes, up to the first zero unit; a unit above 0xFF becomes '?' (the code page's
// default character).
std::string WideToAnsi(std::u16string_view text);

// As WideToAnsi, but refuses text that holds a unit above 0xFF: returns FALSE and leaves strOut
// unchanged; TRUE with the converted text otherwise.
BOOL WideToAnsiChecked(std::u16string_view text, std::string& strOut);

// TRUE when every unit up to the first zero is 0x00-0xFF.
BOOL IsAnsiText(std::u16string_view text);

// ASCII lower-casing: 'A'-'Z' become 'a'-'z', every other unit stays, so positions are kept.
std::u16string AsciiToLower(std::u16string_view text);
void AsciiToLowerInPlace(std::u16string& text);

// Decimal reader shaped like wcstol, with a 32-bit result: skips leading white space (space, tab,
// CR, LF, VT, FF), takes one '+' or '-', then reads decimal digits and stops at the first
// non-digit. No digit: returns 0 and *ppszEnd = psz. A value beyond the 32-bit signed range
// returns INT32_MAX or INT32_MIN and sets *pbOutOfRange to TRUE (otherwise FALSE); the digits are
// still all consumed. ppszEnd and pbOutOfRange may be null. psz must be zero-terminated.
LONG wcstol32(const WCHAR* psz, const WCHAR** ppszEnd, BOOL* pbOutOfRange);
