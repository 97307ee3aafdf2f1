/*
 * Checks the bounded wide-string helpers, which copy, append and format into a fixed WCHAR array.
 * The capacity in characters comes from the array type or from an explicit count. Every result is
 * read back as a u16string_view, so each case also proves the buffer ends in a terminator. Text
 * that does not fit is cut to capacity minus one and reported as STRSAFE_E_INSUFFICIENT_BUFFER.
 */
#include "platform/win32/strsafe.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

TEST(Win32Strsafe, CopyCutsAtCapacityLessOneAndAlwaysTerminates)
{
    WCHAR sz[4];
    EXPECT_EQ(StringCchCopyW(sz, u"abc"), S_OK);
    EXPECT_EQ(std::u16string_view(sz), u"abc");
    // Six characters go into four slots: three are kept and the fourth slot holds the terminator.
    EXPECT_EQ(StringCchCopyW(sz, u"abcdef"), STRSAFE_E_INSUFFICIENT_BUFFER);
    EXPECT_EQ(std::u16string_view(sz), u"abc");
    EXPECT_EQ(StringCchCopyW(sz, u""), S_OK);
    EXPECT_EQ(sz[0], u'\0');
    using namespace std::string_literals;
    EXPECT_EQ(StringCchCopyW(sz, u"a\0bcdef"s), S_OK); // stops at the source's first zero
    EXPECT_EQ(std::u16string_view(sz), u"a");

    WCHAR one[1] = {u'x'};
    // A capacity of one leaves room only for the terminator, which overwrites the old 'x'.
    EXPECT_EQ(StringCchCopyW(one, u"a"), STRSAFE_E_INSUFFICIENT_BUFFER);
    EXPECT_EQ(one[0], u'\0');
    WCHAR untouched[2] = {u'x', u'y'};
    // A zero capacity is refused before anything is written, so the old contents survive.
    EXPECT_EQ(StringCchCopyW(untouched, 0, u"a"), STRSAFE_E_INVALID_PARAMETER);
    EXPECT_EQ(untouched[0], u'x');
    EXPECT_EQ(StringCchCopyW(nullptr, 5, u"a"), STRSAFE_E_INVALID_PARAMETER);
}

TEST(Win32Strsafe, CatAppendsWithinTheSameCapacity)
{
    WCHAR sz[8] = u"GET";
    EXPECT_EQ(StringCchCatW(sz, u" /a"), S_OK);
    EXPECT_EQ(std::u16string_view(sz), u"GET /a");
    // "GET /a" uses six of the eight slots, so only 'b' fits before the terminator and "cd" is
    // dropped.
    EXPECT_EQ(StringCchCatW(sz, u"bcd"), STRSAFE_E_INSUFFICIENT_BUFFER);
    EXPECT_EQ(std::u16string_view(sz), u"GET /ab");
    EXPECT_EQ(StringCchCatW(sz, u"x"), STRSAFE_E_INSUFFICIENT_BUFFER);
    EXPECT_EQ(std::u16string_view(sz), u"GET /ab");
    // There is no terminator within the capacity and so no end to append at, and the array is left
    // as it was.
    WCHAR unterminated[2] = {u'a', u'b'};
    EXPECT_EQ(StringCchCatW(unterminated, u"c"), STRSAFE_E_INVALID_PARAMETER);
    EXPECT_EQ(unterminated[1], u'b');
}

TEST(Win32Strsafe, PrintfFormatsIntegersAndTextIntoAField)
{
    WCHAR szAddress[20];
    const BYTE address[4] = {192, 168, 0, 10};
    EXPECT_EQ(StringCchPrintfW(szAddress, u"%d.%d.%d.%d", address[0], address[1], address[2], address[3]), S_OK);
    EXPECT_EQ(std::u16string_view(szAddress), u"192.168.0.10");
    const BYTE broadcast = 255;
    EXPECT_EQ(StringCchPrintfW(szAddress, u"%d.%d.%d.%d", broadcast, broadcast, broadcast, broadcast), S_OK);
    EXPECT_EQ(std::u16string_view(szAddress), u"255.255.255.255");

    WCHAR szRequest[80];
    const WCHAR szPath[60] = u"/cgi/mjpg";
    const std::u16string query = u"res=half&fps=10";
    EXPECT_EQ(StringCchPrintfW(szRequest, u"GET %s?%s HTTP/1.0\r\n", szPath, query), S_OK);
    EXPECT_EQ(std::u16string_view(szRequest), u"GET /cgi/mjpg?res=half&fps=10 HTTP/1.0\r\n");

    // The argument's own type decides the width: -1 as a 32-bit int prints under %u as 4294967295,
    // while a uint32_t above INT32_MAX prints unchanged under %d.
    EXPECT_EQ(StringCchPrintfW(szRequest, u"%d %i %u %u %d 100%%", -7, INT64_MIN, -1, uint64_t{18446744073709551615u},
                               uint32_t{4000000000u}),
              S_OK);
    EXPECT_EQ(std::u16string_view(szRequest),
              u"-7 -9223372036854775808 4294967295 18446744073709551615 4000000000 100%");

    WCHAR szSmall[8];
    // "GET /cgi/mjpg" needs thirteen characters, but eight slots keep only seven plus the
    // terminator.
    EXPECT_EQ(StringCchPrintfW(szSmall, u"GET %s", szPath), STRSAFE_E_INSUFFICIENT_BUFFER);
    EXPECT_EQ(std::u16string_view(szSmall), u"GET /cg");
}

TEST(Win32Strsafe, PrintfRefusesAFormatThatDoesNotMatchItsArguments)
{
    WCHAR sz[16] = u"old";
    const WCHAR* pszNull = nullptr;
    // A rejected format empties the buffer instead of leaving "old" or partial text.
    EXPECT_EQ(StringCchPrintfW(sz, u"%d", u"text"), STRSAFE_E_INVALID_PARAMETER);
    EXPECT_EQ(sz[0], u'\0');
    EXPECT_EQ(StringCchPrintfW(sz, u"%s", 5), STRSAFE_E_INVALID_PARAMETER);
    EXPECT_EQ(StringCchPrintfW(sz, u"%d %d", 5), STRSAFE_E_INVALID_PARAMETER);
    EXPECT_EQ(StringCchPrintfW(sz, u"%d", 5, 6), STRSAFE_E_INVALID_PARAMETER);
    EXPECT_EQ(StringCchPrintfW(sz, u"%x", 5), STRSAFE_E_INVALID_PARAMETER);
    EXPECT_EQ(StringCchPrintfW(sz, u"%s", pszNull), STRSAFE_E_INVALID_PARAMETER);
    EXPECT_EQ(StringCchPrintfW(sz, u"50%"), STRSAFE_E_INVALID_PARAMETER);
    EXPECT_EQ(StringCchPrintfW(static_cast<WCHAR*>(sz), 0, u"x"), STRSAFE_E_INVALID_PARAMETER);
}

} // namespace
