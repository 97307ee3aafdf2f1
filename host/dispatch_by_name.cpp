/*
 * Calls a control's properties and methods by name through IDispatch, and lists and formats them.
 * Each call first resolves the name to a DISPID with GetIDsOfNames in the user's default locale,
 * then calls Invoke with IID_NULL. ReadMemberNames walks the function table of the first type
 * information, and FormatNameValue renders one value as a text line.
 */
#include "host/dispatch_by_name.h"

#include <algorithm>
#include <vector>

#include "host/host_text.h"
#include "platform/com/type_info.h"
#include "platform/win32/text_conversion.h"
#include "platform/win32/thread_locale.h"

namespace {

HRESULT IdOfName(IDispatch* pDispatch, std::u16string_view name, DISPID& dispid)
{
    if (pDispatch == nullptr)
        return E_POINTER;
    // Copied because GetIDsOfNames takes a writable array of zero-terminated names, which a
    // string_view does not provide.
    std::u16string text(name);
    LPOLESTR names[] = {text.data()};
    return pDispatch->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &dispid);
}

} // namespace

HRESULT PutByName(IDispatch* pDispatch, std::u16string_view name, const VARIANT& value)
{
    DISPID dispid = DISPID_UNKNOWN;
    HRESULT hr = IdOfName(pDispatch, name, dispid);
    if (FAILED(hr))
        return hr;
    // A bitwise copy that is not cleared here, so value keeps ownership of any string or interface
    // it holds.
    VARIANT argument = value;
    DISPID named = DISPID_PROPERTYPUT;
    // One argument, named DISPID_PROPERTYPUT, as Invoke requires for a property put.
    DISPPARAMS params{&argument, &named, 1, 1};
    UINT uArgErr = 0;
    return pDispatch->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr,
                             &uArgErr);
}

HRESULT GetByName(IDispatch* pDispatch, std::u16string_view name, CVariant& result)
{
    DISPID dispid = DISPID_UNKNOWN;
    HRESULT hr = IdOfName(pDispatch, name, dispid);
    if (FAILED(hr))
        return hr;
    // Freed before Invoke writes into it, so a reused result does not leak its previous content.
    VariantClear(&result);
    DISPPARAMS params{nullptr, nullptr, 0, 0};
    // Both flags let the name be a property getter or a method that takes no arguments.
    return pDispatch->Invoke(dispid, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD | DISPATCH_PROPERTYGET, &params,
                             &result, nullptr, nullptr);
}

HRESULT ReadMemberNames(IDispatch* pDispatch, std::string& names)
{
    if (pDispatch == nullptr)
        return E_POINTER;
    ComPtr<ITypeInfo> pTypeInfo;
    TYPEATTR* pAttr = nullptr;
    HRESULT hr = pDispatch->GetTypeInfo(0, LOCALE_USER_DEFAULT, pTypeInfo.ReleaseAndGetAddressOf());
    if (SUCCEEDED(hr))
        hr = pTypeInfo->GetTypeAttr(&pAttr);
    if (FAILED(hr))
        return hr;
    // The count is copied because pAttr is no longer valid after ReleaseTypeAttr.
    const UINT cFuncs = pAttr->cFuncs;
    pTypeInfo->ReleaseTypeAttr(pAttr);
    std::vector<std::u16string> seen;
    names.clear();
    for (UINT i = 0; i < cFuncs && SUCCEEDED(hr); ++i) {
        FUNCDESC* pDesc = nullptr;
        if (FAILED(hr = pTypeInfo->GetFuncDesc(i, &pDesc)))
            break;
        CBstr name;
        hr = pTypeInfo->GetDocumentation(pDesc->memid, name.ReleaseAndGetAddressOf(), nullptr, nullptr, nullptr);
        pTypeInfo->ReleaseFuncDesc(pDesc);
        // A property's get and put share one memid and so one name; the linear search keeps the
        // first occurrence and its position.
        if (SUCCEEDED(hr) && std::find(seen.begin(), seen.end(), name.View()) == seen.end()) {
            seen.emplace_back(name.View());
            if (!names.empty())
                names += ';';
            names += ToUtf8(name.View());
        }
    }
    // The first failing GetFuncDesc or GetDocumentation ends the loop and is returned, with names
    // holding what was gathered before it.
    return hr;
}

std::string FormatNameValue(std::string_view name, const VARIANT& value, bool bHex)
{
    std::string line(name);
    line += '=';
    switch (value.vt) {
    case VT_BSTR: {
        return line + ToUtf8(UpToZero(BstrView(value.bstrVal)));
    }
    case VT_BOOL:
        // The VARIANT_BOOL is printed as its number, so true shows as -1.
        return line + std::to_string(value.boolVal);
    case VT_I2:
        return line + std::to_string(value.iVal);
    case VT_I4:
        // Cast to unsigned so that a negative value is shown as its 32-bit pattern, for example -1
        // as all Fs.
        return line + (bHex ? HexText(static_cast<uint32_t>(value.lVal)) : std::to_string(value.lVal));
    case VT_UI4:
        return line + (bHex ? HexText(value.ulVal) : std::to_string(value.ulVal));
    default:
        return line + "?";
    }
}
