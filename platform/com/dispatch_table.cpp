/*
 * Implements IDispatch from a static table of members. DispatchGetIDsOfNames finds a member's
 * DISPID by an ASCII case-insensitive name match. DispatchInvoke finds the row by DISPID and
 * whether the call is a put, checks the arguments, and calls the row's pfnInvoke with either a
 * converted argument or an empty result VARIANT. CheckDispatchTable walks the type information's
 * functions, requires their count to equal the row count, and matches each function to a row by
 * DISPID, kind, parameter count, exact name and value type.
 */
#include "platform/com/dispatch_table.h"

#include "platform/com/type_info.h"

namespace {

// Only A to Z are lowered. Every other character, including non-ASCII letters, compares exactly.
char16_t FoldAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c; }

bool SameName(const OLECHAR* pszA, const OLECHAR* pszB)
{
    for (; *pszA != 0 && *pszB != 0; ++pszA, ++pszB)
        if (FoldAscii(*pszA) != FoldAscii(*pszB))
            return false;
    // Equal only when both names end together, so "Caption" against "Captions" fails on 0 versus
    // 's'.
    return *pszA == *pszB;
}

// A put row needs the PROPERTYPUT bit, so PROPERTYPUTREF alone never matches it. Get and method
// rows accept either the GET or the METHOD bit, so a get may be called as a method.
bool AcceptsKind(WORD wFlags, DispatchKind kind)
{
    if (kind == DispatchKind::PropertyPut)
        return (wFlags & DISPATCH_PROPERTYPUT) != 0;
    return (wFlags & (DISPATCH_PROPERTYGET | DISPATCH_METHOD)) != 0;
}

// The first row with the DISPID and the same put-ness wins. For a non-put call, get and method
// rows both qualify.
const DispatchMember* FindMember(std::span<const DispatchMember> table, DISPID dispid, bool bPut)
{
    for (const DispatchMember& member : table)
        if (member.dispid == dispid && (member.kind == DispatchKind::PropertyPut) == bPut)
            return &member;
    return nullptr;
}

HRESULT InvokePut(const DispatchMember& member, IDispatch* pThis, const DISPPARAMS& params, UINT* puArgErr)
{
    // The named-argument check comes first, so a put lacking DISPID_PROPERTYPUT gets
    // DISP_E_PARAMNOTFOUND even when its argument count is also wrong.
    if (params.cNamedArgs != 1 || params.rgdispidNamedArgs == nullptr ||
        params.rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
        return DISP_E_PARAMNOTFOUND;
    if (params.cArgs != 1)
        return DISP_E_BADPARAMCOUNT;
    if (params.rgvarg == nullptr)
        return E_INVALIDARG;
    CVariant argument;
    // Converts into a fresh variant, leaving the caller's argument unchanged.
    const HRESULT hr = VariantChangeType(&argument, &params.rgvarg[0], 0, member.vt);
    if (FAILED(hr)) {
        if (puArgErr != nullptr)
            *puArgErr = 0;
        // Every conversion failure except overflow is reported as a type mismatch. The argument
        // index is 0 because a put has only one argument.
        return (hr == DISP_E_OVERFLOW) ? hr : DISP_E_TYPEMISMATCH;
    }
    return member.pfnInvoke(pThis, &argument);
}

HRESULT InvokeGet(const DispatchMember& member, IDispatch* pThis, const DISPPARAMS& params, VARIANT* pVarResult)
{
    if (params.cNamedArgs != 0)
        return DISP_E_NONAMEDARGS;
    if (params.cArgs != 0)
        return DISP_E_BADPARAMCOUNT;
    CVariant result;
    const HRESULT hr = member.pfnInvoke(pThis, &result);
    if (SUCCEEDED(hr) && pVarResult != nullptr) {
        *static_cast<VARIANT*>(pVarResult) = result;
        VariantInit(&result);
    }
    return hr;
}

DispatchKind KindOf(INVOKEKIND invkind)
{
    // Any invoke kind besides property get and property put, INVOKE_PROPERTYPUTREF included,
    // counts as a method.
    return invkind == INVOKE_PROPERTYGET   ? DispatchKind::PropertyGet
           : invkind == INVOKE_PROPERTYPUT ? DispatchKind::PropertyPut
                                           : DispatchKind::Method;
}

// The VARTYPE a type description stands for, an alias read as the type it names.
HRESULT ValueTypeOf(ITypeInfo* pTypeInfo, const TYPEDESC& desc, VARTYPE& vt)
{
    // Set before the check so that a type that is not user-defined returns at once with its own
    // vt.
    vt = desc.vt;
    if (desc.vt != VT_USERDEFINED)
        return S_OK;
    ComPtr<ITypeInfo> pAlias;
    HRESULT hr = pTypeInfo->GetRefTypeInfo(desc.hreftype, pAlias.ReleaseAndGetAddressOf());
    TYPEATTR* pAttr = nullptr;
    if (SUCCEEDED(hr))
        hr = pAlias->GetTypeAttr(&pAttr);
    if (FAILED(hr))
        return hr;
    // An alias yields its target's vt, one level only. Any other user-defined kind stays
    // VT_USERDEFINED.
    vt = pAttr->typekind == TKIND_ALIAS ? pAttr->tdescAlias.vt : VARTYPE{VT_USERDEFINED};
    pAlias->ReleaseTypeAttr(pAttr);
    return S_OK;
}

// S_OK when the function is one row of the table, S_FALSE when it is none.
HRESULT MatchFunction(ITypeInfo* pTypeInfo, const FUNCDESC& desc, std::span<const DispatchMember> table)
{
    const DispatchKind kind = KindOf(desc.invkind);
    const DispatchMember* pMember = nullptr;
    // Unlike FindMember, the last matching row is kept when several match.
    for (const DispatchMember& member : table)
        if (member.dispid == desc.memid && member.kind == kind)
            pMember = &member;
    // A put must have exactly one parameter and a get or method none. For example, a method taking
    // an argument matches no row.
    const SHORT cParams = kind == DispatchKind::PropertyPut ? 1 : 0;
    if (pMember == nullptr || desc.cParams != cParams)
        return S_FALSE;
    CBstr name;
    VARTYPE vt = VT_EMPTY;
    HRESULT hr = pTypeInfo->GetDocumentation(desc.memid, name.ReleaseAndGetAddressOf(), nullptr, nullptr, nullptr);
    if (SUCCEEDED(hr))
        hr = ValueTypeOf(pTypeInfo, cParams == 1 ? desc.lprgelemdescParam[0].tdesc : desc.elemdescFunc.tdesc, vt);
    if (FAILED(hr))
        return hr;
    // Names are compared exactly here, case included, unlike the case-folded lookup in
    // DispatchGetIDsOfNames.
    return name.View() == std::u16string_view(pMember->pszName) && vt == pMember->vt ? S_OK : S_FALSE;
}

} // namespace

