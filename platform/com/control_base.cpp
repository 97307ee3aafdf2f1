/*
 * Implements the control's connection points, its default drawing and message handling, and the
 * notifications. The property-notify fires walk a copy of the sink list, so a sink that unadvises
 * during the call does not disturb the loop.
 */
#include "platform/com/control_base.h"

#include "platform/window/paint.h"

// Both points take the object's IConnectionPointContainer as their container, so their AddRef and
// Release go to the object. The events point answers the class's event dispinterface.
CComControlBase::CComControlBase(const ControlClassInfo& classInfo)
    : m_cpPropertyNotify(static_cast<IConnectionPointContainer*>(this), IID_IPropertyNotifySink),
      m_cpEvents(static_cast<IConnectionPointContainer*>(this), *classInfo.pdiidEvents), m_classInfo(classInfo)
{
}

CComControlBase::~CComControlBase() = default;

HRESULT CComControlBase::OnDraw(const CONTROL_DRAWINFO&) { return S_OK; }

BOOL CComControlBase::ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM, LRESULT& lResult, DWORD)
{
    switch (uMsg) {
    case WM_PAINT: {
        PAINTSTRUCT ps{};
        // A DC in wParam asks for drawing into it, outside the update cycle.
        const HDC hdc = wParam != 0 ? reinterpret_cast<HDC>(wParam) : BeginPaint(hWnd, &ps);
        if (hdc != nullptr) {
            // The bounds start empty and are filled with the client rectangle next.
            CONTROL_DRAWINFO di{DVASPECT_CONTENT, -1, hdc, {}};
            GetClientRect(hWnd, &di.rcBounds);
            OnDraw(di);
        }
        // EndPaint pairs only with a BeginPaint, which happened only when wParam was zero.
        if (wParam == 0)
            EndPaint(hWnd, &ps);
        lResult = 0;
        return TRUE;
    }
    case WM_MOUSEACTIVATE:
        // Returning FALSE leaves the message to default handling after activation.
        InPlaceActivate(OLEIVERB_UIACTIVATE, nullptr);
        return FALSE;
    default:
        return FALSE;
    }
}

HRESULT CComControlBase::FireOnRequestEdit(DISPID dispID)
{
    for (const ComPtr<IPropertyNotifySink>& pSink : m_cpPropertyNotify.Sinks())
        if (pSink->OnRequestEdit(dispID) == S_FALSE)
            return S_FALSE;
    return S_OK;
}

void CComControlBase::FireOnChanged(DISPID dispID)
{
    for (const ComPtr<IPropertyNotifySink>& pSink : m_cpPropertyNotify.Sinks())
        pSink->OnChanged(dispID);
}

void CComControlBase::FireViewChange()
{
    // When active in place with a window, the window repaints itself through WM_PAINT. Otherwise
    // the container redraws on the view sink's notification.
    if (m_bInPlaceActive && m_hWnd != nullptr)
        InvalidateRect(m_hWnd, nullptr, TRUE);
    else if (m_spAdviseSink)
        m_spAdviseSink->OnViewChange(DVASPECT_CONTENT, -1);
}

void CComControlBase::SendOnDataChange()
{
    // The control renders no data formats: every sink hears of the change without data.
    for (CAdviseSinks::Connection& connection : m_dataAdviseSinks.Snapshot()) {
        STGMEDIUM medium{TYMED_NULL, nullptr, nullptr};
        connection.pSink->OnDataChange(&connection.format, &medium);
    }
}

HRESULT CComControlBase::QueryDispatch(ComPtr<IDispatch>& pDispatch)
{
    return static_cast<IOleObject*>(this)->QueryInterface(IID_IDispatch,
                                                          reinterpret_cast<void**>(pDispatch.ReleaseAndGetAddressOf()));
}
