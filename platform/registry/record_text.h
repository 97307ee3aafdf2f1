#pragma once
// Line records, the text form shared by the registry file, the type-library description and the
// version block: UTF-8 text, one record a line (LF or CR LF), fields separated by spaces or tabs.
// A field is bare (no white space, no '"', no control character) or quoted: "..." with the
// escapes \\ \" \n \r \t and \uXXXX (one UTF-16 unit, four hex digits). Empty lines and lines
// whose first field starts with '#' are skipped.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct TextRecord {
    size_t nLine = 0;                   // 1-based, for messages of the caller
    std::vector<std::u16string> fields; // at least one
};

// false for any ill-formed line (bad UTF-8, a control character, an unclosed quote or bad escape,
// a quoted field not followed by white space or the line end); records is then unchanged.
bool ParseTextRecords(std::string_view text, std::vector<TextRecord>& records);

// As ParseTextRecords, for a text whose first record is "<format> 1" (its format and version 1);
// false when it is not.
bool ParseFormatRecords(std::string_view text, std::u16string_view format, std::vector<TextRecord>& records);

// A number field: decimal, or hexadecimal after "0x"; false when malformed or above nMax.
bool ParseNumberField(std::u16string_view field, uint64_t nMax, uint64_t& nValue);

// Exactly parts.size() number fields separated by dots ("1.2.1.0"), each up to nMax; false when
// malformed (parts may then be partly written).
bool ParseDottedNumbers(std::u16string_view text, uint64_t nMax, std::span<uint64_t> parts);

// A quoted field for text: '"' and '\' escaped, control characters and unpaired surrogates as
// escapes, everything else as UTF-8. Parsing gives back exactly the same units.
std::string QuoteField(std::u16string_view text);
