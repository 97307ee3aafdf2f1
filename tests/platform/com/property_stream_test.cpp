/*
 * Tests the property stream format. EncodePropertyStream writes the tag VCP1 and then, for each
 * kMap entry in order, a two-byte VARTYPE and the value in little-endian. DecodePropertyStream
 * reads it back through a PropertyStreamRead callback that ByteReader serves from a byte vector.
 * The tests feed intact, damaged and truncated data and check that any failure leaves the caller's
 * values vector as it was.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/com/property_persistence.h"

namespace {

constexpr PropertyMapEntry kMap[] = {
    {u"Width", 0, PropertyStorage::ExtentWidth, VT_UI4, nullptr},
    {u"Count", 1, PropertyStorage::Dispatch, VT_I4, nullptr},
    {u"Flag", 2, PropertyStorage::Dispatch, VT_BOOL, nullptr},
    {u"Small", 3, PropertyStorage::Dispatch, VT_I2, nullptr},
    {u"Name", 4, PropertyStorage::Dispatch, VT_BSTR, nullptr},
};

std::vector<CVariant> Values(const std::u16string& name)
{
    // One value per kMap entry, in its order and of its declared type, with the text entry taken
    // from the argument.
    std::vector<CVariant> values(5);
    values[0].vt = VT_UI4;
    values[0].ulVal = 0xA1B2C3D4u;
    values[1].vt = VT_I4;
    values[1].lVal = -2;
    values[2].vt = VT_BOOL;
    values[2].boolVal = VARIANT_TRUE;
    values[3].vt = VT_I2;
    values[3].iVal = 0x1234;
    values[4].vt = VT_BSTR;
    values[4].bstrVal = SysAllocStringLen(name.data(), static_cast<UINT>(name.size()));
    return values;
}

// Reads from a byte vector; data that ends early is STG_E_READFAULT.
struct ByteReader {
    const std::vector<BYTE>& bytes;
    size_t nPos = 0;

    PropertyStreamRead Function()
    {
        return [this](void* pv, ULONG cb) -> HRESULT {
            // Comparing cb with the bytes left, instead of adding cb to nPos, keeps the check from
            // wrapping around for a huge cb.
            if (cb > bytes.size() - nPos)
                return STG_E_READFAULT;
            std::memcpy(pv, bytes.data() + nPos, cb);
            nPos += cb;
            return S_OK;
        };
    }
};

HRESULT Decode(const std::vector<BYTE>& bytes, std::vector<CVariant>& values)
{
    ByteReader reader{bytes};
    return DecodePropertyStream(kMap, reader.Function(), values);
}

TEST(PropertyStream, IsTheTagThenEachTypeAndValueInLittleEndian)
{
    std::vector<BYTE> bytes;
    ASSERT_EQ(EncodePropertyStream(kMap, Values(u"A\u00E9"), bytes), S_OK);
    // -2 as a 32-bit little-endian integer is FE FF FF FF, and the text length 4 counts bytes, two
    // UTF-16 units, with é written as E9 00.
    const std::vector<BYTE> expected = {'V', 'C', 'P',  '1',                                //
                                        19,  0,   0xD4, 0xC3, 0xB2, 0xA1,                   // VT_UI4
                                        3,   0,   0xFE, 0xFF, 0xFF, 0xFF,                   // VT_I4 -2
                                        11,  0,   0xFF, 0xFF,                               // VT_BOOL true
                                        2,   0,   0x34, 0x12,                               // VT_I2
                                        8,   0,   4,    0,    0,    0,    'A', 0, 0xE9, 0}; // VT_BSTR
    EXPECT_EQ(bytes, expected);

    std::vector<CVariant> values;
    ASSERT_EQ(Decode(bytes, values), S_OK);
    ASSERT_EQ(values.size(), 5u);
    EXPECT_EQ(values[0].ulVal, 0xA1B2C3D4u);
    EXPECT_EQ(values[1].lVal, -2);
    EXPECT_EQ(values[2].boolVal, VARIANT_TRUE);
    EXPECT_EQ(values[3].iVal, 0x1234);
    EXPECT_EQ(BstrView(values[4].bstrVal), u"A\u00E9");
}

TEST(PropertyStream, TextUpToTheCapRoundTripsAndLongerTextIsNotSaved)
{
    std::vector<BYTE> bytes;
    // At exactly kMaxPersistedTextChars units the text decodes to the same length; one unit more
    // makes encoding fail with STG_E_CANTSAVE and leaves the output vector as it was.
    ASSERT_EQ(EncodePropertyStream(kMap, Values(std::u16string(kMaxPersistedTextChars, u'\u4E2D')), bytes), S_OK);
    std::vector<CVariant> values;
    ASSERT_EQ(Decode(bytes, values), S_OK);
    EXPECT_EQ(SysStringLen(values[4].bstrVal), kMaxPersistedTextChars);

    std::vector<BYTE> untouched = {1, 2, 3};
    EXPECT_EQ(EncodePropertyStream(kMap, Values(std::u16string(kMaxPersistedTextChars + 1, u'x')), untouched),
              STG_E_CANTSAVE);
    EXPECT_EQ(untouched, (std::vector<BYTE>{1, 2, 3}));

    std::vector<CVariant> wrongType = Values(u"");
    // The map declares index 2 as VT_BOOL, so a value of another type is refused with
    // E_INVALIDARG.
    wrongType[2].vt = VT_I2;
    EXPECT_EQ(EncodePropertyStream(kMap, wrongType, untouched), E_INVALIDARG);
}

TEST(PropertyStream, RefusesDamagedDataBeforeAllocatingAndLeavesTheValues)
{
    std::vector<BYTE> good;
    ASSERT_EQ(EncodePropertyStream(kMap, Values(u"abc"), good), S_OK);
    // For u"abc" the encoding is 36 bytes: tag 4, the four fixed values 20, text type 2, length 4
    // and text 6, so the length field starts at 26 and the text type at 24.
    const size_t nTextLength = good.size() - 10;
    struct Damage {
        const char* pszName;
        size_t nOffset;
        std::vector<BYTE> replacement;
        HRESULT hr;
    };
    // The bool type sits at 16, after the tag and two six-byte entries; a wrong type, an odd byte
    // length or an oversized length is E_FAIL, while a length of 8 with only 6 bytes left is a
    // read fault.
    const Damage damages[] = {
        {"tag", 0, {'V', 'C', 'P', '2'}, E_FAIL},
        {"first type", 4, {3, 0}, E_FAIL},
        {"bool type", 16, {19, 0}, E_FAIL},
        {"text type", nTextLength - 2, {2, 0}, E_FAIL},
        {"odd text length", nTextLength, {5, 0, 0, 0}, E_FAIL},
        {"text length above the cap", nTextLength, {2, 0, 2, 0}, E_FAIL},
        {"huge text length", nTextLength, {0xFF, 0xFF, 0xFF, 0xFF}, E_FAIL},
        {"text longer than the data", nTextLength, {8, 0, 0, 0}, STG_E_READFAULT},
    };
    for (const Damage& damage : damages) {
        SCOPED_TRACE(damage.pszName);
        std::vector<BYTE> bytes = good;
        std::copy(damage.replacement.begin(), damage.replacement.end(), bytes.begin() + damage.nOffset);
        // The single element shows that a failed decode neither clears nor fills the vector.
        std::vector<CVariant> values(1);
        EXPECT_EQ(Decode(bytes, values), damage.hr);
        EXPECT_EQ(values.size(), 1u);
    }
    // Every prefix shorter than the full encoding, the empty one included, must end in a read
    // fault with values left empty.
    for (size_t nLength = 0; nLength < good.size(); ++nLength) {
        const std::vector<BYTE> cut(good.begin(), good.begin() + nLength);
        std::vector<CVariant> values;
        EXPECT_EQ(Decode(cut, values), STG_E_READFAULT) << "cut at " << nLength;
        EXPECT_TRUE(values.empty());
    }
}

} // namespace
