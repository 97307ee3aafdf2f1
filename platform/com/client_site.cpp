/*
 * Implements the simple site. Out-parameters are cleared before the E_NOTIMPL and E_NOINTERFACE
 * answers. The activation calls only set or clear the two public flags. The stored position serves
 * as both position and clip rectangle until OnPosRectChange replaces it.
 */
#include "platform/com/client_site.h"

std::span<const InterfaceEntry> CSimpleClientSite::InterfaceTable()
{
    // The first row, IOleClientSite, also answers IID_IUnknown.
    static constexpr InterfaceEntry kTable[] = {
        InterfaceRow<CSimpleClientSite, IOleClientSite>(),
        InterfaceRow<CSimpleClientSite, IOleInPlaceSite>(),
        InterfaceRow<CSimpleClientSite, IOleWindow, IOleInPlaceSite>(),
    };
    return kTable;
}

HRESULT CSimpleClientSite::GetMoniker(DWORD, DWORD, IMoniker** ppmk)
{
    if (ppmk != nullptr)
        *ppmk = nullptr;
    return E_NOTIMPL;
}

HRESULT CSimpleClientSite::GetContainer(IOleContainer** ppContainer)
{
    if (ppContainer != nullptr)
        *ppContainer = nullptr;
    return E_NOINTERFACE;
}

HRESULT CSimpleClientSite::GetWindow(HWND* phwnd)
{
    if (phwnd == nullptr)
        return E_POINTER;
    *phwnd = m_hWndParent;
    return S_OK;
}

HRESULT CSimpleClientSite::OnInPlaceActivate()
{
    m_bInPlaceActive = TRUE;
    return S_OK;
}

HRESULT CSimpleClientSite::OnUIActivate()
{
    m_bUIActive = TRUE;
    return S_OK;
}

HRESULT CSimpleClientSite::GetWindowContext(IOleInPlaceFrame** ppFrame, IOleInPlaceUIWindow** ppDoc, RECT* lprcPosRect,
                                            RECT* lprcClipRect, OLEINPLACEFRAMEINFO* lpFrameInfo)
{
    // All five out-parameters are required; when any is null, nothing is written.
    if (ppFrame == nullptr || ppDoc == nullptr || lprcPosRect == nullptr || lprcClipRect == nullptr ||
        lpFrameInfo == nullptr)
        return E_POINTER;
    *ppFrame = nullptr;
    *ppDoc = nullptr;
    *lprcPosRect = m_rcPos;
    *lprcClipRect = m_rcPos;
    // No accelerator table is handed out: haccel is null with a count of zero.
    lpFrameInfo->fMDIApp = FALSE;
    lpFrameInfo->hwndFrame = m_hWndParent;
    lpFrameInfo->haccel = nullptr;
    lpFrameInfo->cAccelEntries = 0;
    return S_OK;
}

HRESULT CSimpleClientSite::OnUIDeactivate(BOOL)
{
    m_bUIActive = FALSE;
    return S_OK;
}

HRESULT CSimpleClientSite::OnInPlaceDeactivate()
{
    m_bInPlaceActive = FALSE;
    return S_OK;
}

HRESULT CSimpleClientSite::OnPosRectChange(const RECT* lprcPosRect)
{
    // A null rectangle leaves the stored position unchanged.
    if (lprcPosRect == nullptr)
        return E_POINTER;
    m_rcPos = *lprcPosRect;
    return S_OK;
}

HRESULT CreateSimpleClientSite(HWND hWndParent, const RECT& rcPos, REFIID riid, void** ppv)
{
    return CreateComObject<CSimpleClientSite>(riid, ppv, hWndParent, rcPos);
}
