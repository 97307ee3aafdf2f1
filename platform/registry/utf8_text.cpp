/*
 * Converts between UTF-8 and UTF-16 one code point at a time, returning false on any ill-formed
 * input and assigning strOut only on success.
 */
#include "platform/registry/utf8_text.h"

#include <cstdint>

bool Utf8ToUtf16(std::string_view bytes, std::u16string& strOut)
{
    std::u16string text;
    text.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        const uint8_t b0 = static_cast<uint8_t>(bytes[i]);
        // ASCII bytes map directly to one UTF-16 unit.
        if (b0 < 0x80) {
            text.push_back(b0);
            ++i;
            continue;
        }
        size_t nTrail;
        uint32_t cp;
        uint32_t cpMin;
        // The lead byte sets the number of continuation bytes and the smallest code point that
        // length may encode. Continuation bytes (10xxxxxx) and bytes from 0xF8 upward are refused
        // here as lead bytes.
        if ((b0 & 0xE0) == 0xC0) {
            nTrail = 1;
            cp = b0 & 0x1Fu;
            cpMin = 0x80;
        } else if ((b0 & 0xF0) == 0xE0) {
            nTrail = 2;
            cp = b0 & 0x0Fu;
            cpMin = 0x800;
        } else if ((b0 & 0xF8) == 0xF0) {
            nTrail = 3;
            cp = b0 & 0x07u;
            cpMin = 0x10000;
        } else {
            return false;
        }
        // Fails when fewer than nTrail + 1 bytes remain; for example, a three-byte lead at the
        // second-to-last byte.
        if (bytes.size() - i <= nTrail)
            return false;
        for (size_t k = 1; k <= nTrail; ++k) {
            const uint8_t b = static_cast<uint8_t>(bytes[i + k]);
            if ((b & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (b & 0x3Fu);
        }
        // A code point below cpMin is an overlong form, such as C0 80 for U+0000. Surrogate code
        // points and values above U+10FFFF cannot appear in UTF-16 text.
        if (cp < cpMin || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        // For example, U+1F600 becomes 0xF600 after the subtraction, which gives the high unit
        // D83D (0xF600 >> 10 = 0x3D) and the low unit DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            text.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            text.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            text.push_back(static_cast<char16_t>(cp));
        }
        i += nTrail + 1;
    }
    strOut = std::move(text);
    return true;
}

bool Utf16ToUtf8(std::u16string_view text, std::string& strOut)
{
    std::string bytes;
    bytes.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t cp = text[i];
        // A low surrogate is allowed only as the second half of a pair, which the branch below
        // consumes.
        if (IsLowSurrogate(text[i]))
            return false;
        if (IsHighSurrogate(text[i])) {
            if (i + 1 == text.size() || !IsLowSurrogate(text[i + 1]))
                return false;
            // For example, D83D followed by DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600, which
            // is then written as four bytes.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
            ++i;
        }
        if (cp < 0x80) {
            bytes.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            bytes.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            bytes.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            bytes.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            bytes.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            bytes.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            bytes.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            bytes.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            bytes.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            bytes.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    strOut = std::move(bytes);
    return true;
}
