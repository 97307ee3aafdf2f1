#include "platform/com/control_base.h"

HRESULT CComControlBase::GetInterfaceSafetyOptions(REFIID riid, DWORD* pdwSupportedOptions, DWORD* pdwEnabledOptions)
{
    if (pdwSupportedOptions == nullptr || pdwEnabledOptions == nullptr)
        return E_POINTER;
    ComPtr<IUnknown> pInterface;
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
    if (dwOptionSetMask & ~m_classInfo.dwSupportedSafety)
        return E_FAIL;
    m_dwCurrentSafety = (dwOptionSetMask & dwEnabledOptions) | (~dwOptionSetMask & m_dwCurrentSafety);
    return S_OK;
}

HRESULT CComControlBase::EnumConnectionPoints(IEnumConnectionPoints** ppEnum)
{
    if (ppEnum != nullptr)
        *ppEnum = nullptr;
    return E_NOTIMPL;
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
    pPoint->AddRef();
    *ppCP = pPoint;
    return S_OK;
}

HRESULT CComControlBase::InterfaceSupportsErrorInfo(REFIID) { return S_FALSE; }

HRESULT CComControlBase::GetClassInfo(ITypeInfo** ppTI)
{
    if (ppTI == nullptr)
        return E_POINTER;
    *ppTI = nullptr;
    return E_NOTIMPL;
}

HRESULT CComControlBase::GetGUID(DWORD dwGuidKind, GUID* pGUID)
{
    if (pGUID == nullptr)
        return E_POINTER;
    if (dwGuidKind != GUIDKIND_DEFAULT_SOURCE_DISP_IID) {
        *pGUID = GUID_NULL;
        return E_INVALIDARG;
    }
    *pGUID = *m_classInfo.pdiidEvents;
    return S_OK;
}
