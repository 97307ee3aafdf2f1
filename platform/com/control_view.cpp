/*
 * Implements the view, hit-test, extent and data-object methods of CComControlBase. Draw turns the
 * caller's aspect, drawing context and bounds into a CONTROL_DRAWINFO and passes it to OnDraw.
 * When the caller gives no bounds, it uses the window's client rectangle instead. The hit tests
 * and GetNaturalExtent answer only for the content aspect. SetAdvise and GetAdvise keep one view
 * sink with its aspects and flags, while DAdvise and DUnadvise pass data advice to
 * m_dataAdviseSinks. The remaining data-transfer and freeze methods refuse with E_NOTIMPL or
 * DV_E_FORMATETC, clearing an out pointer where one is given.
 */
#include "platform/com/control_base.h"

namespace {

// Half-open test: the left and top edges are inside and the right and bottom edges are outside, so
// {0,0,10,10} holds (9,9) but not (10,5). An empty or inverted rectangle holds no point.
bool Contains(const RECT& rc, POINT pt)
{
    return pt.x >= rc.left && pt.x < rc.right && pt.y >= rc.top && pt.y < rc.bottom;
}

// True only when the overlap has positive width and height, so {0,0,10,10} and {10,0,20,10}, which
// only share an edge, do not intersect.
bool Intersects(const RECT& a, const RECT& b)
{
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

} // namespace

HRESULT CComControlBase::Draw(DWORD dwDrawAspect, LONG lindex, void*, DVTARGETDEVICE*, HDC, HDC hdcDraw,
                              const RECTL* lprcBounds, const RECTL*, BOOL (*)(ULONG_PTR), ULONG_PTR)
{
    if (hdcDraw == nullptr)
        return E_INVALIDARG;
    // The bounds start zeroed and are filled in by the branch below before OnDraw sees them.
    CONTROL_DRAWINFO di{dwDrawAspect, lindex, hdcDraw, {}};
    // Caller-given bounds win. Without them the control needs a window, and its client rectangle
    // has its origin at 0,0. A windowless control called with no bounds gets E_INVALIDARG.
    if (lprcBounds != nullptr)
        di.rcBounds = *lprcBounds;
    else if (m_hWnd == nullptr || !GetClientRect(m_hWnd, &di.rcBounds))
        return E_INVALIDARG;
    return OnDraw(di);
}

// The out pointer is cleared so the caller never reads an unset palette pointer alongside
// E_NOTIMPL.
HRESULT CComControlBase::GetColorSet(DWORD, LONG, void*, DVTARGETDEVICE*, HDC, LOGPALETTE** ppColorSet)
{
    if (ppColorSet != nullptr)
        *ppColorSet = nullptr;
    return E_NOTIMPL;
}

HRESULT CComControlBase::Freeze(DWORD, LONG, void*, DWORD*) { return E_NOTIMPL; }
HRESULT CComControlBase::Unfreeze(DWORD) { return E_NOTIMPL; }

// One view sink at a time: each call replaces the stored sink, aspects and flags together.
HRESULT CComControlBase::SetAdvise(DWORD aspects, DWORD advf, IAdviseSink* pAdvSink)
{
    m_spAdviseSink = pAdvSink;
    m_dwViewAspects = aspects;
    m_dwViewAdvf = advf;
    return S_OK;
}

// Every out pointer is optional, and each one that is given is filled independently.
HRESULT CComControlBase::GetAdvise(DWORD* pAspects, DWORD* pAdvf, IAdviseSink** ppAdvSink)
{
    if (pAspects != nullptr)
        *pAspects = m_dwViewAspects;
    if (pAdvf != nullptr)
        *pAdvf = m_dwViewAdvf;
    if (ppAdvSink != nullptr)
        m_spAdviseSink.CopyTo(ppAdvSink);
    return S_OK;
}

// Ignores lindex and the target device and answers from the two-argument overload.
HRESULT CComControlBase::GetExtent(DWORD dwDrawAspect, LONG, DVTARGETDEVICE*, SIZEL* lpsizel)
{
    return GetExtent(dwDrawAspect, lpsizel);
}

HRESULT CComControlBase::GetRect(DWORD, RECTL*) { return E_NOTIMPL; }

// Reports an opaque, solid background, telling the container it need not paint beneath the
// control.
HRESULT CComControlBase::GetViewStatus(DWORD* pdwStatus)
{
    if (pdwStatus == nullptr)
        return E_POINTER;
    *pdwStatus = VIEWSTATUS_SOLIDBKGND | VIEWSTATUS_OPAQUE;
    return S_OK;
}

HRESULT CComControlBase::QueryHitPoint(DWORD dwAspect, const RECT* pRectBounds, POINT ptlLoc, LONG, DWORD* pHitResult)
{
    if (pRectBounds == nullptr || pHitResult == nullptr)
        return E_POINTER;
    // Only the content aspect is hit-tested. Results are only HITRESULT_HIT or HITRESULT_OUTSIDE,
    // never a near or transparent answer.
    if (dwAspect != DVASPECT_CONTENT)
        return E_FAIL;
    *pHitResult = Contains(*pRectBounds, ptlLoc) ? HITRESULT_HIT : HITRESULT_OUTSIDE;
    return S_OK;
}

HRESULT CComControlBase::QueryHitRect(DWORD dwAspect, const RECT* pRectBounds, const RECT* pRectLoc, LONG,
                                      DWORD* pHitResult)
{
    if (pRectBounds == nullptr || pRectLoc == nullptr || pHitResult == nullptr)
        return E_POINTER;
    if (dwAspect != DVASPECT_CONTENT)
        return E_FAIL;
    *pHitResult = Intersects(*pRectBounds, *pRectLoc) ? HITRESULT_HIT : HITRESULT_OUTSIDE;
    return S_OK;
}

HRESULT CComControlBase::GetNaturalExtent(DWORD dwAspect, LONG, DVTARGETDEVICE*, HDC, DVEXTENTINFO* pExtentInfo,
                                          SIZEL* pSizel)
{
    if (pExtentInfo == nullptr || pSizel == nullptr)
        return E_POINTER;
    // Answers only for content-mode extents of the content aspect, and the answer is m_sizeNatural
    // whatever the device or context.
    if (dwAspect != DVASPECT_CONTENT || pExtentInfo->dwExtentMode != DVEXTENT_CONTENT)
        return E_NOTIMPL;
    *pSizel = m_sizeNatural;
    return S_OK;
}

HRESULT CComControlBase::GetData(FORMATETC*, STGMEDIUM*) { return E_NOTIMPL; }
HRESULT CComControlBase::GetDataHere(FORMATETC*, STGMEDIUM*) { return E_NOTIMPL; }
// Reports that no format is offered, consistent with GetData and GetDataHere refusing.
HRESULT CComControlBase::QueryGetData(FORMATETC*) { return DV_E_FORMATETC; }
HRESULT CComControlBase::GetCanonicalFormatEtc(FORMATETC*, FORMATETC*) { return E_NOTIMPL; }
HRESULT CComControlBase::SetData(FORMATETC*, STGMEDIUM*, BOOL) { return E_NOTIMPL; }

HRESULT CComControlBase::EnumFormatEtc(DWORD, IEnumFORMATETC** ppenumFormatEtc)
{
    if (ppenumFormatEtc != nullptr)
        *ppenumFormatEtc = nullptr;
    return E_NOTIMPL;
}

// The connection cookie and its numbering come from m_dataAdviseSinks.
HRESULT CComControlBase::DAdvise(FORMATETC* pformatetc, DWORD advf, IAdviseSink* pAdvSink, DWORD* pdwConnection)
{
    return m_dataAdviseSinks.Advise(pAdvSink, pformatetc, advf, pdwConnection);
}

HRESULT CComControlBase::DUnadvise(DWORD dwConnection) { return m_dataAdviseSinks.Unadvise(dwConnection); }

HRESULT CComControlBase::EnumDAdvise(IEnumSTATDATA** ppenumAdvise)
{
    if (ppenumAdvise != nullptr)
        *ppenumAdvise = nullptr;
    return E_NOTIMPL;
}
