#include "platform/com/dispatch_table.h"

namespace {

char16_t FoldAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c; }

bool SameName(const OLECHAR* pszA, const OLECHAR* pszB)
{
    for (; *pszA != 0 && *pszB != 0; ++pszA, ++pszB)
        if (FoldAscii(*pszA) != FoldAscii(*pszB))
            return false;
    return *pszA == *pszB;
}

bool AcceptsKind(WORD wFlags, DispatchKind kind)
{
    if (kind == DispatchKind::PropertyPut)
        return (wFlags & DISPATCH_PROPERTYPUT) != 0;
    return (wFlags & (DISPATCH_PROPERTYGET | DISPATCH_METHOD)) != 0;
}

const DispatchMember* FindMember(std::span<const DispatchMember> table, DISPID dispid, bool bPut)
{
    for (const DispatchMember& member : table)
        if (member.dispid == dispid && (member.kind == DispatchKind::PropertyPut) == bPut)
            return &member;
    return nullptr;
}

HRESULT InvokePut(const DispatchMember& member, IDispatch* pThis, const DISPPARAMS& params, UINT* puArgErr)
{
    if (params.cNamedArgs != 1 || params.rgdispidNamedArgs == nullptr ||
        params.rgdispidNamedArgs[0] != DISPID_PROPERTYPUT)
        return DISP_E_PARAMNOTFOUND;
    if (params.cArgs != 1)
        return DISP_E_BADPARAMCOUNT;
    if (params.rgvarg == nullptr)
        return E_INVALIDARG;
    CVariant argument;
    const HRESULT hr = VariantChangeType(&argument, &params.rgvarg[0], 0, member.vt);
    if (FAILED(hr)) {
        if (puArgErr != nullptr)
            *puArgErr = 0;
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

} // namespace

HRESULT DispatchGetIDsOfNames(std::span<const DispatchMember> table, REFIID riid, LPOLESTR* rgszNames, UINT cNames,
                              DISPID* rgDispId)
{
    if (riid != IID_NULL)
        return DISP_E_UNKNOWNINTERFACE;
    if (rgszNames == nullptr || rgDispId == nullptr || cNames == 0)
        return E_INVALIDARG;
    for (UINT i = 0; i < cNames; ++i)
        rgDispId[i] = DISPID_UNKNOWN;
    if (rgszNames[0] == nullptr)
        return DISP_E_UNKNOWNNAME;
    for (const DispatchMember& member : table) {
        if (SameName(member.pszName, rgszNames[0])) {
            rgDispId[0] = member.dispid;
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
