#pragma once
// The framework a windowed ActiveX control class derives from: persistence of its property map,
// embedding and in-place activation in a child window, drawing through OnDraw, connection points,
// property-change and view-change notifications, quick activation, safety options and class
// information. The class adds its dual interface (see stock_properties.h), its interface table and
// its message map (ProcessWindowMessage), and creates itself with CreateComInstance.
//
// Everything here runs on the thread that owns the object (the host's thread); only m_hWnd may be
// read from other threads.

#include <span>

#include "platform/com/advise_sinks.h"
#include "platform/com/com_object.h"
#include "platform/com/connection_point.h"
#include "platform/com/control_interfaces.h"
#include "platform/com/dispatch_table.h"
#include "platform/com/persist.h"
#include "platform/com/property_persistence.h"
#include "platform/com/type_info.h"
#include "platform/com/view_object.h"
#include "platform/window/window_impl.h"

// What OnDraw draws into: the target DC and the bounds rectangle in its coordinates.
struct CONTROL_DRAWINFO {
    DWORD dwDrawAspect;
    LONG lindex;
    HDC hdcDraw;
    RECT rcBounds;
};

// The identity and settings of one control class.
struct ControlClassInfo {
    const CLSID* pclsid;
    // The default source (event) dispinterface.
    const IID* pdiidEvents;
    // OLEMISC flags for DVASPECT_CONTENT.
    DWORD dwMiscStatus;
    // The IObjectSafety options the class supports.
    DWORD dwSupportedSafety;
    // Styles of the control's window.
    DWORD dwWindowStyle;
    std::span<const PropertyMapEntry> properties;
    // The class's type library (its dual interface and the class).
    HRESULT (*pfnLoadTypeLib)(ITypeLib** ppTypeLib);
};

