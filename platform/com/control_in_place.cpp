/*
 * Handles the in-place window duties: reporting the window, deactivation, positioning, and the
 * message and frame callbacks a container sends. m_bInPlaceActive and m_bUIActive record the
 * activation state, and m_hWnd is the control window created on activation.
 */
#include "platform/com/control_base.h"

HRESULT CComControlBase::GetWindow(HWND* phwnd)
{
    if (phwnd == nullptr)
        return E_POINTER;
    *phwnd = m_hWnd;
    return *phwnd != nullptr ? S_OK : E_FAIL;
}

HRESULT CComControlBase::ContextSensitiveHelp(BOOL) { return E_NOTIMPL; }

HRESULT CComControlBase::InPlaceDeactivate()
{
    // Returning early when inactive makes a second call do nothing.
    if (!m_bInPlaceActive)
        return S_OK;
    // UI deactivation runs first so the site hears OnUIDeactivate before OnInPlaceDeactivate, and
    // the window is destroyed before the site is told.
    UIDeactivate();
    m_bInPlaceActive = FALSE;
    DestroyObjectWindow();
    if (m_spInPlaceSite)
        m_spInPlaceSite->OnInPlaceDeactivate();
    return S_OK;
}

HRESULT CComControlBase::UIDeactivate()
{
    if (!m_bUIActive)
        return S_OK;
    m_bUIActive = FALSE;
    if (m_spInPlaceSite)
        m_spInPlaceSite->OnUIDeactivate(FALSE);
    return S_OK;
}

// The clip rectangle is not applied: the window is always shown whole.
HRESULT CComControlBase::SetObjectRects(const RECT* lprcPosRect, const RECT*)
{
    if (lprcPosRect == nullptr)
        return E_POINTER;
    if (m_hWnd != nullptr)
        SetWindowPos(m_hWnd, nullptr, lprcPosRect->left, lprcPosRect->top, lprcPosRect->right - lprcPosRect->left,
                     lprcPosRect->bottom - lprcPosRect->top, SWP_NOZORDER | SWP_NOACTIVATE);
    return S_OK;
}

HRESULT CComControlBase::ReactivateAndUndo() { return E_NOTIMPL; }

HRESULT CComControlBase::OnWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* plResult)
{
    if (plResult == nullptr)
        return E_POINTER;
    *plResult = 0;
    // S_FALSE tells the caller the message was not handled; *plResult stays 0 unless the handler
    // sets it.
    return ProcessWindowMessage(m_hWnd, msg, wParam, lParam, *plResult, 0) ? S_OK : S_FALSE;
}

HRESULT CComControlBase::GetDropTarget(IDropTarget** ppDropTarget)
{
    if (ppDropTarget != nullptr)
        *ppDropTarget = nullptr;
    return E_NOTIMPL;
}

HRESULT CComControlBase::TranslateAccelerator(LPMSG) { return S_FALSE; }
HRESULT CComControlBase::OnFrameWindowActivate(BOOL) { return S_OK; }
HRESULT CComControlBase::OnDocWindowActivate(BOOL) { return S_OK; }
HRESULT CComControlBase::ResizeBorder(const RECT*, IOleInPlaceUIWindow*, BOOL) { return S_OK; }
HRESULT CComControlBase::EnableModeless(BOOL) { return S_OK; }
