/*
 * Answers the class-level queries a container makes: safety options, connection points, type
 * information and class information. The supported safety bits, event interface, CLSID and
 * type-library loader all come from m_classInfo, and m_dwCurrentSafety holds the bits now enabled.
 * Type information is loaded lazily: TypeInfoOfGuid loads the type library on first use and keeps
 * it in m_pTypeLib, and both GetDispatchTypeInfo and GetClassInfo go through it.
 */
#include "platform/com/control_base.h"

#include <new>

#include "platform/com/connection_point_enumerator.h"

HRESULT CComControlBase::GetInterfaceSafetyOptions(REFIID riid, DWORD* pdwSupportedOptions, DWORD* pdwEnabledOptions)
{
    if (pdwSupportedOptions == nullptr || pdwEnabledOptions == nullptr)
        return E_POINTER;
    ComPtr<IUnknown> pInterface;
    // The query only checks that riid names an interface this object exposes; the options reported
    // are the same for every such interface.
    const HRESULT hr = static_cast<IObjectSafety*>(this)->QueryInterface(
        riid, reinterpret_cast<void**>(pInterface.ReleaseAndGetAddressOf()));
    if (FAILED(hr)) {
        *pdwSupportedOptions = 0;
        *pdwEnabledOptions = 0;
        return hr;
    }
    *pdwSupportedOptions = m_classInfo.dwSupportedSafety;
    *pdwEnabledOptions = m_dwCurrentSafety;
    return S_OK;
}

HRESULT CComControlBase::SetInterfaceSafetyOptions(REFIID riid, DWORD dwOptionSetMask, DWORD dwEnabledOptions)
{
    ComPtr<IUnknown> pInterface;
    if (FAILED(static_cast<IObjectSafety*>(this)->QueryInterface(
            riid, reinterpret_cast<void**>(pInterface.ReleaseAndGetAddressOf()))))
        return E_NOINTERFACE;
    // Asking to change any bit the class does not support refuses the whole call and leaves
    // m_dwCurrentSafety unchanged.
    if (dwOptionSetMask & ~m_classInfo.dwSupportedSafety)
        return E_FAIL;
    // Bits inside the mask take their new value and bits outside keep the old one: with mask 0x1,
    // enabled 0x1 and current 0x2 the result is 0x1 | 0x2 = 0x3; with mask 0x3, enabled 0x1 and
    // current 0x2 it is 0x1.
    m_dwCurrentSafety = (dwOptionSetMask & dwEnabledOptions) | (~dwOptionSetMask & m_dwCurrentSafety);
    return S_OK;
}

HRESULT CComControlBase::EnumConnectionPoints(IEnumConnectionPoints** ppEnum)
{
    try {
        return CreateConnectionPointEnumerator({&m_cpPropertyNotify, &m_cpEvents}, ppEnum);
    } catch (const std::bad_alloc&) {
        if (ppEnum != nullptr)
            *ppEnum = nullptr;
        return E_OUTOFMEMORY;
    }
}

HRESULT CComControlBase::FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP)
{
    if (ppCP == nullptr)
        return E_POINTER;
    *ppCP = nullptr;
    IConnectionPoint* pPoint = nullptr;
    if (riid == IID_IPropertyNotifySink)
        pPoint = &m_cpPropertyNotify;
    else if (riid == *m_classInfo.pdiidEvents)
        pPoint = &m_cpEvents;
    else
        return CONNECT_E_NOCONNECTION;
    // The caller receives its own reference and releases it when done.
    pPoint->AddRef();
    *ppCP = pPoint;
    return S_OK;
}

HRESULT CComControlBase::InterfaceSupportsErrorInfo(REFIID) { return S_FALSE; }

HRESULT CComControlBase::TypeInfoOfGuid(REFGUID guid, ComPtr<ITypeInfo>& pTypeInfo)
{
    if (!m_pTypeLib) {
        const HRESULT hr = m_classInfo.pfnLoadTypeLib(m_pTypeLib.ReleaseAndGetAddressOf());
        if (FAILED(hr))
            return hr;
    }
    return m_pTypeLib->GetTypeInfoOfGuid(guid, pTypeInfo.ReleaseAndGetAddressOf());
}

HRESULT CComControlBase::GetDispatchTypeInfo(REFIID riid, std::span<const DispatchMember> table, ITypeInfo** ppTInfo)
{
    if (ppTInfo == nullptr)
        return E_POINTER;
    *ppTInfo = nullptr;
    // The table is checked against the type information only on the first successful call; later
    // calls return the cached entry whatever riid and table they pass.
    if (!m_pDispatchTypeInfo) {
        ComPtr<ITypeInfo> pTypeInfo;
        HRESULT hr = TypeInfoOfGuid(riid, pTypeInfo);
        if (SUCCEEDED(hr))
            hr = CheckDispatchTable(pTypeInfo.Get(), table);
        if (FAILED(hr))
            return hr;
        m_pDispatchTypeInfo = std::move(pTypeInfo);
    }
    m_pDispatchTypeInfo.CopyTo(ppTInfo);
    return S_OK;
}

HRESULT CComControlBase::GetClassInfo(ITypeInfo** ppTI)
{
    if (ppTI == nullptr)
        return E_POINTER;
    *ppTI = nullptr;
    ComPtr<ITypeInfo> pTypeInfo;
    const HRESULT hr = TypeInfoOfGuid(*m_classInfo.pclsid, pTypeInfo);
    if (SUCCEEDED(hr))
        *ppTI = pTypeInfo.Detach();
    return hr;
}

HRESULT CComControlBase::GetGUID(DWORD dwGuidKind, GUID* pGUID)
{
    if (pGUID == nullptr)
        return E_POINTER;
    // Only the default source interface kind is answered; any other kind clears the output to
    // GUID_NULL.
    if (dwGuidKind != GUIDKIND_DEFAULT_SOURCE_DISP_IID) {
        *pGUID = GUID_NULL;
        return E_INVALIDARG;
    }
    *pGUID = *m_classInfo.pdiidEvents;
    return S_OK;
}
