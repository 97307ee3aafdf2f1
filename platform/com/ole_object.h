/*
 * Declares the interfaces through which a container embeds an object and activates it in place.
 * The container gives the object a client site and an advise sink through IOleObject and asks it
 * to run verbs with DoVerb. During in-place activation the object talks to its IOleInPlaceSite and
 * to the frame and document windows it gets back from GetWindowContext. Each interface is paired
 * with its IID through a kIIDOf specialisation. The method order in each struct fixes its
 * virtual-table slots, so inserting or reordering methods shifts every later slot.
 */
#pragma once
// Embedding and in-place activation: IOleObject with its client site and advise sink, the
// in-place object and site interfaces, IOleWindow and IOleControl.

#include "platform/com/unknown.h"
#include "platform/window/window_messages.h"

// Named here only so pointers to them can appear in the signatures below; nothing in this header
// needs their layout.
struct IMoniker;
struct IOleContainer;
struct IEnumOLEVERB;
struct IEnumSTATDATA;
struct IDataObject;
struct IDropTarget;
struct LOGPALETTE;
struct FORMATETC;
struct STGMEDIUM;
// Each handle kind points to its own incomplete struct, so an HACCEL, an HMENU and an HOLEMENU do
// not convert into one another.
struct HACCEL__;
using HACCEL = HACCEL__*;
struct HMENU__;
using HMENU = HMENU__*;
struct HOLEMENU__;
using HOLEMENU = HOLEMENU__*;

// An interface is found by its IID alone, so a caller and an object agree on an interface only
// when both use these same values.
inline constexpr IID IID_IAdviseSink = MakeOleIID(0x0000010F);
inline constexpr IID IID_IOleObject = MakeOleIID(0x00000112);
inline constexpr IID IID_IOleInPlaceObject = MakeOleIID(0x00000113);
inline constexpr IID IID_IOleWindow = MakeOleIID(0x00000114);
inline constexpr IID IID_IOleInPlaceUIWindow = MakeOleIID(0x00000115);
inline constexpr IID IID_IOleInPlaceFrame = MakeOleIID(0x00000116);
inline constexpr IID IID_IOleInPlaceActiveObject = MakeOleIID(0x00000117);
inline constexpr IID IID_IOleClientSite = MakeOleIID(0x00000118);
inline constexpr IID IID_IOleInPlaceSite = MakeOleIID(0x00000119);
inline constexpr IID IID_IOleInPlaceObjectWindowless = {
    0x1C2056CC, 0x5EF4, 0x101B, {0x8B, 0xC8, 0x00, 0xAA, 0x00, 0x3E, 0x3B, 0x29}};
inline constexpr IID IID_IOleControl = {0xB196B288, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};

// Verbs of IOleObject::DoVerb.
inline constexpr LONG OLEIVERB_PRIMARY = 0;
// The standard verbs are zero or negative; positive numbers are left for the verbs an object lists
// through EnumVerbs.
inline constexpr LONG OLEIVERB_SHOW = -1;
inline constexpr LONG OLEIVERB_OPEN = -2;
inline constexpr LONG OLEIVERB_HIDE = -3;
inline constexpr LONG OLEIVERB_UIACTIVATE = -4;
inline constexpr LONG OLEIVERB_INPLACEACTIVATE = -5;
inline constexpr LONG OLEIVERB_DISCARDUNDOSTATE = -6;
inline constexpr LONG OLEIVERB_PROPERTIES = -7;

inline constexpr DWORD OLECLOSE_SAVEIFDIRTY = 0;
inline constexpr DWORD OLECLOSE_NOSAVE = 1;
inline constexpr DWORD OLECLOSE_PROMPTSAVE = 2;

// Bits combined into the status GetMiscStatus reports; a container tests them one at a time.
inline constexpr DWORD OLEMISC_RECOMPOSEONRESIZE = 0x1;
inline constexpr DWORD OLEMISC_CANTLINKINSIDE = 0x10;
inline constexpr DWORD OLEMISC_INSIDEOUT = 0x80;
inline constexpr DWORD OLEMISC_ACTIVATEWHENVISIBLE = 0x100;
inline constexpr DWORD OLEMISC_SETCLIENTSITEFIRST = 0x20000;

// Drawing aspects.
inline constexpr DWORD DVASPECT_CONTENT = 1;
// Each aspect is a separate bit, passed as dwDrawAspect to SetExtent and GetExtent and as dwAspect
// to GetMiscStatus.
inline constexpr DWORD DVASPECT_THUMBNAIL = 2;
inline constexpr DWORD DVASPECT_ICON = 4;
inline constexpr DWORD DVASPECT_DOCPRINT = 8;

// Filled by the container in GetWindowContext; the calling object sets cb to the structure's size
// before the call.
struct OLEINPLACEFRAMEINFO {
    UINT cb;
    BOOL fMDIApp;
    HWND hwndFrame;
    HACCEL haccel;
    UINT cAccelEntries;
};

