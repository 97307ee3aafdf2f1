/*
 * Converts, copies and clears VARIANTs of a small fixed set of types. VariantChangeType reads the
 * source through Resolve into a Resolved value, which follows by-reference types. Convert then
 * dispatches on the target type to the helpers for numbers, BOOL and text, writing into a local
 * VARIANT. The destination is cleared and overwritten only after the whole conversion has
 * succeeded. Text is read by ParseInteger, and every numeric target goes through one int64_t
 * value, then NarrowNumber checks it against the target's range.
 */
#include "platform/com/variant.h"

#include <cstring>
#include <limits>
#include <optional>
#include <string>

namespace {

// VT_VARIANT is missing here, so a VARIANT can hold another VARIANT only by reference.
bool IsKnownBaseType(VARTYPE vt)
{
    switch (vt) {
    case VT_EMPTY:
    case VT_NULL:
    case VT_I2:
    case VT_I4:
    case VT_UI4:
    case VT_BOOL:
    case VT_BSTR:
    case VT_ERROR:
        return true;
    default:
        return false;
    }
}

bool IsKnownType(VARTYPE vt)
{
    // By reference, VT_EMPTY, VT_NULL and VT_ERROR are rejected and VT_VARIANT is accepted, which
    // is the reverse of the by-value set.
    if (vt & VT_BYREF) {
        const VARTYPE base = static_cast<VARTYPE>(vt & ~VT_BYREF);
        return base == VT_I2 || base == VT_I4 || base == VT_UI4 || base == VT_BOOL || base == VT_BSTR ||
               base == VT_VARIANT;
    }
    return IsKnownBaseType(vt);
}

// A VARIANT by value: references resolved (one level of VT_VARIANT reference).
struct Resolved {
    VARTYPE vt = VT_EMPTY;
    int64_t nNumber = 0;
    BSTR bstr = nullptr;
};

// Follows at most one VT_VARIANT reference. A reference to another VARIANT reference is a type
// mismatch, so the walk cannot loop.
HRESULT Resolve(const VARIANT& v, Resolved& out)
{
    const VARIANT* pv = &v;
    if (pv->vt == (VT_BYREF | VT_VARIANT)) {
        if (pv->pvarVal == nullptr)
            return E_INVALIDARG;
        pv = pv->pvarVal;
        if (pv->vt == (VT_BYREF | VT_VARIANT))
            return DISP_E_TYPEMISMATCH;
    }
    if (!IsKnownType(pv->vt))
        return DISP_E_BADVARTYPE;
    const bool bByRef = (pv->vt & VT_BYREF) != 0;
    out.vt = static_cast<VARTYPE>(pv->vt & ~VT_BYREF);
    // The pointer members share the union's storage, so testing piVal checks whichever pointer the
    // by-reference type uses.
    if (bByRef && pv->piVal == nullptr)
        return E_INVALIDARG;
    switch (out.vt) {
    case VT_I2:
        out.nNumber = bByRef ? *pv->piVal : pv->iVal;
        break;
    case VT_I4:
        out.nNumber = bByRef ? *pv->plVal : pv->lVal;
        break;
    case VT_UI4:
        out.nNumber = bByRef ? *pv->pulVal : pv->ulVal;
        break;
    case VT_BOOL:
        // Any non-zero VARIANT_BOOL becomes -1, so later steps treat true as the number -1.
        out.nNumber = (bByRef ? *pv->pboolVal : pv->boolVal) != 0 ? -1 : 0;
        break;
    case VT_BSTR:
        // The BSTR is borrowed, not duplicated, so it lives only as long as the source VARIANT.
        out.bstr = bByRef ? *pv->pbstrVal : pv->bstrVal;
        break;
    // VT_EMPTY, VT_NULL and VT_ERROR keep nNumber 0 and bstr null.
    default:
        break;
    }
    return S_OK;
}

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// Only text is lowered, so word must already be lowercase. For example, "TRUE" matches "true".
bool EqualsIgnoringAsciiCase(std::u16string_view text, std::u16string_view word)
{
    if (text.size() != word.size())
        return false;
    for (size_t i = 0; i < text.size(); ++i) {
        char16_t c = text[i];
        if (c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
        if (c != word[i])
            return false;
    }
    return true;
}

// A decimal integer with an optional sign and blanks around it; far too large values are
// reported as out of range.
std::optional<int64_t> ParseInteger(std::u16string_view text, bool& bOverflow)
{
    bOverflow = false;
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    bool bNegative = false;
    if (i < text.size() && (text[i] == u'+' || text[i] == u'-'))
        bNegative = text[i++] == u'-';
    const size_t nDigitsStart = i;
    int64_t nValue = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        // Past 2^40 further digits are still scanned but not added, which keeps int64_t from
        // overflowing while the syntax is still checked. 2^40 is above every target's range, so
        // NarrowNumber still rejects any value kept below this limit that is too large.
        if (nValue > (int64_t{1} << 40))
            bOverflow = true;
        else
            nValue = nValue * 10 + (text[i] - u'0');
    }
    // Text with no digits, such as "" or " - ", is rejected.
    if (i == nDigitsStart)
        return std::nullopt;
    while (i < text.size() && IsBlank(text[i]))
        ++i;
    if (i != text.size())
        return std::nullopt;
    return bNegative ? -nValue : nValue;
}

HRESULT ToNumber(const Resolved& src, int64_t& nValue)
{
    switch (src.vt) {
    case VT_EMPTY:
        nValue = 0;
        return S_OK;
    case VT_I2:
    case VT_I4:
    case VT_UI4:
    case VT_BOOL:
        nValue = src.nNumber;
        return S_OK;
    case VT_BSTR: {
        bool bOverflow = false;
        const auto parsed = ParseInteger(BstrView(src.bstr), bOverflow);
        if (!parsed)
            return DISP_E_TYPEMISMATCH;
        // Syntax is checked before size, so "99999999999999x" is a type mismatch, not an overflow.
        if (bOverflow)
            return DISP_E_OVERFLOW;
        nValue = *parsed;
        return S_OK;
    }
    default:
        return DISP_E_TYPEMISMATCH;
    }
}

// The words "true"/"false" are tried first, and any other text is parsed as a number, so " 0 " is
// false.
HRESULT ToBool(const Resolved& src, VARIANT_BOOL& bValue)
{
    if (src.vt == VT_BSTR) {
        const std::u16string_view text = BstrView(src.bstr);
        if (EqualsIgnoringAsciiCase(text, u"true")) {
            bValue = VARIANT_TRUE;
            return S_OK;
        }
        if (EqualsIgnoringAsciiCase(text, u"false")) {
            bValue = VARIANT_FALSE;
            return S_OK;
        }
    }
    int64_t nValue = 0;
    const HRESULT hr = ToNumber(src, nValue);
    // Text too large to hold is certainly non-zero, so it is read as true instead of failing.
    if (hr == DISP_E_OVERFLOW) {
        bValue = VARIANT_TRUE;
        return S_OK;
    }
    if (FAILED(hr))
        return hr;
    bValue = nValue != 0 ? VARIANT_TRUE : VARIANT_FALSE;
    return S_OK;
}

HRESULT ToText(const Resolved& src, USHORT wFlags, BSTR& bstr)
{
    std::u16string text;
    switch (src.vt) {
    // VT_EMPTY falls through to allocate an empty BSTR.
    case VT_EMPTY:
        break;
    case VT_BSTR:
        // The length is passed explicitly, so embedded null characters survive the copy.
        bstr = SysAllocStringLen(src.bstr, SysStringLen(src.bstr));
        return bstr != nullptr ? S_OK : E_OUTOFMEMORY;
    case VT_BOOL:
        if (wFlags & VARIANT_ALPHABOOL)
            text = src.nNumber != 0 ? u"True" : u"False";
        else
            text = src.nNumber != 0 ? u"-1" : u"0";
        break;
    case VT_I2:
    case VT_I4:
    case VT_UI4: {
        // to_string yields ASCII digits and '-', which are widened one char at a time.
        const std::string digits = std::to_string(src.nNumber);
        text.assign(digits.begin(), digits.end());
        break;
    }
    default:
        return DISP_E_TYPEMISMATCH;
    }
    bstr = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return bstr != nullptr ? S_OK : E_OUTOFMEMORY;
}

template <class T>
HRESULT NarrowNumber(const Resolved& src, T& value)
{
    int64_t nValue = 0;
    const HRESULT hr = ToNumber(src, nValue);
    if (FAILED(hr))
        return hr;
    // For example, VT_I4 70000 to VT_I2 exceeds 32767, and -1 to VT_UI4 is below 0. Both give
    // DISP_E_OVERFLOW.
    if (nValue < std::numeric_limits<T>::min() || nValue > std::numeric_limits<T>::max())
        return DISP_E_OVERFLOW;
    value = static_cast<T>(nValue);
    return S_OK;
}

// Sets out.vt only on success, so on failure out stays VT_EMPTY from its VariantInit.
HRESULT Convert(const Resolved& src, USHORT wFlags, VARTYPE vt, VARIANT& out)
{
    if (src.vt == VT_NULL || src.vt == VT_ERROR)
        return DISP_E_TYPEMISMATCH;
    HRESULT hr = DISP_E_TYPEMISMATCH;
    switch (vt) {
    case VT_I2:
        hr = NarrowNumber(src, out.iVal);
        break;
    case VT_I4:
        hr = NarrowNumber(src, out.lVal);
        break;
    case VT_UI4:
        hr = NarrowNumber(src, out.ulVal);
        break;
    case VT_BOOL:
        hr = ToBool(src, out.boolVal);
        break;
    case VT_BSTR:
        hr = ToText(src, wFlags, out.bstrVal);
        break;
    default:
        // Known types that are not conversion targets (VT_NULL, VT_ERROR, by-reference) give a
        // mismatch. Anything else gives a bad type.
        return IsKnownType(vt) ? DISP_E_TYPEMISMATCH : DISP_E_BADVARTYPE;
    }
    if (SUCCEEDED(hr))
        out.vt = vt;
    return hr;
}

} // namespace

