/*
 * Checks the helpers that convert between single-byte strings and UTF-16, lower-case ASCII letters
 * and parse decimal integers. The byte conversions treat each byte as the code unit of the same
 * value, so only units up to 0xFF round-trip. Wider units become '?' or make the checked
 * conversion fail. Each conversion and each parse ends at the first zero unit.
 */
#include "platform/win32/text_conversion.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(Win32Text, AnsiToWideMapsEveryByteToTheSameUnitAndStopsAtZero)
{
    std::string all;
    for (int i = 1; i <= 0xFF; ++i)
        all.push_back(static_cast<char>(i));
    const std::u16string wide = AnsiToWide(all);
    // Bytes 1 to 255 give 255 units, with unit i holding the value i + 1.
    ASSERT_EQ(wide.size(), 255u);
    for (size_t i = 0; i < wide.size(); ++i)
        EXPECT_EQ(wide[i], static_cast<char16_t>(i + 1)) << i;

    using namespace std::string_literals;
    EXPECT_EQ(AnsiToWide("Content-Type\0hidden"s), u"Content-Type");
    EXPECT_EQ(AnsiToWide(""s), u"");
    EXPECT_EQ(AnsiToWide("\0abc"s), u"");
    const BYTE bytes[] = {'a', 0xE9, 0x00, 'b'};
    // The length bounds the read, and with the full length the zero at index 2 still ends the
    // text.
    EXPECT_EQ(AnsiToWide(bytes, 2), u"a\u00E9");
    EXPECT_EQ(AnsiToWide(bytes, sizeof bytes), u"a\u00E9");
    EXPECT_EQ(AnsiToWide(nullptr, 5), u"");
}

TEST(Win32Text, WideToAnsiRoundTripsLatin1AndReplacesOrRefusesTheRest)
{
    std::u16string all;
    for (char16_t ch = 1; ch <= 0xFF; ++ch)
        all.push_back(ch);
    const std::string bytes = WideToAnsi(all);
    ASSERT_EQ(bytes.size(), 255u);
    EXPECT_EQ(AnsiToWide(bytes), all);
    EXPECT_EQ(IsAnsiText(all), TRUE);

    const std::u16string outside = u"caf\u00E9 \u20AC\u0100";
    // Each of the two units above 0xFF becomes one '?', so the output keeps one byte per unit.
    EXPECT_EQ(WideToAnsi(outside), "caf\xE9 ??");
    EXPECT_EQ(IsAnsiText(outside), FALSE);
    std::string out = "unchanged";
    // When the conversion fails, the output string is left exactly as it was.
    EXPECT_EQ(WideToAnsiChecked(outside, out), FALSE);
    EXPECT_EQ(out, "unchanged");
    EXPECT_EQ(WideToAnsiChecked(u"user:p\u00E4ss", out), TRUE);
    EXPECT_EQ(out, "user:p\xE4ss");

    using namespace std::string_literals;
    EXPECT_EQ(WideToAnsi(u"ab\0\u20AC"s), "ab");
    EXPECT_EQ(IsAnsiText(u"ab\0\u20AC"s), TRUE); // only the text before the zero counts
}

TEST(Win32Text, AsciiLowerCaseKeepsEveryOtherUnitAndPosition)
{
    EXPECT_EQ(AsciiToLower(u"Content-Type: Multipart/X-Mixed-Replace; Boundary=MyBoundary"),
              u"content-type: multipart/x-mixed-replace; boundary=myboundary");
    EXPECT_EQ(AsciiToLower(u"\u00C0\u00DE@[`{Z\u0130"), u"\u00C0\u00DE@[`{z\u0130");
    std::u16string text = u"ABC";
    AsciiToLowerInPlace(text);
    EXPECT_EQ(text, u"abc");
}

struct LongCase {
    const char16_t* pszText;
    LONG nValue;
    size_t nConsumed;
    BOOL bOutOfRange;
};

TEST(Win32Text, Wcstol32ReadsLikeWcstolWithA32BitRange)
{
    // A failed parse reports nothing consumed, even after whitespace or a sign. An out-of-range
    // value clamps to the 32-bit limit with its sign but still consumes every digit, as the 26
    // digits before 'x' show.
    const LongCase cases[] = {
        {u"8080", 8080, 4, FALSE},
        {u"+8080", 8080, 5, FALSE},
        {u" \t\r\n\v\f8080/x", 8080, 10, FALSE},
        {u"-5", -5, 2, FALSE},
        {u"12ab", 12, 2, FALSE},
        {u"0x10", 0, 1, FALSE},
        {u"007", 7, 3, FALSE},
        {u"", 0, 0, FALSE},
        {u"abc", 0, 0, FALSE},
        {u"  +", 0, 0, FALSE},
        {u"- 5", 0, 0, FALSE},
        {u"+-5", 0, 0, FALSE},
        {u"\u00A05", 0, 0, FALSE},
        {u"\uFF15", 0, 0, FALSE},
        {u"2147483647", INT32_MAX, 10, FALSE},
        {u"2147483648", INT32_MAX, 10, TRUE},
        {u"-2147483648", INT32_MIN, 11, FALSE},
        {u"-2147483649", INT32_MIN, 11, TRUE},
        {u"4294967376", INT32_MAX, 10, TRUE}, // 80 + 2^32 must not wrap to 80
        {u"99999999999999999999999999x", INT32_MAX, 26, TRUE},
    };
    for (const LongCase& c : cases) {
        const WCHAR* pszEnd = nullptr;
        // 2 is neither TRUE nor FALSE, so each case proves the flag is written.
        BOOL bOutOfRange = 2;
        EXPECT_EQ(wcstol32(c.pszText, &pszEnd, &bOutOfRange), c.nValue) << "case " << (&c - cases);
        EXPECT_EQ(static_cast<size_t>(pszEnd - c.pszText), c.nConsumed) << "case " << (&c - cases);
        EXPECT_EQ(bOutOfRange, c.bOutOfRange) << "case " << (&c - cases);
    }
    EXPECT_EQ(wcstol32(u"42", nullptr, nullptr), 42);
    // Null out-pointers are allowed, and a null text reads as 0.
    EXPECT_EQ(wcstol32(nullptr, nullptr, nullptr), 0);
}

} // namespace