HRESULT CheckDispatchTable(ITypeInfo* pTypeInfo, std::span<const DispatchMember> table)
{
    if (pTypeInfo == nullptr)
        return E_INVALIDARG;
    TYPEATTR* pAttr = nullptr;
    HRESULT hr = pTypeInfo->GetTypeAttr(&pAttr);
    if (FAILED(hr))
        return hr;
    // The count is copied before the attribute block is released, so nothing reads the block
    // afterwards.
    const UINT cFuncs = pAttr->cFuncs;
    pTypeInfo->ReleaseTypeAttr(pAttr);
    // Every function is a row, and DISPID and kind name one function: as many rows as functions.
    if (cFuncs != table.size())
        return TYPE_E_TYPEMISMATCH;
    for (UINT i = 0; i < cFuncs; ++i) {
        FUNCDESC* pDesc = nullptr;
        hr = pTypeInfo->GetFuncDesc(i, &pDesc);
        if (FAILED(hr))
            return hr;
        hr = MatchFunction(pTypeInfo, *pDesc, table);
        pTypeInfo->ReleaseFuncDesc(pDesc);
        // S_FALSE, meaning no matching row, becomes TYPE_E_TYPEMISMATCH, while the type
        // information's own failures pass through.
        if (hr != S_OK)
            return FAILED(hr) ? hr : TYPE_E_TYPEMISMATCH;
    }
    return S_OK;
}

HRESULT DispatchGetIDsOfNames(std::span<const DispatchMember> table, REFIID riid, LPOLESTR* rgszNames, UINT cNames,
                              DISPID* rgDispId)
{
    if (riid != IID_NULL)
        return DISP_E_UNKNOWNINTERFACE;
    if (rgszNames == nullptr || rgDispId == nullptr || cNames == 0)
        return E_INVALIDARG;
    // Every slot is preset, so each failure path leaves DISPID_UNKNOWN wherever no id was found.
    for (UINT i = 0; i < cNames; ++i)
        rgDispId[i] = DISPID_UNKNOWN;
    if (rgszNames[0] == nullptr)
        return DISP_E_UNKNOWNNAME;
    for (const DispatchMember& member : table) {
        if (SameName(member.pszName, rgszNames[0])) {
            rgDispId[0] = member.dispid;
            // A known member named with parameter names still gets its id in rgDispId[0], but the
            // call reports DISP_E_UNKNOWNNAME.
            return cNames == 1 ? S_OK : DISP_E_UNKNOWNNAME;
        }
    }
    return DISP_E_UNKNOWNNAME;
}

HRESULT DispatchInvoke(std::span<const DispatchMember> table, IDispatch* pThis, DISPID dispIdMember, REFIID riid,
                       WORD wFlags, DISPPARAMS* pDispParams, VARIANT* pVarResult, UINT* puArgErr)
{
    if (riid != IID_NULL)
        return DISP_E_UNKNOWNINTERFACE;
    if (pDispParams == nullptr)
        return E_INVALIDARG;
    // PROPERTYPUTREF selects put rows, but AcceptsKind then requires the PROPERTYPUT bit. So
    // wFlags of PUTREF alone finds the put row and still returns DISP_E_MEMBERNOTFOUND.
    const bool bPut = (wFlags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
    if (!bPut && (wFlags & (DISPATCH_PROPERTYGET | DISPATCH_METHOD)) == 0)
        return E_INVALIDARG;
    const DispatchMember* pMember = FindMember(table, dispIdMember, bPut);
    if (pMember == nullptr || !AcceptsKind(wFlags, pMember->kind))
        return DISP_E_MEMBERNOTFOUND;
    if (bPut)
        return InvokePut(*pMember, pThis, *pDispParams, puArgErr);
    return InvokeGet(*pMember, pThis, *pDispParams, pVarResult);
}