void VariantInit(VARIANTARG* pvarg)
{
    // Zeroes the reserved words and the whole union as well, not just the tag.
    std::memset(pvarg, 0, sizeof(*pvarg));
    pvarg->vt = VT_EMPTY;
}

HRESULT VariantClear(VARIANTARG* pvarg)
{
    if (pvarg == nullptr)
        return E_INVALIDARG;
    if (!IsKnownType(pvarg->vt))
        return DISP_E_BADVARTYPE;
    // Only a by-value BSTR is freed, because by-reference pointers are not owned.
    if (pvarg->vt == VT_BSTR)
        SysFreeString(pvarg->bstrVal);
    VariantInit(pvarg);
    return S_OK;
}

HRESULT VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc)
{
    if (pvargDest == nullptr || pvargSrc == nullptr)
        return E_INVALIDARG;
    if (pvargDest == pvargSrc)
        return S_OK;
    if (!IsKnownType(pvargSrc->vt))
        return DISP_E_BADVARTYPE;
    // A shallow copy, so by-reference pointers point at the same storage as the source.
    VARIANT copy = *pvargSrc;
    if (copy.vt == VT_BSTR && copy.bstrVal != nullptr) {
        copy.bstrVal = SysAllocStringLen(pvargSrc->bstrVal, SysStringLen(pvargSrc->bstrVal));
        if (copy.bstrVal == nullptr)
            return E_OUTOFMEMORY;
    }
    // The BSTR is duplicated before the destination is cleared, so running out of memory leaves
    // the destination untouched.
    const HRESULT hr = VariantClear(pvargDest);
    if (FAILED(hr)) {
        if (copy.vt == VT_BSTR)
            SysFreeString(copy.bstrVal);
        return hr;
    }
    *pvargDest = copy;
    return S_OK;
}

HRESULT VariantChangeType(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, USHORT wFlags, VARTYPE vt)
{
    if (pvargDest == nullptr || pvarSrc == nullptr)
        return E_INVALIDARG;
    // The same type is copied as is, by-reference pointers included, without resolving.
    if (pvarSrc->vt == vt)
        return VariantCopy(pvargDest, pvarSrc);
    Resolved src;
    HRESULT hr = Resolve(*pvarSrc, src);
    if (FAILED(hr))
        return hr;
    // A local receives the result, so a destination that is also the source is cleared only after
    // the borrowed BSTR has been copied out.
    VARIANT converted;
    VariantInit(&converted);
    hr = Convert(src, wFlags, vt, converted);
    if (FAILED(hr))
        return hr;
    hr = VariantClear(pvargDest);
    if (FAILED(hr)) {
        // Frees the converted BSTR when the destination holds a type that cannot be cleared.
        VariantClear(&converted);
        return hr;
    }
    *pvargDest = converted;
    return S_OK;
}
