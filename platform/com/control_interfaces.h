/*
 * Declares the COM interface structs and IIDs for these control interfaces, along with
 * QACONTAINER, QACONTROL and CAUUID, which carry data through them. Each interface is followed by
 * a kIIDOf specialization, so code that names an interface type can find its IID. The virtual
 * methods follow the order of the standard COM interfaces, because callers across the COM boundary
 * reach them by vtable position, not by name, so the order must not change.
 */
#pragma once
// Interfaces of an ActiveX control beyond embedding: connection points and the property-change
// sink, property pages, quick activation, safety options, error information and class
// information.

#include "platform/com/ole_object.h"

// These are only declared, since the structures here hold nothing but pointers to them.
struct ITypeInfo;
struct IEnumConnections;
struct IFont;
struct IOleUndoManager;
struct IBindHost;
struct IOleControlSite;
struct IServiceProvider;
// Declaring the tag type gives QACONTAINER a palette handle type without defining what the handle
// points to.
struct HPALETTE__;
using HPALETTE = HPALETTE__*;

inline constexpr IID IID_IProvideClassInfo = {
    0xB196B283, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
inline constexpr IID IID_IConnectionPointContainer = {
    0xB196B284, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
inline constexpr IID IID_IEnumConnectionPoints = {
    0xB196B285, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
inline constexpr IID IID_IConnectionPoint = {
    0xB196B286, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
inline constexpr IID IID_ISpecifyPropertyPages = {
    0xB196B28B, 0xBAB4, 0x101A, {0xB6, 0x9C, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
inline constexpr IID IID_IPropertyNotifySink = {
    0x9BFBBC02, 0xEFF1, 0x101A, {0x84, 0xED, 0x00, 0xAA, 0x00, 0x34, 0x1D, 0x07}};
inline constexpr IID IID_IProvideClassInfo2 = {
    0xA6BC3AC0, 0xDBAA, 0x11CE, {0x9D, 0xE3, 0x00, 0xAA, 0x00, 0x4B, 0xB8, 0x51}};
inline constexpr IID IID_IQuickActivate = {
    0xCF51ED10, 0x62FE, 0x11CF, {0xBF, 0x86, 0x00, 0xA0, 0xC9, 0x03, 0x48, 0x36}};
inline constexpr IID IID_IObjectSafety = {0xCB5BDC81, 0x93C1, 0x11CF, {0x8F, 0x20, 0x00, 0x80, 0x5F, 0x2C, 0xD0, 0x64}};
inline constexpr IID IID_ISupportErrorInfo = {
    0xDF0B3D60, 0x548F, 0x101B, {0x8E, 0x65, 0x08, 0x00, 0x2B, 0x2B, 0xD1, 0x19}};

// The stock colour property page.
inline constexpr CLSID CLSID_StockColorPage = {
    0x7EBDAAE1, 0x8120, 0x11CF, {0x89, 0x9F, 0x00, 0xAA, 0x00, 0x68, 0x8B, 0x10}};

// The safety bits are distinct, so they can be combined in the supported, enabled and mask words
// of IObjectSafety.
inline constexpr DWORD INTERFACESAFE_FOR_UNTRUSTED_CALLER = 0x1;
inline constexpr DWORD INTERFACESAFE_FOR_UNTRUSTED_DATA = 0x2;

// The only kind that GetGUID accepts.
inline constexpr DWORD GUIDKIND_DEFAULT_SOURCE_DISP_IID = 1;

struct IPropertyNotifySink : IUnknown {
    virtual HRESULT OnChanged(DISPID dispID) = 0;
    // S_OK allows the change, S_FALSE refuses it.
    virtual HRESULT OnRequestEdit(DISPID dispID) = 0;
};
template <>
inline constexpr IID kIIDOf<IPropertyNotifySink> = IID_IPropertyNotifySink;

struct IConnectionPointContainer;

struct IConnectionPoint : IUnknown {
    virtual HRESULT GetConnectionInterface(IID* pIID) = 0;
    virtual HRESULT GetConnectionPointContainer(IConnectionPointContainer** ppCPC) = 0;
    // The cookie written to pdwCookie is the value Unadvise later takes to end that connection.
    virtual HRESULT Advise(IUnknown* pUnkSink, DWORD* pdwCookie) = 0;
    virtual HRESULT Unadvise(DWORD dwCookie) = 0;
    virtual HRESULT EnumConnections(IEnumConnections** ppEnum) = 0;
};
template <>
inline constexpr IID kIIDOf<IConnectionPoint> = IID_IConnectionPoint;

// Next gives up to cConnections points (S_FALSE when fewer were left); pcFetched may be null only
// when one is asked for.
struct IEnumConnectionPoints : IUnknown {
    virtual HRESULT Next(ULONG cConnections, IConnectionPoint** ppCP, ULONG* pcFetched) = 0;
    virtual HRESULT Skip(ULONG cConnections) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumConnectionPoints** ppEnum) = 0;
};
template <>
inline constexpr IID kIIDOf<IEnumConnectionPoints> = IID_IEnumConnectionPoints;

struct IConnectionPointContainer : IUnknown {
    virtual HRESULT EnumConnectionPoints(IEnumConnectionPoints** ppEnum) = 0;
    virtual HRESULT FindConnectionPoint(REFIID riid, IConnectionPoint** ppCP) = 0;
};
template <>
inline constexpr IID kIIDOf<IConnectionPointContainer> = IID_IConnectionPointContainer;

// A counted array of GUIDs allocated with CoTaskMemAlloc; the receiver frees pElems.
struct CAUUID {
    ULONG cElems;
    GUID* pElems;
};

struct ISpecifyPropertyPages : IUnknown {
    virtual HRESULT GetPages(CAUUID* pPages) = 0;
};
template <>
inline constexpr IID kIIDOf<ISpecifyPropertyPages> = IID_ISpecifyPropertyPages;

// Filled by the container for QuickActivate. cbSize tells how much of the structure the caller
// filled; the control requires it to reach at least pFont, so the members before pFont must keep
// their place.
struct QACONTAINER {
    ULONG cbSize;
    IOleClientSite* pClientSite;
    IAdviseSink* pAdviseSink;
    IPropertyNotifySink* pPropertyNotifySink;
    IUnknown* pUnkEventSink;
    DWORD dwAmbientFlags;
    OLE_COLOR colorFore;
    OLE_COLOR colorBack;
    IFont* pFont;
    IOleUndoManager* pUndoMgr;
    DWORD dwAppearance;
    LONG lcid;
    HPALETTE hpal;
    IBindHost* pBindHost;
    IOleControlSite* pOleControlSite;
    IServiceProvider* pServiceProvider;
};

// Filled by the control in return with its status words and the cookies from advising the
// container's sinks.
struct QACONTROL {
    ULONG cbSize;
    DWORD dwMiscStatus;
    DWORD dwViewStatus;
    // Cookies from the event and property-notify connection points; 0 when the container supplied
    // no sink.
    DWORD dwEventCookie;
    DWORD dwPropNotifyCookie;
    DWORD dwPointerActivationPolicy;
};

struct IQuickActivate : IUnknown {
    virtual HRESULT QuickActivate(QACONTAINER* pQaContainer, QACONTROL* pQaControl) = 0;
    virtual HRESULT SetContentExtent(SIZEL* pSizel) = 0;
    virtual HRESULT GetContentExtent(SIZEL* pSizel) = 0;
};
template <>
inline constexpr IID kIIDOf<IQuickActivate> = IID_IQuickActivate;

struct IObjectSafety : IUnknown {
    // Both outputs are bit sets of the INTERFACESAFE_ values above.
    virtual HRESULT GetInterfaceSafetyOptions(REFIID riid, DWORD* pdwSupportedOptions, DWORD* pdwEnabledOptions) = 0;
    // Only bits set in dwOptionSetMask change, and each takes its value from dwEnabledOptions.
    virtual HRESULT SetInterfaceSafetyOptions(REFIID riid, DWORD dwOptionSetMask, DWORD dwEnabledOptions) = 0;
};
template <>
inline constexpr IID kIIDOf<IObjectSafety> = IID_IObjectSafety;

struct ISupportErrorInfo : IUnknown {
    // S_OK means the interface reports errors through error objects; S_FALSE means it does not.
    virtual HRESULT InterfaceSupportsErrorInfo(REFIID riid) = 0;
};
template <>
inline constexpr IID kIIDOf<ISupportErrorInfo> = IID_ISupportErrorInfo;

struct IProvideClassInfo : IUnknown {
    virtual HRESULT GetClassInfo(ITypeInfo** ppTI) = 0;
};
template <>
inline constexpr IID kIIDOf<IProvideClassInfo> = IID_IProvideClassInfo;

struct IProvideClassInfo2 : IProvideClassInfo {
    // dwGuidKind selects which GUID to return; GUIDKIND_DEFAULT_SOURCE_DISP_IID asks for the
    // default event interface.
    virtual HRESULT GetGUID(DWORD dwGuidKind, GUID* pGUID) = 0;
};
template <>
inline constexpr IID kIIDOf<IProvideClassInfo2> = IID_IProvideClassInfo2;
