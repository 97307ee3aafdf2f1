#pragma once
// IDispatch over one static table of a dual interface: every row names one property get, property
// put or method with its id, name and value type, and calls the interface's own operation through
// the virtual table. The generic lookup and argument handling live here. The interface's type
// information describes the same members (with their help texts and parameter names);
// CheckDispatchTable tells whether the two agree.

#include <span>
#include <type_traits>

#include "platform/com/dispatch.h"

enum class DispatchKind : uint8_t { PropertyGet, PropertyPut, Method };

struct DispatchMember {
    DISPID dispid;
    const OLECHAR* pszName;
    DispatchKind kind;
    // The value's type: the put's argument, the get's or method's result.
    VARTYPE vt;
    // Put: pValue holds the argument, already of type vt. Get and method: pValue receives the result.
    HRESULT (*pfnInvoke)(IDispatch* pThis, VARIANT* pValue);
};

// Names are compared without regard to ASCII case. The first name is the member; further names
// (parameter names) are not known: DISP_E_UNKNOWNNAME with DISPID_UNKNOWN for each. An unknown
// member gives DISP_E_UNKNOWNNAME with DISPID_UNKNOWN for every name. riid must be IID_NULL.
HRESULT DispatchGetIDsOfNames(std::span<const DispatchMember> table, REFIID riid, LPOLESTR* rgszNames, UINT cNames,
                              DISPID* rgDispId);

// Gets and methods take DISPATCH_PROPERTYGET or DISPATCH_METHOD (either bit matches both kinds),
// no arguments and no named arguments; the result is written into pVarResult (when given) over
// what it held. A put takes DISPATCH_PROPERTYPUT, one argument and the one named argument
// DISPID_PROPERTYPUT; the argument is converted to the row's type first (DISP_E_TYPEMISMATCH or
// DISP_E_OVERFLOW with *puArgErr = 0 when it cannot be). Errors: DISP_E_UNKNOWNINTERFACE (riid not
// IID_NULL), DISP_E_MEMBERNOTFOUND (no row for the id and kind), DISP_E_PARAMNOTFOUND (a put
// without DISPID_PROPERTYPUT), DISP_E_NONAMEDARGS, DISP_E_BADPARAMCOUNT, E_INVALIDARG (no
// parameters, or flags without a kind). Otherwise the operation's own result comes back.
HRESULT DispatchInvoke(std::span<const DispatchMember> table, IDispatch* pThis, DISPID dispIdMember, REFIID riid,
                       WORD wFlags, DISPPARAMS* pDispParams, VARIANT* pVarResult, UINT* puArgErr);

// S_OK when pTypeInfo (the dispatch view of the interface) describes exactly the table's members:
// each of its functions is one row of the same DISPID, kind and name, a put with one parameter and
// a get or method with none, of the row's type (an alias read as its base type).
// TYPE_E_TYPEMISMATCH when they differ; the type information's errors.
HRESULT CheckDispatchTable(ITypeInfo* pTypeInfo, std::span<const DispatchMember> table);

namespace dispatch_detail {

template <class>
struct MemberTraits;
template <class I, class A>
struct MemberTraits<HRESULT (I::*)(A)> {
    using Interface = I;
    using Argument = A;
};

template <VARTYPE vt>
auto& FieldOf(VARIANT& v)
{
    if constexpr (vt == VT_I2)
        return v.iVal;
    else if constexpr (vt == VT_I4)
        return v.lVal;
    else if constexpr (vt == VT_UI4)
        return v.ulVal;
    else if constexpr (vt == VT_BOOL)
        return v.boolVal;
    else {
        static_assert(vt == VT_BSTR, "type not carried by the dispatch table");
        return v.bstrVal;
    }
}

} // namespace dispatch_detail

// Row functions for a property get or method of the form HRESULT (I::*)(T* pResult).
template <VARTYPE vt, auto Getter>
HRESULT InvokeGetter(IDispatch* pThis, VARIANT* pValue)
{
    using Traits = dispatch_detail::MemberTraits<decltype(Getter)>;
    using Value = std::remove_pointer_t<typename Traits::Argument>;
    static_assert(std::is_same_v<std::remove_reference_t<decltype(dispatch_detail::FieldOf<vt>(*pValue))>, Value>);
    Value value{};
    const HRESULT hr = (static_cast<typename Traits::Interface*>(pThis)->*Getter)(&value);
    if (SUCCEEDED(hr)) {
        pValue->vt = vt;
        dispatch_detail::FieldOf<vt>(*pValue) = value;
    }
    return hr;
}

// Row functions for a property put of the form HRESULT (I::*)(T value).
template <VARTYPE vt, auto Putter>
HRESULT InvokePutter(IDispatch* pThis, VARIANT* pValue)
{
    using Traits = dispatch_detail::MemberTraits<decltype(Putter)>;
    static_assert(std::is_same_v<std::remove_reference_t<decltype(dispatch_detail::FieldOf<vt>(*pValue))>,
                                 typename Traits::Argument>);
    return (static_cast<typename Traits::Interface*>(pThis)->*Putter)(dispatch_detail::FieldOf<vt>(*pValue));
}
