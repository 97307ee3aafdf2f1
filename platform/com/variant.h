#pragma once
// VARIANT with the types that dispatch and persistence use: empty, null, 16- and 32-bit integers,
// 32-bit unsigned, BOOL and BSTR, each also by reference, and a reference to another VARIANT.

#include "platform/com/bstr.h"

using VARTYPE = uint16_t;

enum : VARTYPE {
    VT_EMPTY = 0,
    VT_NULL = 1,
    VT_I2 = 2,
    VT_I4 = 3,
    VT_BSTR = 8,
    VT_ERROR = 10,
    VT_BOOL = 11,
    VT_VARIANT = 12,
    VT_UI4 = 19,
    VT_BYREF = 0x4000,
};

struct VARIANT {
    VARTYPE vt;
    WORD wReserved1;
    WORD wReserved2;
    WORD wReserved3;
    union {
        SHORT iVal;
        LONG lVal;
        ULONG ulVal;
        VARIANT_BOOL boolVal;
        SCODE scode;
        BSTR bstrVal;
        SHORT* piVal;
        LONG* plVal;
        ULONG* pulVal;
        VARIANT_BOOL* pboolVal;
        BSTR* pbstrVal;
        VARIANT* pvarVal;
    };
};
using VARIANTARG = VARIANT;

// VariantChangeType flags.
inline constexpr USHORT VARIANT_NOVALUEPROP = 0x01;
inline constexpr USHORT VARIANT_ALPHABOOL = 0x02;

void VariantInit(VARIANTARG* pvarg);
// Frees what the VARIANT owns (its BSTR) and leaves it VT_EMPTY. DISP_E_BADVARTYPE for a type
// outside the set above (the VARIANT is then left as it was).
HRESULT VariantClear(VARIANTARG* pvarg);
// Clears the destination, then copies; a BSTR is duplicated (E_OUTOFMEMORY when it cannot be).
HRESULT VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc);
// Converts among VT_EMPTY (as source), VT_I2, VT_I4, VT_UI4, VT_BOOL and VT_BSTR, reading through
// VT_BYREF. Numbers keep their value or fail with DISP_E_OVERFLOW; BOOL is -1 or 0 as a number and
// any non-zero number is VARIANT_TRUE; text is read as a decimal integer (surrounding blanks
// allowed) or, for BOOL, also as "True"/"False" in any case, else DISP_E_TYPEMISMATCH; BOOL becomes
// the text "-1"/"0", or "True"/"False" with VARIANT_ALPHABOOL. VT_NULL and other types:
// DISP_E_TYPEMISMATCH (DISP_E_BADVARTYPE for a type outside the set above). The destination
// (which may be the source) is written only on success.
HRESULT VariantChangeType(VARIANTARG* pvargDest, const VARIANTARG* pvarSrc, USHORT wFlags, VARTYPE vt);

// A VARIANT that clears itself.
class CVariant : public VARIANT {
public:
    CVariant() { VariantInit(this); }
    ~CVariant() { VariantClear(this); }
    CVariant(const CVariant&) = delete;
    CVariant& operator=(const CVariant&) = delete;
    CVariant(CVariant&& other) noexcept : VARIANT(other) { VariantInit(&other); }
    CVariant& operator=(CVariant&& other) noexcept
    {
        if (this != &other) {
            VariantClear(this);
            static_cast<VARIANT&>(*this) = other;
            VariantInit(&other);
        }
        return *this;
    }
};