// Returned by IOleControl::GetControlInfo: the accelerator table and the entry count that the
// control wants its container to route to it, with cb holding the structure's size.
struct CONTROLINFO {
    ULONG cb;
    HACCEL hAccel;
    USHORT cAccel;
    DWORD dwFlags;
};

// The container's sink for change notifications; its methods return nothing, so the object learns
// nothing from a sink that fails.
struct IAdviseSink : IUnknown {
    virtual void OnDataChange(FORMATETC* pFormatetc, STGMEDIUM* pStgmed) = 0;
    virtual void OnViewChange(DWORD dwAspect, LONG lindex) = 0;
    virtual void OnRename(IMoniker* pmk) = 0;
    virtual void OnSave() = 0;
    virtual void OnClose() = 0;
};
template <>
inline constexpr IID kIIDOf<IAdviseSink> = IID_IAdviseSink;

struct IOleClientSite : IUnknown {
    virtual HRESULT SaveObject() = 0;
    virtual HRESULT GetMoniker(DWORD dwAssign, DWORD dwWhichMoniker, IMoniker** ppmk) = 0;
    virtual HRESULT GetContainer(IOleContainer** ppContainer) = 0;
    virtual HRESULT ShowObject() = 0;
    virtual HRESULT OnShowWindow(BOOL fShow) = 0;
    virtual HRESULT RequestNewObjectLayout() = 0;
};
template <>
inline constexpr IID kIIDOf<IOleClientSite> = IID_IOleClientSite;

struct IOleObject : IUnknown {
    virtual HRESULT SetClientSite(IOleClientSite* pClientSite) = 0;
    virtual HRESULT GetClientSite(IOleClientSite** ppClientSite) = 0;
    virtual HRESULT SetHostNames(LPCOLESTR szContainerApp, LPCOLESTR szContainerObj) = 0;
    virtual HRESULT Close(DWORD dwSaveOption) = 0;
    virtual HRESULT SetMoniker(DWORD dwWhichMoniker, IMoniker* pmk) = 0;
    virtual HRESULT GetMoniker(DWORD dwAssign, DWORD dwWhichMoniker, IMoniker** ppmk) = 0;
    virtual HRESULT InitFromData(IDataObject* pDataObject, BOOL fCreation, DWORD dwReserved) = 0;
    virtual HRESULT GetClipboardData(DWORD dwReserved, IDataObject** ppDataObject) = 0;
    // iVerb is one of the OLEIVERB_ values or a positive object verb; lprcPosRect places the
    // object within hwndParent.
    virtual HRESULT DoVerb(LONG iVerb, LPMSG lpmsg, IOleClientSite* pActiveSite, LONG lindex, HWND hwndParent,
                           const RECT* lprcPosRect) = 0;
    virtual HRESULT EnumVerbs(IEnumOLEVERB** ppEnumOleVerb) = 0;
    virtual HRESULT Update() = 0;
    virtual HRESULT IsUpToDate() = 0;
    virtual HRESULT GetUserClassID(CLSID* pClsid) = 0;
    virtual HRESULT GetUserType(DWORD dwFormOfType, LPOLESTR* pszUserType) = 0;
    virtual HRESULT SetExtent(DWORD dwDrawAspect, SIZEL* psizel) = 0;
    virtual HRESULT GetExtent(DWORD dwDrawAspect, SIZEL* psizel) = 0;
    virtual HRESULT Advise(IAdviseSink* pAdvSink, DWORD* pdwConnection) = 0;
    virtual HRESULT Unadvise(DWORD dwConnection) = 0;
    virtual HRESULT EnumAdvise(IEnumSTATDATA** ppenumAdvise) = 0;
    virtual HRESULT GetMiscStatus(DWORD dwAspect, DWORD* pdwStatus) = 0;
    virtual HRESULT SetColorScheme(LOGPALETTE* pLogpal) = 0;
};
template <>
inline constexpr IID kIIDOf<IOleObject> = IID_IOleObject;

struct IOleWindow : IUnknown {
    virtual HRESULT GetWindow(HWND* phwnd) = 0;
    virtual HRESULT ContextSensitiveHelp(BOOL fEnterMode) = 0;
};
template <>
inline constexpr IID kIIDOf<IOleWindow> = IID_IOleWindow;

// Counts of menus in the shared menu bar, six groups in turn: the even indexes are the container's
// groups and the odd ones the object's, filled through InsertMenus.
struct OLEMENUGROUPWIDTHS {
    LONG width[6];
};

// Declared ahead because IOleInPlaceUIWindow::SetActiveObject takes it before its definition.
struct IOleInPlaceActiveObject;

