/*
 * Tests the conversion between GUIDs and their braced text. StringFromGUID2 writes the upper-case
 * form with a terminating zero, and CLSIDFromString and IIDFromString read it back in either case.
 * Every malformed string is refused and the GUID is left as it was. Text both formats a GUID and
 * checks the returned length.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/com/control_interfaces.h"
#include "platform/com/dispatch.h"
#include "platform/com/guid.h"
#include "platform/com/view_object.h"

namespace {

constexpr GUID kSample = {0x6F1A3C55, 0x9E2B, 0x4D70, {0x8B, 0x14, 0x2C, 0x5E, 0x7A, 0x9D, 0x0F, 0x31}};

std::u16string Text(REFGUID guid)
{
    OLECHAR sz[40];
    // The 38 characters (two braces, 32 hex digits, four dashes) plus the terminating zero give
    // the 39 the call returns.
    EXPECT_EQ(StringFromGUID2(guid, sz, 40), 39);
    return sz;
}

TEST(GuidText, IsTheUpperCaseBracedRegistryForm)
{
    EXPECT_EQ(Text(kSample), u"{6F1A3C55-9E2B-4D70-8B14-2C5E7A9D0F31}");
    EXPECT_EQ(Text(IID_IDispatch), u"{00020400-0000-0000-C000-000000000046}");
    EXPECT_EQ(Text(IID_IPropertyNotifySink), u"{9BFBBC02-EFF1-101A-84ED-00AA00341D07}");
    EXPECT_EQ(Text(GUID_NULL), u"{00000000-0000-0000-0000-000000000000}");

    // The buffer holds one character fewer than the 39 needed, and the check on sz[0] shows that a
    // refused call writes nothing.
    OLECHAR sz[39] = {u'x'};
    EXPECT_EQ(StringFromGUID2(kSample, sz, 38), 0) << "no room for the terminating zero";
    EXPECT_EQ(sz[0], u'x');
    EXPECT_EQ(StringFromGUID2(kSample, nullptr, 39), 0);
}

TEST(GuidText, ReadsBackWhatItWritesInEitherCase)
{
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromString(u"{6F1A3C55-9E2B-4D70-8B14-2C5E7A9D0F31}", &clsid), NOERROR);
    EXPECT_EQ(clsid, kSample);
    ASSERT_EQ(CLSIDFromString(u"{6f1a3c55-9e2b-4d70-8b14-2c5e7a9d0f31}", &clsid), NOERROR);
    EXPECT_EQ(clsid, kSample);
    IID iid{};
    ASSERT_EQ(IIDFromString(Text(IID_IViewObjectEx).c_str(), &iid), NOERROR);
    EXPECT_EQ(iid, IID_IViewObjectEx);
}

TEST(GuidText, RefusesEverythingElseAndLeavesTheGuid)
{
    const char16_t* const bad[] = {
        u"",
        u"6F1A3C55-9E2B-4D70-8B14-2C5E7A9D0F31",
        u"{6F1A3C55-9E2B-4D70-8B14-2C5E7A9D0F31",
        u"{6F1A3C55-9E2B-4D70-8B14-2C5E7A9D0F31}x",
        u"{6F1A3C55-9E2B-4D70-8B14-2C5E7A9D0F3}",
        u"{6F1A3C55+9E2B-4D70-8B14-2C5E7A9D0F31}",
        u"{6F1A3C5G-9E2B-4D70-8B14-2C5E7A9D0F31}",
        u"{ 6F1A3C55-9E2B-4D70-8B14-2C5E7A9D0F31}",
        u"(6F1A3C55-9E2B-4D70-8B14-2C5E7A9D0F31)",
    };
    for (const char16_t* psz : bad) {
        CLSID clsid = kSample;
        // Malformed text is CO_E_CLASSSTRING for a CLSID but E_INVALIDARG for an IID, while a null
        // string, checked after the loop, is E_INVALIDARG for a CLSID as well.
        EXPECT_EQ(CLSIDFromString(psz, &clsid), CO_E_CLASSSTRING);
        EXPECT_EQ(clsid, kSample);
        IID iid = kSample;
        EXPECT_EQ(IIDFromString(psz, &iid), E_INVALIDARG);
    }
    CLSID clsid{};
    EXPECT_EQ(CLSIDFromString(nullptr, &clsid), E_INVALIDARG);
}

} // namespace
