#pragma once
// Strict UTF-8 <-> UTF-16 conversion: ill-formed input (bad sequences, overlong forms, encoded
// surrogates, unpaired surrogates) is refused, never replaced.

#include <string>
#include <string_view>

bool Utf8ToUtf16(std::string_view bytes, std::u16string& strOut);
bool Utf16ToUtf8(std::u16string_view text, std::string& strOut);

inline bool IsHighSurrogate(char16_t ch) { return ch >= 0xD800 && ch <= 0xDBFF; }
inline bool IsLowSurrogate(char16_t ch) { return ch >= 0xDC00 && ch <= 0xDFFF; }
