/*
 * Implements the embedding side of the control: client site, verbs, activation, closing, extent,
 * advise sinks and control-level callbacks. Activation runs from DoVerb to InPlaceActivate, which
 * obtains the in-place site and caches it in m_spInPlaceSite, creates the window and optionally
 * calls UIActivate. Close undoes this through InPlaceDeactivate and drops the cached site.
 * m_bRequiresSave decides whether Close saves, and the sinks in m_oleAdviseSinks receive OnSave
 * and OnClose.
 */
#include "platform/com/control_base.h"

HRESULT CComControlBase::SetClientSite(IOleClientSite* pClientSite)
{
    m_spClientSite = pClientSite;
    return S_OK;
}

HRESULT CComControlBase::GetClientSite(IOleClientSite** ppClientSite)
{
    if (ppClientSite == nullptr)
        return E_POINTER;
    m_spClientSite.CopyTo(ppClientSite);
    return S_OK;
}

HRESULT CComControlBase::SetHostNames(LPCOLESTR, LPCOLESTR) { return S_OK; }

HRESULT CComControlBase::Close(DWORD dwSaveOption)
{
    // Deactivation comes first, so the window is gone and the site notified before any save or
    // close notice goes out.
    InPlaceDeactivate();
    // Saving happens only for a dirty object that has a site, and only for the two options that
    // allow saving; OLECLOSE_NOSAVE skips it.
    if (m_bRequiresSave && m_spClientSite &&
        (dwSaveOption == OLECLOSE_SAVEIFDIRTY || dwSaveOption == OLECLOSE_PROMPTSAVE)) {
        m_spClientSite->SaveObject();
        for (const CAdviseSinks::Connection& connection : m_oleAdviseSinks.Snapshot())
            connection.pSink->OnSave();
    }
    // Dropping the cached site makes the next activation query the client site for it again.
    m_spInPlaceSite.Reset();
    // Every advise sink hears OnClose whether or not a save happened.
    for (const CAdviseSinks::Connection& connection : m_oleAdviseSinks.Snapshot())
        connection.pSink->OnClose();
    return S_OK;
}

HRESULT CComControlBase::SetMoniker(DWORD, IMoniker*) { return E_NOTIMPL; }

HRESULT CComControlBase::GetMoniker(DWORD, DWORD, IMoniker** ppmk)
{
    if (ppmk != nullptr)
        *ppmk = nullptr;
    return E_NOTIMPL;
}

HRESULT CComControlBase::InitFromData(IDataObject*, BOOL, DWORD) { return E_NOTIMPL; }

HRESULT CComControlBase::GetClipboardData(DWORD, IDataObject** ppDataObject)
{
    if (ppDataObject != nullptr)
        *ppDataObject = nullptr;
    return E_NOTIMPL;
}

HRESULT CComControlBase::DoVerb(LONG iVerb, LPMSG, IOleClientSite*, LONG, HWND, const RECT* lprcPosRect)
{
    switch (iVerb) {
    case OLEIVERB_PRIMARY:
    case OLEIVERB_SHOW:
    case OLEIVERB_INPLACEACTIVATE:
    case OLEIVERB_UIACTIVATE:
        // OLEIVERB_PRIMARY and OLEIVERB_SHOW also activate in place; only OLEIVERB_UIACTIVATE goes
        // on to UI activation.
        return InPlaceActivate(iVerb, lprcPosRect);
    case OLEIVERB_HIDE:
        UIDeactivate();
        if (m_hWnd != nullptr)
            ShowWindow(m_hWnd, SW_HIDE);
        return S_OK;
    case OLEIVERB_DISCARDUNDOSTATE:
        return S_OK;
    default:
        // Unknown positive verbs are reported as invalid and unknown negative ones as not
        // implemented: a verb of 5 gives OLEOBJ_S_INVALIDVERB, while OLEIVERB_OPEN gives
        // E_NOTIMPL.
        return iVerb > 0 ? OLEOBJ_S_INVALIDVERB : E_NOTIMPL;
    }
}