class CComControlBase : public CComObjectRoot,
                        public IPersistStreamInit,
                        public IOleControl,
                        public IOleObject,
                        public IOleInPlaceActiveObject,
                        public IViewObjectEx,
                        public IOleInPlaceObjectWindowless,
                        public IPersistStorage,
                        public ISpecifyPropertyPages,
                        public IQuickActivate,
                        public IDataObject,
                        public IObjectSafety,
                        public IConnectionPointContainer,
                        public ISupportErrorInfo,
                        public IProvideClassInfo2,
                        public CWindowImplBase {
public:
    // Extent and natural extent until the container sets or loads another: 2 x 2 inches.
    static constexpr SIZEL kDefaultExtent = {5080, 5080};

    explicit CComControlBase(const ControlClassInfo& classInfo);
    ~CComControlBase() override;

    // IPersist, IPersistStreamInit, IPersistStorage (control_persistence.cpp).
    HRESULT GetClassID(CLSID* pClassID) override;
    HRESULT IsDirty() override;
    HRESULT Load(IStream* pStm) override;
    HRESULT Save(IStream* pStm, BOOL fClearDirty) override;
    HRESULT GetSizeMax(ULARGE_INTEGER* pCbSize) override;
    HRESULT InitNew() override;
    HRESULT InitNew(IStorage* pStg) override;
    HRESULT Load(IStorage* pStg) override;
    HRESULT Save(IStorage* pStgSave, BOOL fSameAsLoad) override;
    HRESULT SaveCompleted(IStorage* pStgNew) override;
    HRESULT HandsOffStorage() override;
    // ISpecifyPropertyPages, IQuickActivate (control_persistence.cpp).
    HRESULT GetPages(CAUUID* pPages) override;
    HRESULT QuickActivate(QACONTAINER* pQaContainer, QACONTROL* pQaControl) override;
    HRESULT SetContentExtent(SIZEL* pSizel) override;
    HRESULT GetContentExtent(SIZEL* pSizel) override;

    // IOleObject, IOleControl (control_ole_object.cpp).
    HRESULT SetClientSite(IOleClientSite* pClientSite) override;
    HRESULT GetClientSite(IOleClientSite** ppClientSite) override;
    HRESULT SetHostNames(LPCOLESTR szContainerApp, LPCOLESTR szContainerObj) override;
    HRESULT Close(DWORD dwSaveOption) override;
    HRESULT SetMoniker(DWORD dwWhichMoniker, IMoniker* pmk) override;
    HRESULT GetMoniker(DWORD dwAssign, DWORD dwWhichMoniker, IMoniker** ppmk) override;
    HRESULT InitFromData(IDataObject* pDataObject, BOOL fCreation, DWORD dwReserved) override;
    HRESULT GetClipboardData(DWORD dwReserved, IDataObject** ppDataObject) override;
    HRESULT DoVerb(LONG iVerb, LPMSG lpmsg, IOleClientSite* pActiveSite, LONG lindex, HWND hwndParent,
                   const RECT* lprcPosRect) override;
    HRESULT EnumVerbs(IEnumOLEVERB** ppEnumOleVerb) override;
    HRESULT Update() override;
    HRESULT IsUpToDate() override;
    HRESULT GetUserClassID(CLSID* pClsid) override;
    HRESULT GetUserType(DWORD dwFormOfType, LPOLESTR* pszUserType) override;
    HRESULT SetExtent(DWORD dwDrawAspect, SIZEL* psizel) override;
    HRESULT GetExtent(DWORD dwDrawAspect, SIZEL* psizel) override;
    HRESULT Advise(IAdviseSink* pAdvSink, DWORD* pdwConnection) override;
    HRESULT Unadvise(DWORD dwConnection) override;
    HRESULT EnumAdvise(IEnumSTATDATA** ppenumAdvise) override;
    HRESULT GetMiscStatus(DWORD dwAspect, DWORD* pdwStatus) override;
    HRESULT SetColorScheme(LOGPALETTE* pLogpal) override;
    HRESULT GetControlInfo(CONTROLINFO* pCI) override;
    HRESULT OnMnemonic(MSG* pMsg) override;
    HRESULT OnAmbientPropertyChange(DISPID dispID) override;
    HRESULT FreezeEvents(BOOL bFreeze) override;

    // IOleWindow, IOleInPlaceObject(Windowless), IOleInPlaceActiveObject (control_in_place.cpp).
    HRESULT GetWindow(HWND* phwnd) override;
    HRESULT ContextSensitiveHelp(BOOL fEnterMode) override;
    HRESULT InPlaceDeactivate() override;
    HRESULT UIDeactivate() override;
    HRESULT SetObjectRects(const RECT* lprcPosRect, const RECT* lprcClipRect) override;
    HRESULT ReactivateAndUndo() override;
    HRESULT OnWindowMessage(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT* plResult) override;
    HRESULT GetDropTarget(IDropTarget** ppDropTarget) override;
    HRESULT TranslateAccelerator(LPMSG lpmsg) override;
    HRESULT OnFrameWindowActivate(BOOL fActivate) override;
    HRESULT OnDocWindowActivate(BOOL fActivate) override;
    HRESULT ResizeBorder(const RECT* prcBorder, IOleInPlaceUIWindow* pUIWindow, BOOL fFrameWindow) override;
    HRESULT EnableModeless(BOOL fEnable) override;

    // IViewObject, IViewObject2, IViewObjectEx, IDataObject (control_view.cpp).
    HRESULT Draw(DWORD dwDrawAspect, LONG lindex, void* pvAspect, DVTARGETDEVICE* ptd, HDC hdcTargetDev, HDC hdcDraw,
                 const RECTL* lprcBounds, const RECTL* lprcWBounds, BOOL (*pfnContinue)(ULONG_PTR dwContinue),
                 ULONG_PTR dwContinue) override;
    HRESULT GetColorSet(DWORD dwDrawAspect, LONG lindex, void* pvAspect, DVTARGETDEVICE* ptd, HDC hicTargetDev,
                        LOGPALETTE** ppColorSet) override;
    HRESULT Freeze(DWORD dwDrawAspect, LONG lindex, void* pvAspect, DWORD* pdwFreeze) override;
    HRESULT Unfreeze(DWORD dwFreeze) override;
    HRESULT SetAdvise(DWORD aspects, DWORD advf, IAdviseSink* pAdvSink) override;
    HRESULT GetAdvise(DWORD* pAspects, DWORD* pAdvf, IAdviseSink** ppAdvSink) override;
    HRESULT GetExtent(DWORD dwDrawAspect, LONG lindex, DVTARGETDEVICE* ptd, SIZEL* lpsizel) override;
    HRESULT GetRect(DWORD dwAspect, RECTL* pRect) override;
    HRESULT GetViewStatus(DWORD* pdwStatus) override;
    HRESULT QueryHitPoint(DWORD dwAspect, const RECT* pRectBounds, POINT ptlLoc, LONG lCloseHint,
                          DWORD* pHitResult) override;
    HRESULT QueryHitRect(DWORD dwAspect, const RECT* pRectBounds, const RECT* pRectLoc, LONG lCloseHint,
                         DWORD* pHitResult) override;
    HRESULT GetNaturalExtent(DWORD dwAspect, LONG lindex, DVTARGETDEVICE* ptd, HDC hicTargetDev,
                             DVEXTENTINFO* pExtentInfo, SIZEL* pSizel) override;
    HRESULT GetData(FORMATETC* pformatetcIn, STGMEDIUM* pmedium) override;
    HRESULT GetDataHere(FORMATETC* pformatetc, STGMEDIUM* pmedium) override;
    HRESULT QueryGetData(FORMATETC* pformatetc) override;
    HRESULT GetCanonicalFormatEtc(FORMATETC* pformatectIn, FORMATETC* pformatetcOut) override;
    HRESULT SetData(FORMATETC* pformatetc, STGMEDIUM* pmedium, BOOL fRelease) override;
    HRESULT EnumFormatEtc(DWORD dwDirection, IEnumFORMATETC** ppenumFormatEtc) override;
    HRESULT DAdvise(FORMATETC* pformatetc, DWORD advf, IAdviseSink* pAdvSink, DWORD* pdwConnection) override;
    HRESULT DUnadvise(DWORD dwConnection) override;
    HRESULT EnumDAdvise(IEnumSTATDATA** ppenumAdvise) override;

    // IObjectSafety, IConnectionPointContainer, ISupportErrorInfo, IProvideClassInfo2
    // (control_class_info.cpp).
    HRESULT GetInterfaceSafetyOptions(REFIID riid, DWORD* pdwSupportedOptions, DWORD* pdwEnabledOptions) override;
    HRESULT SetInterfaceSafetyOptions(REFIID riid, DWORD dwOptionSetMask, DWORD dwEnabledOptions) override;
    HRESULT EnumConnectionPoints(IEnumConnectionPoints** ppEnum) override;
    HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) override;
    // S_FALSE for every interface unless the class says otherwise.
    HRESULT InterfaceSupportsErrorInfo(REFIID riid) override;
    HRESULT GetClassInfo(ITypeInfo** ppTI) override;
    HRESULT GetGUID(DWORD dwGuidKind, GUID* pGUID) override;
    // The type information of the dual interface riid, checked against its dispatch table when it is
    // first handed out (TYPE_E_TYPEMISMATCH when they differ); the library's errors.
    HRESULT GetDispatchTypeInfo(REFIID riid, std::span<const DispatchMember> table, ITypeInfo** ppTInfo);

    // The control's drawing; called for WM_PAINT and for IViewObject::Draw. Draws nothing here.
    virtual HRESULT OnDraw(const CONTROL_DRAWINFO& di);
    // Message map of the framework: WM_PAINT (BeginPaint, OnDraw over the client area, EndPaint)
    // and WM_MOUSEACTIVATE (activates the user interface, then default handling). The class's own
    // map handles its messages first and passes the others here.
    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD dwMsgMapID) override;

    // Notifications of a property change, in the order a stock property put uses them.
    // S_FALSE when a sink refused the change; the remaining sinks are not asked then.
    HRESULT FireOnRequestEdit(DISPID dispID);
    void FireOnChanged(DISPID dispID);
    // Redraw: invalidates the window when there is one, else tells the view advise sink.
    void FireViewChange();
    void SendOnDataChange();
    void SetDirty(BOOL bDirty) { m_bRequiresSave = bDirty; }

    // A stock property put: request edit (unless events are frozen; a refusal gives S_FALSE and
    // changes nothing), store, mark dirty, changed (unless frozen), redraw, data change. store()
    // returns S_OK or a failure that leaves the property as it was.
    template <class Store>
    HRESULT PutStockProperty(DISPID dispID, Store&& store)
    {
        if (m_nFreezeEvents == 0 && FireOnRequestEdit(dispID) == S_FALSE)
            return S_FALSE;
        const HRESULT hr = store();
        if (FAILED(hr))
            return hr;
        SetDirty(TRUE);
        if (m_nFreezeEvents == 0)
            FireOnChanged(dispID);
        FireViewChange();
        SendOnDataChange();
        return S_OK;
    }

    SIZEL m_sizeExtent = kDefaultExtent;
    SIZEL m_sizeNatural = kDefaultExtent;
    BOOL m_bRequiresSave = FALSE;
    LONG m_nFreezeEvents = 0;
    BOOL m_bInPlaceActive = FALSE;
    BOOL m_bUIActive = FALSE;
    DWORD m_dwCurrentSafety = 0;
    ComPtr<IOleClientSite> m_spClientSite;
    ComPtr<IOleInPlaceSite> m_spInPlaceSite;
    // The view advise sink (IViewObject::SetAdvise).
    ComPtr<IAdviseSink> m_spAdviseSink;
    DWORD m_dwViewAspects = 0;
    DWORD m_dwViewAdvf = 0;
    CAdviseSinks m_oleAdviseSinks;
    CAdviseSinks m_dataAdviseSinks;
    CConnectionPoint<IPropertyNotifySink> m_cpPropertyNotify;
    CConnectionPoint<IDispatch> m_cpEvents;

protected:
    // Activates in place: the site's window becomes the parent of the control's window, which is
    // created at the given position (or the one the site reports) and shown.
    HRESULT InPlaceActivate(LONG iVerb, const RECT* prcPosRect);
    HRESULT UIActivate();
    // Called by QuickActivate once the container's record has been checked, before the site is set.
    virtual void OnQuickActivate(const QACONTAINER& container);

    const ControlClassInfo& m_classInfo;

private:
    HRESULT QueryDispatch(ComPtr<IDispatch>& pDispatch);
    // The type information of guid in the class's type library, which is loaded once per object.
    HRESULT TypeInfoOfGuid(REFGUID guid, ComPtr<ITypeInfo>& pTypeInfo);
    HRESULT GetPersistedValues(std::vector<CVariant>& values);
    // The saved form of the properties as they are now.
    HRESULT EncodeProperties(std::vector<BYTE>& bytes);

    ComPtr<ITypeLib> m_pTypeLib;
    // The dual interface's type information once it has been checked against the dispatch table.
    ComPtr<ITypeInfo> m_pDispatchTypeInfo;
};