struct IOleInPlaceUIWindow : IOleWindow {
    virtual HRESULT GetBorder(RECT* lprectBorder) = 0;
    virtual HRESULT RequestBorderSpace(const RECT* pborderwidths) = 0;
    virtual HRESULT SetBorderSpace(const RECT* pborderwidths) = 0;
    virtual HRESULT SetActiveObject(IOleInPlaceActiveObject* pActiveObject, LPCOLESTR pszObjName) = 0;
};
template <>
inline constexpr IID kIIDOf<IOleInPlaceUIWindow> = IID_IOleInPlaceUIWindow;

// The container's top-level window, which merges menus and routes accelerators while an object is
// UI-active.
struct IOleInPlaceFrame : IOleInPlaceUIWindow {
    virtual HRESULT InsertMenus(HMENU hmenuShared, OLEMENUGROUPWIDTHS* lpMenuWidths) = 0;
    virtual HRESULT SetMenu(HMENU hmenuShared, HOLEMENU holemenu, HWND hwndActiveObject) = 0;
    virtual HRESULT RemoveMenus(HMENU hmenuShared) = 0;
    virtual HRESULT SetStatusText(LPCOLESTR pszStatusText) = 0;
    virtual HRESULT EnableModeless(BOOL fEnable) = 0;
    virtual HRESULT TranslateAccelerator(LPMSG lpmsg, WORD wID) = 0;
};
template <>
inline constexpr IID kIIDOf<IOleInPlaceFrame> = IID_IOleInPlaceFrame;

struct IOleInPlaceObject : IOleWindow {
    virtual HRESULT InPlaceDeactivate() = 0;
    virtual HRESULT UIDeactivate() = 0;
    virtual HRESULT SetObjectRects(const RECT* lprcPosRect, const RECT* lprcClipRect) = 0;
    virtual HRESULT ReactivateAndUndo() = 0;
};
template <>
inline constexpr IID kIIDOf<IOleInPlaceObject> = IID_IOleInPlaceObject;

// For objects without a window of their own: the container forwards window messages through
// OnWindowMessage, and plResult receives what would be the window procedure's result.
struct IOleInPlaceObjectWindowless : IOleInPlaceObject {
    virtual HRESULT OnWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* plResult) = 0;
    virtual HRESULT GetDropTarget(IDropTarget** ppDropTarget) = 0;
};
template <>
inline constexpr IID kIIDOf<IOleInPlaceObjectWindowless> = IID_IOleInPlaceObjectWindowless;

struct IOleInPlaceActiveObject : IOleWindow {
    // Lets the active object see keystrokes before the container's message loop translates them.
    virtual HRESULT TranslateAccelerator(LPMSG lpmsg) = 0;
    virtual HRESULT OnFrameWindowActivate(BOOL fActivate) = 0;
    virtual HRESULT OnDocWindowActivate(BOOL fActivate) = 0;
    virtual HRESULT ResizeBorder(const RECT* prcBorder, IOleInPlaceUIWindow* pUIWindow, BOOL fFrameWindow) = 0;
    virtual HRESULT EnableModeless(BOOL fEnable) = 0;
};
template <>
inline constexpr IID kIIDOf<IOleInPlaceActiveObject> = IID_IOleInPlaceActiveObject;

// The container's side of in-place activation; GetWindowContext hands back the frame, the document
// window (which may be null) and the rectangles the object is placed and clipped to.
struct IOleInPlaceSite : IOleWindow {
    virtual HRESULT CanInPlaceActivate() = 0;
    virtual HRESULT OnInPlaceActivate() = 0;
    virtual HRESULT OnUIActivate() = 0;
    virtual HRESULT GetWindowContext(IOleInPlaceFrame** ppFrame, IOleInPlaceUIWindow** ppDoc, RECT* lprcPosRect,
                                     RECT* lprcClipRect, OLEINPLACEFRAMEINFO* lpFrameInfo) = 0;
    virtual HRESULT Scroll(SIZE scrollExtant) = 0;
    virtual HRESULT OnUIDeactivate(BOOL fUndoable) = 0;
    virtual HRESULT OnInPlaceDeactivate() = 0;
    virtual HRESULT DiscardUndoState() = 0;
    virtual HRESULT DeactivateAndUndo() = 0;
    virtual HRESULT OnPosRectChange(const RECT* lprcPosRect) = 0;
};
template <>
inline constexpr IID kIIDOf<IOleInPlaceSite> = IID_IOleInPlaceSite;

// OnAmbientPropertyChange receives the DISPID of the ambient property that changed;
// FreezeEvents(TRUE) asks the control to hold its events back until FreezeEvents(FALSE).
struct IOleControl : IUnknown {
    virtual HRESULT GetControlInfo(CONTROLINFO* pCI) = 0;
    virtual HRESULT OnMnemonic(MSG* pMsg) = 0;
    virtual HRESULT OnAmbientPropertyChange(DISPID dispID) = 0;
    virtual HRESULT FreezeEvents(BOOL bFreeze) = 0;
};
template <>
inline constexpr IID kIIDOf<IOleControl> = IID_IOleControl;
