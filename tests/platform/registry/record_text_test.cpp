/*
 * Tests the record-text reader and writer. Lines split into bare or quoted fields with escapes,
 * and blank and comment lines are skipped while line numbers are kept. A format is named by a
 * first record with version 1, and QuoteField output parses back to the same UTF-16 units. Numbers
 * are decimal or hex within a limit, alone or dotted.
 */
#include "platform/registry/record_text.h"
#include "tests/support/registry_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// One input, and either false or the exact fields of every record it must give.
struct RecordCase {
    std::string text;
    bool bValid;
    std::vector<std::vector<std::u16string>> records;
};

TEST(RecordText, SplitsLinesIntoFields)
{
    // A line whose first non-space character is # is a comment even with an unclosed quote. Bare
    // fields are read as UTF-8 like quoted ones. Raw tabs inside quotes, a lone CR, cut UTF-8, an
    // encoded surrogate and an overlong form each fail the whole text.
    const RecordCase cases[] = {
        {"a b\tc\n", true, {{u"a", u"b", u"c"}}},
        {"  a  \r\n\n# comment \"unclosed\n  # indented comment\nb", true, {{u"a"}, {u"b"}}},
        {"k \"\" \"two words\" \"q\\\"b\\\\\"\n", true, {{u"k", u"", u"two words", u"q\"b\\"}}},
        {"k \"\\n\\r\\t\\u00e9\\uD83C\\uDFA5\"", true, {{u"k", u"\n\r\t\u00E9\U0001F3A5"}}},
        {"k caf\xC3\xA9 \"\xE2\x82\xAC\"", true, {{u"k", u"caf\u00E9", u"\u20AC"}}},
        {"k \"a\"b", false, {}}, // a quoted field runs into the next
        {"k a\"b\"", false, {}}, // a quote inside a bare field
        {"k \"open", false, {}},
        {"k \"\\x\"", false, {}},     // unknown escape
        {"k \"\\u12G4\"", false, {}}, // bad hex
        {"k \"\\u12", false, {}},
        {"k \"tab\there\"", false, {}}, // raw control characters are escaped when written
        {"k \xC3", false, {}},          // cut UTF-8
        {"k \xED\xA0\x80", false, {}},  // an encoded surrogate
        {"k \xC0\xAF", false, {}},      // an overlong form
        {"k a\rb", false, {}},
    };
    for (const RecordCase& test : cases) {
        std::vector<TextRecord> records;
        ASSERT_EQ(ParseTextRecords(test.text, records), test.bValid) << test.text;
        if (!test.bValid)
            continue;
        ASSERT_EQ(records.size(), test.records.size()) << test.text;
        for (size_t i = 0; i < records.size(); ++i)
            EXPECT_EQ(records[i].fields, test.records[i]) << test.text;
    }
    std::vector<TextRecord> records;
    ASSERT_TRUE(ParseTextRecords("\n# c\nx\n\ny z\n", records));
    EXPECT_EQ(records[0].nLine, 3u);
    EXPECT_EQ(records[1].nLine, 5u);
}

TEST(RecordText, AFormatIsNamedByItsFirstRecordWithVersionOne)
{
    std::vector<TextRecord> records;
    ASSERT_TRUE(ParseFormatRecords("# c\nvormel-x 1\nk v\n", u"vormel-x", records));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].fields, (std::vector<std::u16string>{u"k", u"v"}));
    // Each of these fails: empty text, another name, another version, a missing or an extra field,
    // a header that is not first, and a parse error after the header.
    for (const char* pszText : {"", "vormel-y 1\n", "vormel-x 2\n", "vormel-x\n", "vormel-x 1 more\n",
                                "k v\nvormel-x 1\n", "vormel-x 1\nk \"open\n"})
        EXPECT_FALSE(ParseFormatRecords(pszText, u"vormel-x", records)) << pszText;
    EXPECT_EQ(records.size(), 2u); // unchanged by a failure
}

TEST(RecordText, QuotedFieldsGiveBackEveryUnit)
{
    std::u16string all;
    // Every unit below 0x300 covers all control characters, the quote, the backslash and
    // non-ASCII; the lone and reversed surrogates are units with no UTF-8 form.
    for (char16_t ch = 0; ch < 0x300; ++ch)
        all.push_back(ch);
    const std::u16string texts[] = {all, u"\xD800", u"\xDFFF\xD800", u"\U0001F3A5", u"\"\\", u""};
    for (const std::u16string& text : texts) {
        const std::string line = "k " + QuoteField(text);
        // Quoted output never holds a raw newline, CR, tab or NUL, so each field stays on one
        // line.
        EXPECT_EQ(line.find_first_of(std::string("\n\r\t\0", 4)), std::string::npos);
        std::vector<TextRecord> records;
        ASSERT_TRUE(ParseTextRecords(line, records)) << line;
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].fields[1], text) << line;
    }
    EXPECT_EQ(QuoteField(u"a\"b\\c\n\u00E9\x01\xD800"), "\"a\\\"b\\\\c\\n\xC3\xA9\\u0001\\uD800\"");
}

TEST(RecordText, NumbersAreDecimalOrHexadecimalWithinTheirLimit)
{
    // Limits are inclusive. 2^64 - 1 is accepted, but one more overflows and fails, and so do
    // signs, empty text, a bare 0x and trailing letters.
    const struct {
        const char16_t* pszField;
        uint64_t nMax;
        bool bValid;
        uint64_t nValue;
    } cases[] = {
        {u"0", 10, true, 0},
        {u"123", 200, true, 123},
        {u"0x3F", 0xFF, true, 0x3F},
        {u"0X04e4", 0xFFFF, true, 0x4E4},
        {u"256", 255, false, 0},
        {u"0x100", 0xFF, false, 0},
        {u"18446744073709551615", UINT64_MAX, true, UINT64_MAX},
        {u"18446744073709551616", UINT64_MAX, false, 0},
        {u"", 10, false, 0},
        {u"0x", 10, false, 0},
        {u"-1", 10, false, 0},
        {u"1a", 100, false, 0},
        {u"+1", 10, false, 0},
    };
    // The output value is checked only for the cases that parse.
    for (const auto& test : cases) {
        uint64_t nValue = 0;
        EXPECT_EQ(ParseNumberField(test.pszField, test.nMax, nValue), test.bValid) << ToUtf8(test.pszField);
        if (test.bValid) {
            EXPECT_EQ(nValue, test.nValue) << ToUtf8(test.pszField);
        }
    }
}

TEST(RecordText, DottedNumbersHaveExactlyTheirPartsEachWithinTheLimit)
{
    uint64_t parts[4] = {};
    // Parts may mix hex and decimal. The array's size fixes the number of parts: three or five
    // parts fail with a four-element array, and a pair takes exactly two.
    ASSERT_TRUE(ParseDottedNumbers(u"1.2.0x10.65535", 0xFFFF, parts));
    EXPECT_EQ(std::vector<uint64_t>(std::begin(parts), std::end(parts)), (std::vector<uint64_t>{1, 2, 16, 65535}));
    for (const char16_t* pszText :
         {u"1.2.3", u"1.2.3.4.5", u"1.2.3.65536", u"1..2.3", u"1.2.3.", u".1.2.3", u"", u"1.2.3.x"})
        EXPECT_FALSE(ParseDottedNumbers(pszText, 0xFFFF, parts)) << ToUtf8(pszText);
    uint64_t pair[2] = {};
    ASSERT_TRUE(ParseDottedNumbers(u"1.10", 0xFFFF, pair));
    EXPECT_EQ(pair[1], 10u);
}

} // namespace
