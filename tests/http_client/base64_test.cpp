#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http_client/base64.h"

namespace {

// Independent decoder, so long outputs are checked by round trip rather than by re-encoding.
std::string DecodeIgnoringBreaks(const std::string& text)
{
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    uint32_t acc = 0;
    int bits = 0;
    for (char c : text) {
        if (c == '\r' || c == '\n' || c == '=')
            continue;
        acc = (acc << 6) | static_cast<uint32_t>(alphabet.find(c));
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(static_cast<char>((acc >> bits) & 0xFF));
        }
    }
    return out;
}

struct LengthCase {
    int32_t n;
    int32_t zeroed;
    size_t written;
    std::vector<size_t> breaks; // positions of each CR (LF follows)
};

class Base64Lengths : public ::testing::TestWithParam<LengthCase> {};

TEST_P(Base64Lengths, ZeroesWritesAndBreaksWhereExpected)
{
    const LengthCase& c = GetParam();
    ASSERT_EQ(Base64EncodedLength(c.n), c.zeroed);

    std::vector<uint8_t> source(static_cast<size_t>(c.n));
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = static_cast<uint8_t>(i * 37 + 11);
    std::vector<uint8_t> destination(static_cast<size_t>(c.zeroed) + 8, 0xAA);
    Base64Encode(destination.data(), source.data(), static_cast<uint32_t>(c.n));

    const std::string text(reinterpret_cast<const char*>(destination.data()));
    EXPECT_EQ(text.size(), c.written);
    for (size_t i = c.written; i < static_cast<size_t>(c.zeroed); ++i)
        EXPECT_EQ(destination[i], 0) << "zeroed area at " << i;
    for (size_t i = static_cast<size_t>(c.zeroed); i < destination.size(); ++i)
        EXPECT_EQ(destination[i], 0xAA) << "written past the zeroed area at " << i;

    std::vector<size_t> breaks;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            ASSERT_LT(i + 1, text.size());
            EXPECT_EQ(text[i + 1], '\n');
            breaks.push_back(i);
        }
    }
    EXPECT_EQ(breaks, c.breaks);
    EXPECT_EQ(DecodeIgnoringBreaks(text), std::string(source.begin(), source.end()));
}

INSTANTIATE_TEST_SUITE_P(Base64, Base64Lengths,
                         ::testing::Values(LengthCase{0, 1, 0, {}}, LengthCase{1, 5, 4, {}}, LengthCase{2, 5, 4, {}},
                                           LengthCase{3, 5, 4, {}}, LengthCase{56, 79, 76, {}},
                                           LengthCase{57, 79, 78, {76}}, LengthCase{58, 83, 82, {76}},
                                           LengthCase{114, 157, 156, {76, 154}}, LengthCase{144, 197, 196, {76, 154}},
                                           LengthCase{145, 201, 200, {76, 154}}),
                         [](const ::testing::TestParamInfo<LengthCase>& info) {
                             return "n" + std::to_string(info.param.n);
                         });

TEST(Base64, KnownVectors)
{
    const std::pair<std::string, std::string> vectors[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"admin:secret", "YWRtaW46c2VjcmV0"},
        {std::string("\xFF\xFE\x00", 3), "//4A"},
    };
    for (const auto& [plain, encoded] : vectors) {
        std::vector<uint8_t> destination(static_cast<size_t>(Base64EncodedLength(static_cast<int32_t>(plain.size()))));
        Base64Encode(destination.data(), reinterpret_cast<const uint8_t*>(plain.data()),
                     static_cast<uint32_t>(plain.size()));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(destination.data())), encoded);
    }
}

TEST(Base64, GroupWritesFourCharactersOnlyForCountsOneToThree)
{
    const uint8_t source[3] = {'M', 'a', 'n'};
    const std::pair<int32_t, std::string> cases[] = {{1, "TQ=="}, {2, "TWE="}, {3, "TWFu"},
                                                     {0, "...."}, {4, "...."}, {-1, "...."}};
    for (const auto& [count, expected] : cases) {
        uint8_t destination[5] = {'.', '.', '.', '.', 0};
        Base64EncodeGroup(destination, source, count);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(destination)), expected) << count;
    }
}

TEST(Base64, LengthRefusesNegativeAndOverflowingCounts)
{
    EXPECT_EQ(Base64EncodedLength(-1), -1);
    EXPECT_EQ(Base64EncodedLength(INT32_MAX), -1);
    EXPECT_GT(Base64EncodedLength(1'000'000'000), 0);
}

} // namespace
