// Parameter sets of an SDP's sprop-parameter-sets value.

#include <gtest/gtest.h>

#include <vector>

#include "rtsp_client/sprop_parameter_sets.h"

namespace {

using Units = std::vector<std::vector<uint8_t>>;

TEST(RtspSprop, EachBase64TextIsOneNalUnitAndBadTextsAreSkipped) {
    struct Case {
        const char* pValue;
        Units expected;
    };
    const Case cases[] = {
        {"Z0IACpZTBYmI,aMljiA==",
         {{0x67, 0x42, 0x00, 0x0a, 0x96, 0x53, 0x05, 0x89, 0x88}, {0x68, 0xc9, 0x63, 0x88}}},
        {"aMljiA", {{0x68, 0xc9, 0x63, 0x88}}},
        {"", {}},
        {",,", {}},
        {"a", {}},                      // 6 bits cannot make a byte
        {"Z0I*,aMk=", {{0x68, 0xc9}}},  // a character outside the alphabet spoils its text only
        {"aM ljiA==", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pValue);
        EXPECT_EQ(DecodeSpropParameterSets(c.pValue), c.expected);
    }
    EXPECT_EQ(DecodeSpropParameterSets(nullptr), Units{});
}

}  // namespace
