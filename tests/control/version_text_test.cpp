#include "control/version_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct VersionTextCase {
    std::u16string text;
    ULONG nValue;
};

void PrintTo(const VersionTextCase& test, std::ostream* pOut)
{
    *pOut << '"' << std::string(test.text.begin(), test.text.end()) << '"';
}

class VersionText : public ::testing::TestWithParam<VersionTextCase> {};

TEST_P(VersionText, GivesItsNumber) { EXPECT_EQ(ParseVersionText(GetParam().text), GetParam().nValue); }

INSTANTIATE_TEST_SUITE_P(
    Texts, VersionText,
    ::testing::Values(VersionTextCase{u"1, 2, 1, 0", 0x01020100},                       // the control's own block
                      VersionTextCase{std::u16string(u"1, 2, 1, 0\0", 11), 0x01020100}, // with its terminating zero
                      VersionTextCase{u"1, 2", 0x01000002}, // the last part is never shifted
                      VersionTextCase{u"1", 0x00000001}, VersionTextCase{u"", 0},
                      VersionTextCase{u"1.2.1.0", 0x00000001},      // dots are not separators
                      VersionTextCase{u"2.5, 1", 0x02000001},       // a part counts up to its first non-digit
                      VersionTextCase{u"1 2, 3", 0x0C000003},       // spaces are dropped before the number is read
                      VersionTextCase{u"1, 2, 300, 0", 0x01032C00}, // a part above 255 spills into the next byte
                      VersionTextCase{u"1,2,3,4,5", 0x01020309},    // a fifth part is added to the fourth
                      VersionTextCase{u"1,2,3,4,5,6", 0x0102030F},  // and so is every part after it
                      VersionTextCase{u"0,0,0,0,1,1,1,1,1,1,1,1,1,1", 10}, VersionTextCase{u"a, b", 0},
                      VersionTextCase{u"-1, 0, 0, 0", 0xFF000000},
                      VersionTextCase{u"+7,\t8", 0x07000008},               // a sign, and white space other than spaces
                      VersionTextCase{u"99999999999, 0, 0, 1", 0xFF000001}, // clamped to 0x7FFFFFFF, then shifted
                      VersionTextCase{u"0, 0, 0, 99999999999", 0x7FFFFFFF},
                      VersionTextCase{u"0, 0, 0, -99999999999", 0x80000000},
                      VersionTextCase{u"0, 0, 0, 2147483647", 0x7FFFFFFF},
                      VersionTextCase{u"0, 0, 0, -2147483648", 0x80000000}));

} // namespace