HRESULT CComControlBase::InPlaceActivate(LONG iVerb, const RECT* prcPosRect)
{
    if (!m_spClientSite)
        return E_UNEXPECTED;
    if (!m_bInPlaceActive) {
        // The in-place site is queried once and kept until Close resets it.
        if (!m_spInPlaceSite && FAILED(m_spClientSite.As(m_spInPlaceSite)))
            return E_FAIL;
        // Only an exact S_OK counts as permission; S_FALSE refuses activation.
        if (m_spInPlaceSite->CanInPlaceActivate() != S_OK)
            return E_FAIL;
        HRESULT hr = m_spInPlaceSite->OnInPlaceActivate();
        if (FAILED(hr))
            return hr;
        m_bInPlaceActive = TRUE;
        HWND hwndParent = nullptr;
        ComPtr<IOleInPlaceFrame> pFrame;
        ComPtr<IOleInPlaceUIWindow> pDocument;
        RECT rcPos{};
        RECT rcClip{};
        OLEINPLACEFRAMEINFO frameInfo{sizeof(OLEINPLACEFRAMEINFO), FALSE, nullptr, nullptr, 0};
        hr = m_spInPlaceSite->GetWindow(&hwndParent);
        if (SUCCEEDED(hr))
            hr = m_spInPlaceSite->GetWindowContext(pFrame.ReleaseAndGetAddressOf(), pDocument.ReleaseAndGetAddressOf(),
                                                   &rcPos, &rcClip, &frameInfo);
        // A position supplied by the caller replaces the one from the site.
        if (SUCCEEDED(hr) && prcPosRect != nullptr)
            rcPos = *prcPosRect;
        // An existing window is reused; a window is created at rcPos only when none exists.
        if (SUCCEEDED(hr) && m_hWnd == nullptr &&
            Create(hwndParent, rcPos, nullptr, m_classInfo.dwWindowStyle, 0) == nullptr)
            hr = E_FAIL;
        // Any failure after OnInPlaceActivate is undone: the flag is cleared and the site gets the
        // matching OnInPlaceDeactivate.
        if (FAILED(hr)) {
            m_bInPlaceActive = FALSE;
            m_spInPlaceSite->OnInPlaceDeactivate();
            return hr;
        }
        SetObjectRects(&rcPos, &rcClip);
    }
    // An object already in place skips all the setup above; it is only shown and, for
    // OLEIVERB_UIACTIVATE, UI-activated.
    if (m_hWnd != nullptr)
        ShowWindow(m_hWnd, SW_SHOW);
    return iVerb == OLEIVERB_UIACTIVATE ? UIActivate() : S_OK;
}

HRESULT CComControlBase::UIActivate()
{
    if (m_bUIActive)
        return S_OK;
    m_bUIActive = TRUE;
    return m_spInPlaceSite ? m_spInPlaceSite->OnUIActivate() : S_OK;
}

HRESULT CComControlBase::EnumVerbs(IEnumOLEVERB** ppEnumOleVerb)
{
    if (ppEnumOleVerb == nullptr)
        return E_POINTER;
    *ppEnumOleVerb = nullptr;
    // OLE_S_USEREG tells the caller to read the verbs from the registry.
    return OLE_S_USEREG;
}

HRESULT CComControlBase::Update() { return S_OK; }
HRESULT CComControlBase::IsUpToDate() { return S_OK; }

HRESULT CComControlBase::GetUserClassID(CLSID* pClsid) { return GetClassID(pClsid); }

HRESULT CComControlBase::GetUserType(DWORD, LPOLESTR* pszUserType)
{
    if (pszUserType == nullptr)
        return E_POINTER;
    *pszUserType = nullptr;
    return OLE_S_USEREG;
}

HRESULT CComControlBase::SetExtent(DWORD dwDrawAspect, SIZEL* psizel)
{
    if (dwDrawAspect != DVASPECT_CONTENT)
        return DV_E_DVASPECT;
    if (psizel == nullptr)
        return E_POINTER;
    // An unchanged size returns without marking the object dirty or sending notices.
    if (psizel->cx == m_sizeExtent.cx && psizel->cy == m_sizeExtent.cy)
        return S_OK;
    m_sizeExtent = *psizel;
    SetDirty(TRUE);
    // Only classes with OLEMISC_RECOMPOSEONRESIZE tell the sinks and the view about the new size.
    if (m_classInfo.dwMiscStatus & OLEMISC_RECOMPOSEONRESIZE) {
        SendOnDataChange();
        FireViewChange();
    }
    return S_OK;
}

HRESULT CComControlBase::GetExtent(DWORD dwDrawAspect, SIZEL* psizel)
{
    if (dwDrawAspect != DVASPECT_CONTENT)
        return DV_E_DVASPECT;
    if (psizel == nullptr)
        return E_POINTER;
    *psizel = m_sizeExtent;
    return S_OK;
}

HRESULT CComControlBase::Advise(IAdviseSink* pAdvSink, DWORD* pdwConnection)
{
    return m_oleAdviseSinks.Advise(pAdvSink, nullptr, 0, pdwConnection);
}

HRESULT CComControlBase::Unadvise(DWORD dwConnection) { return m_oleAdviseSinks.Unadvise(dwConnection); }

HRESULT CComControlBase::EnumAdvise(IEnumSTATDATA** ppenumAdvise)
{
    if (ppenumAdvise != nullptr)
        *ppenumAdvise = nullptr;
    return E_NOTIMPL;
}

HRESULT CComControlBase::GetMiscStatus(DWORD dwAspect, DWORD* pdwStatus)
{
    if (pdwStatus == nullptr)
        return E_POINTER;
    *pdwStatus = dwAspect == DVASPECT_CONTENT ? m_classInfo.dwMiscStatus : 0;
    return S_OK;
}

HRESULT CComControlBase::SetColorScheme(LOGPALETTE*) { return E_NOTIMPL; }

HRESULT CComControlBase::GetControlInfo(CONTROLINFO*) { return E_NOTIMPL; }
HRESULT CComControlBase::OnMnemonic(MSG*) { return E_NOTIMPL; }
HRESULT CComControlBase::OnAmbientPropertyChange(DISPID) { return S_OK; }

HRESULT CComControlBase::FreezeEvents(BOOL bFreeze)
{
    // Freezes nest as a count: two freezes and one unfreeze leave 1, and an extra unfreeze at 0
    // leaves it at 0.
    if (bFreeze)
        ++m_nFreezeEvents;
    else if (m_nFreezeEvents > 0)
        --m_nFreezeEvents;
    return S_OK;
}
