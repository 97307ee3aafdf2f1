// The control's identity as tables: the class settings with the property map, the interfaces it
// answers in QueryInterface order, and the members of its dispatch interface.
#include "control/camera_control.h"

namespace {

using C = VormelMP4IPCameraControl;
using I = IVormelMP4IPCameraControl;

// The persisted properties: _cx and _cy, with no dispatch id, are stored as the control's extents,
// and the rest go through the dispatch interface with their variant types; only BackColor offers a
// property page, the stock colour page.
constexpr PropertyMapEntry kPropertyMap[] = {
    {u"_cx", 0, PropertyStorage::ExtentWidth, VT_UI4, nullptr},
    {u"_cy", 0, PropertyStorage::ExtentHeight, VT_UI4, nullptr},
    {u"BackColor", DISPID_BACKCOLOR, PropertyStorage::Dispatch, VT_UI4, &CLSID_StockColorPage},
    {u"Caption", DISPID_CAPTION, PropertyStorage::Dispatch, VT_BSTR, nullptr},
    {u"Enabled", DISPID_ENABLED, PropertyStorage::Dispatch, VT_BOOL, nullptr},
};

// RECOMPOSEONRESIZE | CANTLINKINSIDE | INSIDEOUT | ACTIVATEWHENVISIBLE | SETCLIENTSITEFIRST.
constexpr DWORD kMiscStatus = OLEMISC_RECOMPOSEONRESIZE | OLEMISC_CANTLINKINSIDE | OLEMISC_INSIDEOUT |
                              OLEMISC_ACTIVATEWHENVISIBLE | OLEMISC_SETCLIENTSITEFIRST;
// Pins the combined flag value, so any change to the set above fails to compile until this is
// checked.
static_assert(kMiscStatus == 131473);

// Passed to CComControlBase by the constructor. It joins the class and event ids, the misc status,
// safety for untrusted callers, a visible child window that clips siblings and children, the
// property map and the loader of the type library.
constexpr ControlClassInfo kClassInfo = {
    &CLSID_VormelMP4IPCameraControl,
    &DIID__IVormelMP4IPCameraControlEvents,
    kMiscStatus,
    INTERFACESAFE_FOR_UNTRUSTED_CALLER,
    WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN,
    kPropertyMap,
    &VormelMP4IPCameraControl::LoadTypeLibrary,
};

// Searched in this order by QueryInterface. A row with two interfaces answers the first through
// the second, so IDispatch and IOleWindow, for example, share the pointer of the interface that
// derives from them.
constexpr InterfaceEntry kInterfaces[] = {
    InterfaceRow<C, IVormelMP4IPCameraControl>(),
    InterfaceRow<C, IDispatch, IVormelMP4IPCameraControl>(),
    InterfaceRow<C, IPersistStreamInit>(),
    InterfaceRow<C, IPersist, IPersistStreamInit>(),
    InterfaceRow<C, IOleControl>(),
    InterfaceRow<C, IOleObject>(),
    InterfaceRow<C, IOleInPlaceActiveObject>(),
    InterfaceRow<C, IOleWindow, IOleInPlaceObjectWindowless>(),
    InterfaceRow<C, IViewObjectEx>(),
    InterfaceRow<C, IViewObject2, IViewObjectEx>(),
    InterfaceRow<C, IViewObject, IViewObjectEx>(),
    InterfaceRow<C, IOleInPlaceObjectWindowless>(),
    InterfaceRow<C, IOleInPlaceObject, IOleInPlaceObjectWindowless>(),
    InterfaceRow<C, IPersistStorage>(),
    InterfaceRow<C, ISpecifyPropertyPages>(),
    InterfaceRow<C, IQuickActivate>(),
    InterfaceRow<C, IDataObject>(),
    InterfaceRow<C, IObjectSafety>(),
    InterfaceRow<C, IConnectionPointContainer>(),
    InterfaceRow<C, ISupportErrorInfo>(),
    InterfaceRow<C, IProvideClassInfo2>(),
    InterfaceRow<C, IProvideClassInfo, IProvideClassInfo2>(),
};

// Short aliases keep each row of the member table on one line.
constexpr DispatchKind kGet = DispatchKind::PropertyGet;
constexpr DispatchKind kPut = DispatchKind::PropertyPut;
// GetVideoWidth, GetVideoHeight, GetControlVersion and GetSupportedFormats are listed as methods
// but are invoked through InvokeGetter, because each hands its result back through a single
// out-pointer. Ids 1 to 6 are the control's own members, and the stock properties keep their
// standard dispatch ids.
constexpr DispatchKind kMethod = DispatchKind::Method;

// The members as the type library (resources/type_library.txt) describes them, which holds their
// help texts and parameters; the control checks the two against each other when it first hands
// out its type information.
constexpr DispatchMember kDispatchMembers[] = {
    {DISPID_BACKCOLOR, u"BackColor", kPut, VT_UI4, &InvokePutter<VT_UI4, &I::put_BackColor>},
    {DISPID_BACKCOLOR, u"BackColor", kGet, VT_UI4, &InvokeGetter<VT_UI4, &I::get_BackColor>},
    {DISPID_ENABLED, u"Enabled", kPut, VT_BOOL, &InvokePutter<VT_BOOL, &I::put_Enabled>},
    {DISPID_ENABLED, u"Enabled", kGet, VT_BOOL, &InvokeGetter<VT_BOOL, &I::get_Enabled>},
    {DISPID_HWND, u"HWND", kGet, VT_I4, &InvokeGetter<VT_I4, &I::get_HWND>},
    {DISPID_CAPTION, u"Caption", kPut, VT_BSTR, &InvokePutter<VT_BSTR, &I::put_Caption>},
    {DISPID_CAPTION, u"Caption", kGet, VT_BSTR, &InvokeGetter<VT_BSTR, &I::get_Caption>},
    {1, u"URL", kPut, VT_BSTR, &InvokePutter<VT_BSTR, &I::put_URL>},
    {1, u"URL", kGet, VT_BSTR, &InvokeGetter<VT_BSTR, &I::get_URL>},
    {2, u"EnableResize", kPut, VT_BOOL, &InvokePutter<VT_BOOL, &I::put_EnableResize>},
    {2, u"EnableResize", kGet, VT_BOOL, &InvokeGetter<VT_BOOL, &I::get_EnableResize>},
    {3, u"GetVideoWidth", kMethod, VT_I4, &InvokeGetter<VT_I4, &I::GetVideoWidth>},
    {4, u"GetVideoHeight", kMethod, VT_I4, &InvokeGetter<VT_I4, &I::GetVideoHeight>},
    {5, u"GetControlVersion", kMethod, VT_UI4, &InvokeGetter<VT_UI4, &I::GetControlVersion>},
    {6, u"GetSupportedFormats", kMethod, VT_BSTR, &InvokeGetter<VT_BSTR, &I::GetSupportedFormats>},
};

} // namespace

// Every table is a constexpr array with static storage, so the returned references and spans stay
// valid while the module is loaded.
const ControlClassInfo& VormelMP4IPCameraControl::ClassInfo() { return kClassInfo; }

std::span<const InterfaceEntry> VormelMP4IPCameraControl::InterfaceTable() { return kInterfaces; }

std::span<const DispatchMember> VormelMP4IPCameraControl::DispatchTable() { return kDispatchMembers; }

// Only the control's own interface reports rich error information; every other interface,
// IDispatch included, gets S_FALSE.
HRESULT VormelMP4IPCameraControl::InterfaceSupportsErrorInfo(REFIID riid)
{
    return riid == IID_IVormelMP4IPCameraControl ? S_OK : S_FALSE;
}
