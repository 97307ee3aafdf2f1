#pragma once
// A minimal container site for one control: it gives the control a parent window and a position
// for in-place activation and accepts every notification. For tests and simple hosts.

#include "platform/com/com_object.h"
#include "platform/com/ole_object.h"

class CSimpleClientSite : public CComObjectRoot, public IOleClientSite, public IOleInPlaceSite {
public:
    CSimpleClientSite(HWND hWndParent, const RECT& rcPos) : m_rcPos(rcPos), m_hWndParent(hWndParent) {}
    virtual ~CSimpleClientSite() = default;

    static std::span<const InterfaceEntry> InterfaceTable();

    // Where the control's window goes when it is activated; OnPosRectChange updates it.
    RECT m_rcPos;
    BOOL m_bInPlaceActive = FALSE;
    BOOL m_bUIActive = FALSE;

    // IOleClientSite: SaveObject, ShowObject, OnShowWindow S_OK; the rest E_NOTIMPL.
    HRESULT SaveObject() override { return S_OK; }
    HRESULT GetMoniker(DWORD, DWORD, IMoniker** ppmk) override;
    HRESULT GetContainer(IOleContainer** ppContainer) override;
    HRESULT ShowObject() override { return S_OK; }
    HRESULT OnShowWindow(BOOL) override { return S_OK; }
    HRESULT RequestNewObjectLayout() override { return E_NOTIMPL; }

    // IOleWindow, IOleInPlaceSite: the parent window, the position (also as clip rectangle), no
    // frame and no document window; activation notifications are recorded.
    HRESULT GetWindow(HWND* phwnd) override;
    HRESULT ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
    HRESULT CanInPlaceActivate() override { return S_OK; }
    HRESULT OnInPlaceActivate() override;
    HRESULT OnUIActivate() override;
    HRESULT GetWindowContext(IOleInPlaceFrame** ppFrame, IOleInPlaceUIWindow** ppDoc, RECT* lprcPosRect,
                             RECT* lprcClipRect, OLEINPLACEFRAMEINFO* lpFrameInfo) override;
    HRESULT Scroll(SIZE) override { return E_NOTIMPL; }
    HRESULT OnUIDeactivate(BOOL) override;
    HRESULT OnInPlaceDeactivate() override;
    HRESULT DiscardUndoState() override { return S_OK; }
    HRESULT DeactivateAndUndo() override { return S_OK; }
    HRESULT OnPosRectChange(const RECT* lprcPosRect) override;

private:
    const HWND m_hWndParent;
};

// A new site with one reference, answering riid.
HRESULT CreateSimpleClientSite(HWND hWndParent, const RECT& rcPos, REFIID riid, void** ppv);
