/*
 * Tests the BSTR and VARIANT helpers. The BSTR checks cover memory layout: a byte-count prefix,
 * embedded zeros, a terminator, and null and oversized input. VariantChangeType is checked case by
 * case against expected results and error codes, with the destination left unchanged whenever a
 * conversion fails. Further tests cover conversion through by-reference variants, conversion in
 * place, and the errors of copying and clearing an unknown type.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/com/variant.h"

namespace {

TEST(Bstr, CarriesItsByteCountBeforeTheTextAndAZeroAfterIt)
{
    // The embedded zero counts in the length: 3 units of 2 bytes give the 6 in the prefix.
    const char16_t text[] = {u'a', 0, u'b'};
    BSTR bstr = SysAllocStringLen(text, 3);
    ASSERT_NE(bstr, nullptr);
    uint32_t nPrefix = 0;
    // The byte count sits in the 4 bytes just before the pointer.
    std::memcpy(&nPrefix, reinterpret_cast<BYTE*>(bstr) - 4, 4);
    EXPECT_EQ(nPrefix, 6u);
    EXPECT_EQ(SysStringLen(bstr), 3u) << "embedded zeros count";
    EXPECT_EQ(SysStringByteLen(bstr), 6u);
    // A zero follows the last unit even though the length is 3.
    EXPECT_EQ(bstr[3], 0);
    SysFreeString(bstr);

    bstr = SysAllocString(u"caf\u00E9 \U0001F4F7");
    // Counted in UTF-16 units: "caf", the accented letter, the space, and 2 units for the
    // character outside the basic plane make 7.
    EXPECT_EQ(SysStringLen(bstr), 7u);
    SysFreeString(bstr);

    EXPECT_EQ(SysStringLen(nullptr), 0u) << "null is the empty text";
    EXPECT_EQ(SysAllocString(nullptr), nullptr);
    // A null source with a length gives that many zero units.
    bstr = SysAllocStringLen(nullptr, 4);
    EXPECT_EQ(std::u16string_view(bstr, 4), std::u16string_view(u"\0\0\0\0", 4));
    SysFreeString(bstr);
    SysFreeString(nullptr);
    // 0x7FFFFFFF units are 0xFFFFFFFE bytes before the prefix and terminator are added.
    EXPECT_EQ(SysAllocStringLen(u"", 0x7FFFFFFF), nullptr) << "a byte count beyond 32 bits";

    CBstr copy(u"abc");
    BSTR out = nullptr;
    ASSERT_EQ(copy.CopyTo(&out), S_OK);
    // CopyTo hands the caller its own allocation, which the caller frees.
    EXPECT_NE(out, copy.Get());
    EXPECT_EQ(BstrView(out), u"abc");
    SysFreeString(out);
    EXPECT_EQ(copy.CopyTo(nullptr), E_POINTER);
}

// Only the listed types get a value. Others, such as VT_EMPTY, VT_NULL or 77, get just their vt.
CVariant Make(VARTYPE vt, int64_t nValue = 0, const char16_t* psz = nullptr)
{
    CVariant v;
    v.vt = vt;
    switch (vt) {
    case VT_I2:
        v.iVal = static_cast<SHORT>(nValue);
        break;
    case VT_I4:
        v.lVal = static_cast<LONG>(nValue);
        break;
    case VT_UI4:
        v.ulVal = static_cast<ULONG>(nValue);
        break;
    case VT_BOOL:
        v.boolVal = static_cast<VARIANT_BOOL>(nValue);
        break;
    case VT_BSTR:
        v.bstrVal = SysAllocString(psz);
        break;
    default:
        break;
    }
    return v;
}

// make is a captureless lambda turned into a function pointer, so each case builds a fresh source.
// pszExpected selects a text check; when it is null, nExpected is compared as a number.
struct ChangeCase {
    const char* pszName;
    CVariant (*make)();
    VARTYPE vtTo;
    HRESULT hr;
    int64_t nExpected;
    const char16_t* pszExpected;
};

// Types that are not listed give -12345, so a destination of an unexpected type cannot match a
// real expectation.
int64_t NumberOf(const VARIANT& v)
{
    switch (v.vt) {
    case VT_I2:
        return v.iVal;
    case VT_I4:
        return v.lVal;
    case VT_UI4:
        return v.ulVal;
    case VT_BOOL:
        // VARIANT_TRUE is -1, so a true BOOL reads as -1 here.
        return v.boolVal;
    default:
        return -12345;
    }
}

TEST(VariantChangeType, ConvertsAmongTheDispatchTypesOrSaysWhyNot)
{
    // Since BOOL true is -1, it fits I4 but overflows UI4. Text is read with surrounding spaces
    // ignored and BOOL words case-blind, while trailing letters or empty text are a type mismatch.
    const ChangeCase cases[] = {
        {"I4 to UI4", [] { return Make(VT_I4, 255); }, VT_UI4, S_OK, 255, nullptr},
        {"negative I4 to UI4", [] { return Make(VT_I4, -1); }, VT_UI4, DISP_E_OVERFLOW, 0, nullptr},
        {"big UI4 to I4", [] { return Make(VT_UI4, 0x80000000u); }, VT_I4, DISP_E_OVERFLOW, 0, nullptr},
        {"I4 to I2 in range", [] { return Make(VT_I4, -32768); }, VT_I2, S_OK, -32768, nullptr},
        {"I4 to I2 out of range", [] { return Make(VT_I4, 32768); }, VT_I2, DISP_E_OVERFLOW, 0, nullptr},
        {"I4 1 to BOOL", [] { return Make(VT_I4, 1); }, VT_BOOL, S_OK, VARIANT_TRUE, nullptr},
        {"I2 0 to BOOL", [] { return Make(VT_I2, 0); }, VT_BOOL, S_OK, VARIANT_FALSE, nullptr},
        {"BOOL true to I4", [] { return Make(VT_BOOL, VARIANT_TRUE); }, VT_I4, S_OK, -1, nullptr},
        {"BOOL true to UI4", [] { return Make(VT_BOOL, VARIANT_TRUE); }, VT_UI4, DISP_E_OVERFLOW, 0, nullptr},
        {"text to I4", [] { return Make(VT_BSTR, 0, u" -42 "); }, VT_I4, S_OK, -42, nullptr},
        {"text to UI4", [] { return Make(VT_BSTR, 0, u"4294967295"); }, VT_UI4, S_OK, 4294967295LL, nullptr},
        {"huge text to I4", [] { return Make(VT_BSTR, 0, u"99999999999999999999"); }, VT_I4, DISP_E_OVERFLOW, 0,
         nullptr},
        {"word to I4", [] { return Make(VT_BSTR, 0, u"12abc"); }, VT_I4, DISP_E_TYPEMISMATCH, 0, nullptr},
        {"empty text to I4", [] { return Make(VT_BSTR, 0, u""); }, VT_I4, DISP_E_TYPEMISMATCH, 0, nullptr},
        {"True to BOOL", [] { return Make(VT_BSTR, 0, u"tRUE"); }, VT_BOOL, S_OK, VARIANT_TRUE, nullptr},
        {"0 to BOOL", [] { return Make(VT_BSTR, 0, u"0"); }, VT_BOOL, S_OK, VARIANT_FALSE, nullptr},
        {"maybe to BOOL", [] { return Make(VT_BSTR, 0, u"maybe"); }, VT_BOOL, DISP_E_TYPEMISMATCH, 0, nullptr},
        {"I4 to text", [] { return Make(VT_I4, -7); }, VT_BSTR, S_OK, 0, u"-7"},
        {"BOOL to text", [] { return Make(VT_BOOL, VARIANT_TRUE); }, VT_BSTR, S_OK, 0, u"-1"},
        {"empty to I4", [] { return Make(VT_EMPTY); }, VT_I4, S_OK, 0, nullptr},
        {"empty to text", [] { return Make(VT_EMPTY); }, VT_BSTR, S_OK, 0, u""},
        {"null to I4", [] { return Make(VT_NULL); }, VT_I4, DISP_E_TYPEMISMATCH, 0, nullptr},
        {"I4 to an unknown type", [] { return Make(VT_I4, 1); }, 77, DISP_E_BADVARTYPE, 0, nullptr},
    };
    for (const ChangeCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        CVariant source = c.make();
        // The destination starts as text so that failures can be shown to leave it untouched.
        CVariant dest = Make(VT_BSTR, 0, u"left alone on failure");
        const HRESULT hr = VariantChangeType(&dest, &source, 0, c.vtTo);
        EXPECT_EQ(hr, c.hr);
        if (FAILED(c.hr)) {
            ASSERT_EQ(dest.vt, VT_BSTR);
            EXPECT_EQ(BstrView(dest.bstrVal), u"left alone on failure");
            continue;
        }
        ASSERT_EQ(dest.vt, c.vtTo);
        if (c.pszExpected != nullptr)
            EXPECT_EQ(BstrView(dest.bstrVal), c.pszExpected);
        else
            EXPECT_EQ(NumberOf(dest), c.nExpected);
    }
}

TEST(VariantChangeType, ReadsThroughReferencesAndConvertsInPlace)
{
    LONG nValue = 17;
    CVariant byRef;
    // Two levels of reference: outer points to byRef, which points to nValue; the conversion
    // follows both to read 17.
    byRef.vt = VT_BYREF | VT_I4;
    byRef.plVal = &nValue;
    CVariant outer;
    outer.vt = VT_BYREF | VT_VARIANT;
    outer.pvarVal = &byRef;
    CVariant dest;
    ASSERT_EQ(VariantChangeType(&dest, &outer, 0, VT_BSTR), S_OK);
    EXPECT_EQ(BstrView(dest.bstrVal), u"17");

    // Source and destination are the same variant, so the text must be read before it is freed.
    ASSERT_EQ(VariantChangeType(&dest, &dest, 0, VT_UI4), S_OK) << "the text is freed after it was read";
    EXPECT_EQ(dest.vt, VT_UI4);
    EXPECT_EQ(dest.ulVal, 17u);

    CVariant alpha = Make(VT_BOOL, VARIANT_FALSE);
    // VARIANT_ALPHABOOL turns BOOL into a word instead of the "-1" or "0" used without it.
    ASSERT_EQ(VariantChangeType(&alpha, &alpha, VARIANT_ALPHABOOL, VT_BSTR), S_OK);
    EXPECT_EQ(BstrView(alpha.bstrVal), u"False");
}

TEST(Variant, CopyDuplicatesTextAndClearFreesIt)
{
    CVariant source = Make(VT_BSTR, 0, u"text");
    CVariant copy = Make(VT_BSTR, 0, u"replaced");
    ASSERT_EQ(VariantCopy(&copy, &source), S_OK);
    EXPECT_NE(copy.bstrVal, source.bstrVal);
    EXPECT_EQ(BstrView(copy.bstrVal), u"text");
    ASSERT_EQ(VariantClear(&copy), S_OK);
    EXPECT_EQ(copy.vt, VT_EMPTY);

    VARIANT unknown;
    VariantInit(&unknown);
    // VariantInit makes the variant empty before vt is forced to an unknown type.
    unknown.vt = 200;
    EXPECT_EQ(VariantClear(&unknown), DISP_E_BADVARTYPE);
    EXPECT_EQ(VariantCopy(&copy, &unknown), DISP_E_BADVARTYPE);
}

} // namespace
