/*
 * Parses and writes line records. ParseTextRecords splits the text into lines, skips blank and
 * comment lines, and hands each remaining line to ParseLine. ParseLine reads bare fields directly
 * and quoted ones through ReadQuoted, and nothing reaches the caller unless every line parses.
 * ParseFormatRecords also checks the first record, ParseNumberField and ParseDottedNumbers turn
 * fields into bounded integers, and QuoteField writes the quoted form that ReadQuoted reads back.
 */
#include "platform/registry/record_text.h"

#include "platform/registry/utf8_text.h"

#include <algorithm>
#include <cstdint>

namespace {

bool IsBlank(char ch) { return ch == ' ' || ch == '\t'; }

// Takes a code point or UTF-16 unit, so callers widen a char through unsigned char first. Bytes
// from 0x80 up, the UTF-8 lead and continuation bytes, are therefore not control characters.
bool IsControl(uint32_t ch) { return ch < 0x20 || ch == 0x7F; }

int HexDigit(char ch)
{
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'a' && ch <= 'f')
        return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F')
        return ch - 'A' + 10;
    return -1;
}

// Reads the quoted field that starts at line[nPos] == '"'; nPos ends after the closing quote.
bool ReadQuoted(std::string_view line, size_t& nPos, std::u16string& field)
{
    std::u16string text;
    // Plain bytes are gathered and converted one run at a time, so a multi-byte UTF-8 sequence is
    // checked as a whole. Escapes are appended directly as UTF-16 units.
    std::string run; // plain UTF-8 bytes since the last escape
    auto flush = [&]() {
        std::u16string part;
        if (!Utf8ToUtf16(run, part))
            return false;
        text += part;
        run.clear();
        return true;
    };
    for (size_t i = nPos + 1; i < line.size(); ++i) {
        const char ch = line[i];
        if (IsControl(static_cast<unsigned char>(ch)))
            return false;
        if (ch == '"') {
            if (!flush())
                return false;
            nPos = i + 1;
            field = std::move(text);
            return true;
        }
        if (ch != '\\') {
            run.push_back(ch);
            continue;
        }
        if (!flush() || ++i == line.size())
            return false;
        switch (line[i]) {
        case '\\':
            text.push_back(u'\\');
            break;
        case '"':
            text.push_back(u'"');
            break;
        case 'n':
            text.push_back(u'\n');
            break;
        case 'r':
            text.push_back(u'\r');
            break;
        case 't':
            text.push_back(u'\t');
            break;
        case 'u': {
            // Requires four characters after the 'u', that is, i + 4 < line.size().
            if (line.size() - i <= 4)
                return false;
            uint32_t unit = 0;
            for (size_t k = 1; k <= 4; ++k) {
                const int nDigit = HexDigit(line[i + k]);
                if (nDigit < 0)
                    return false;
                unit = unit << 4 | static_cast<uint32_t>(nDigit);
            }
            // Any unit is accepted, lone surrogates included, so QuoteField's escapes of unpaired
            // surrogates parse back unchanged.
            text.push_back(static_cast<char16_t>(unit));
            i += 4;
            break;
        }
        default:
            return false;
        }
    }
    // The line ended without a closing quote.
    return false;
}

bool ParseLine(std::string_view line, std::vector<std::u16string>& fields)
{
    size_t nPos = 0;
    while (true) {
        while (nPos < line.size() && IsBlank(line[nPos]))
            ++nPos;
        if (nPos == line.size())
            return true;
        std::u16string field;
        if (line[nPos] == '"') {
            if (!ReadQuoted(line, nPos, field))
                return false;
            // A quoted field must end the line or be followed by a blank, so "a"b is rejected.
            if (nPos < line.size() && !IsBlank(line[nPos]))
                return false;
        } else {
            const size_t nStart = nPos;
            while (nPos < line.size() && !IsBlank(line[nPos])) {
                const char ch = line[nPos];
                // A quote inside a bare field is rejected, as in ab"c.
                if (ch == '"' || IsControl(static_cast<unsigned char>(ch)))
                    return false;
                ++nPos;
            }
            if (!Utf8ToUtf16(line.substr(nStart, nPos - nStart), field))
                return false;
        }
        fields.push_back(std::move(field));
    }
}

void AppendEscape(std::string& out, char16_t unit)
{
    static const char kHex[] = "0123456789ABCDEF";
    out += "\\u";
    for (int nShift = 12; nShift >= 0; nShift -= 4)
        out.push_back(kHex[(unit >> nShift) & 0xF]);
}

} // namespace

