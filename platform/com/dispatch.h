/*
 * Declares IDispatch together with what its callers pass: the invocation flag bits, the reserved
 * and stock member ids, the DISPPARAMS argument block and the EXCEPINFO error record. kIIDOf is
 * specialised so that templates keyed on the interface type can find IDispatch's id.
 */
#pragma once
// IDispatch: late-bound calls by member id, with the argument records and flags.

#include "platform/com/unknown.h"
#include "platform/com/variant.h"

struct ITypeInfo;

inline constexpr IID IID_IDispatch = MakeOleIID(0x00020400);

// Each flag is a separate bit, so a caller may combine them, for example DISPATCH_METHOD |
// DISPATCH_PROPERTYGET for a member that may be either.
inline constexpr WORD DISPATCH_METHOD = 0x1;
inline constexpr WORD DISPATCH_PROPERTYGET = 0x2;
inline constexpr WORD DISPATCH_PROPERTYPUT = 0x4;
inline constexpr WORD DISPATCH_PROPERTYPUTREF = 0x8;

inline constexpr DISPID DISPID_UNKNOWN = -1;
inline constexpr DISPID DISPID_VALUE = 0;
// The named-argument id that marks the value being assigned in a property put.
inline constexpr DISPID DISPID_PROPERTYPUT = -3;

// Stock property ids.
inline constexpr DISPID DISPID_BACKCOLOR = -501;
inline constexpr DISPID DISPID_ENABLED = -514;
inline constexpr DISPID DISPID_HWND = -515;
inline constexpr DISPID DISPID_CAPTION = -518;

// Arguments are stored last first: rgvarg[cArgs - 1] is the first argument.
struct DISPPARAMS {
    VARIANTARG* rgvarg;
    // For i below cNamedArgs, rgdispidNamedArgs[i] names the argument in rgvarg[i].
    DISPID* rgdispidNamedArgs;
    UINT cArgs;
    UINT cNamedArgs;
};

struct EXCEPINFO {
    WORD wCode;
    WORD wReserved;
    BSTR bstrSource;
    BSTR bstrDescription;
    BSTR bstrHelpFile;
    DWORD dwHelpContext;
    void* pvReserved;
    // When set, the callee fills the other fields later through this function rather than at once.
    HRESULT (*pfnDeferredFillIn)(EXCEPINFO*);
    SCODE scode;
};

struct IDispatch : IUnknown {
    virtual HRESULT GetTypeInfoCount(UINT* pctinfo) = 0;
    virtual HRESULT GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) = 0;
    virtual HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid, DISPID* rgDispId) = 0;
    virtual HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                           VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) = 0;
};
template <>
inline constexpr IID kIIDOf<IDispatch> = IID_IDispatch;