bool ParseTextRecords(std::string_view text, std::vector<TextRecord>& records)
{
    std::vector<TextRecord> parsed;
    size_t nLine = 0;
    size_t nStart = 0;
    while (nStart < text.size()) {
        ++nLine;
        // nNext is where the next line starts. Text ending in '\n' yields no extra empty line, and
        // a last line without '\n' is still read.
        size_t nEnd = text.find('\n', nStart);
        const size_t nNext = nEnd == std::string_view::npos ? text.size() : nEnd + 1;
        if (nEnd == std::string_view::npos)
            nEnd = text.size();
        std::string_view line = text.substr(nStart, nEnd - nStart);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        nStart = nNext;

        const size_t nFirst = line.find_first_not_of(" \t");
        // Blank and comment lines still count toward nLine, so record line numbers match the text.
        if (nFirst == std::string_view::npos || line[nFirst] == '#')
            continue;
        TextRecord record;
        record.nLine = nLine;
        if (!ParseLine(line, record.fields))
            return false;
        parsed.push_back(std::move(record));
    }
    // Assigned only after every line has parsed, so records is left untouched on failure.
    records = std::move(parsed);
    return true;
}

bool ParseFormatRecords(std::string_view text, std::u16string_view format, std::vector<TextRecord>& records)
{
    std::vector<TextRecord> parsed;
    // The format record stays in records as element 0.
    if (!ParseTextRecords(text, parsed) || parsed.empty() || parsed[0].fields.size() != 2 ||
        parsed[0].fields[0] != format || parsed[0].fields[1] != u"1")
        return false;
    records = std::move(parsed);
    return true;
}

bool ParseNumberField(std::u16string_view field, uint64_t nMax, uint64_t& nValue)
{
    unsigned nBase = 10;
    // Needs a digit after the prefix: "0x" on its own is read as decimal and fails on the 'x'.
    if (field.size() > 2 && field[0] == u'0' && (field[1] == u'x' || field[1] == u'X')) {
        nBase = 16;
        field.remove_prefix(2);
    }
    if (field.empty())
        return false;
    uint64_t nResult = 0;
    for (const char16_t ch : field) {
        // Units from 0x80 up are rejected before narrowing, because narrowing U+0661 would keep
        // only its low byte, 'a'. Digits at or above the base are rejected too, so "1a" fails as
        // decimal.
        const int nDigit = ch < 0x80 ? HexDigit(static_cast<char>(ch)) : -1;
        if (nDigit < 0 || static_cast<unsigned>(nDigit) >= nBase ||
            nResult > (nMax - static_cast<uint64_t>(nDigit)) / nBase)
            return false;
        // The test above keeps the result at or below nMax. With nMax 255, 25 followed by 6 fails
        // since 25 > (255 - 6) / 10 = 24, while 25 followed by 5 gives 255.
        nResult = nResult * nBase + static_cast<uint64_t>(nDigit);
    }
    nValue = nResult;
    return true;
}

bool ParseDottedNumbers(std::u16string_view text, uint64_t nMax, std::span<uint64_t> parts)
{
    for (size_t i = 0; i < parts.size(); ++i) {
        // The last part takes the rest of the text. With four parts, "1.2.3.4.5" leaves "4.5" for
        // the last part, which fails on the dot.
        const size_t nEnd = i + 1 < parts.size() ? text.find(u'.') : text.size();
        if (nEnd == std::u16string_view::npos || !ParseNumberField(text.substr(0, nEnd), nMax, parts[i]))
            return false;
        // After the last part nEnd equals text.size(), and min keeps remove_prefix within range.
        text.remove_prefix(std::min(nEnd + 1, text.size()));
    }
    return true;
}

std::string QuoteField(std::u16string_view text)
{
    std::string out = "\"";
    for (size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        switch (unit) {
        case u'\\':
            out += "\\\\";
            continue;
        case u'"':
            out += "\\\"";
            continue;
        case u'\n':
            out += "\\n";
            continue;
        case u'\r':
            out += "\\r";
            continue;
        case u'\t':
            out += "\\t";
            continue;
        default:
            break;
        }
        if (IsControl(unit)) {
            AppendEscape(out, unit);
            continue;
        }
        size_t nUnits = 1;
        // A valid surrogate pair is converted together into one four-byte UTF-8 sequence. A high
        // surrogate without its low half is converted alone and fails.
        if (IsHighSurrogate(unit) && i + 1 < text.size() && IsLowSurrogate(text[i + 1]))
            nUnits = 2;
        std::string bytes;
        if (!Utf16ToUtf8(text.substr(i, nUnits), bytes)) {
            AppendEscape(out, unit); // an unpaired surrogate has no UTF-8 form
            continue;
        }
        out += bytes;
        i += nUnits - 1;
    }
    out += '"';
    return out;
}
