#include <gtest/gtest.h>

#include "control/module.h"
#include "platform/com/guid.h"
#include "platform/com/task_memory.h"
#include "tests/control/camera_control_test_support.h"

namespace {

struct NamedIID {
    const char* pszName;
    IID iid;
};

// The interfaces the control answers, in the order of its QueryInterface table.
const NamedIID kAnswered[] = {
    {"IVormelMP4IPCameraControl", IID_IVormelMP4IPCameraControl},
    {"IDispatch", IID_IDispatch},
    {"IPersistStreamInit", IID_IPersistStreamInit},
    {"IPersist", IID_IPersist},
    {"IOleControl", IID_IOleControl},
    {"IOleObject", IID_IOleObject},
    {"IOleInPlaceActiveObject", IID_IOleInPlaceActiveObject},
    {"IOleWindow", IID_IOleWindow},
    {"IViewObjectEx", IID_IViewObjectEx},
    {"IViewObject2", IID_IViewObject2},
    {"IViewObject", IID_IViewObject},
    {"IOleInPlaceObjectWindowless", IID_IOleInPlaceObjectWindowless},
    {"IOleInPlaceObject", IID_IOleInPlaceObject},
    {"IPersistStorage", IID_IPersistStorage},
    {"ISpecifyPropertyPages", IID_ISpecifyPropertyPages},
    {"IQuickActivate", IID_IQuickActivate},
    {"IDataObject", IID_IDataObject},
    {"IObjectSafety", IID_IObjectSafety},
    {"IConnectionPointContainer", IID_IConnectionPointContainer},
    {"ISupportErrorInfo", IID_ISupportErrorInfo},
    {"IProvideClassInfo2", IID_IProvideClassInfo2},
    {"IProvideClassInfo", IID_IProvideClassInfo},
};

const NamedIID kRefused[] = {
    {"IPersistPropertyBag", IID_IPersistPropertyBag},
    {"IClassFactory", IID_IClassFactory},
    {"IStream", IID_IStream},
    {"IOleClientSite", IID_IOleClientSite},
    {"the event interface", DIID__IVormelMP4IPCameraControlEvents},
    {"IConnectionPoint", IID_IConnectionPoint},
};

std::string Text(REFIID iid)
{
    OLECHAR sz[40];
    StringFromGUID2(iid, sz, 40);
    return std::string(sz, sz + 38);
}

TEST(CameraControlIdentity, AnswersEveryListedInterfaceWithOneIdentity)
{
    TestControl control;
    ComPtr<IUnknown> pIdentity;
    ASSERT_EQ(control.pControl.As(pIdentity), S_OK);
    for (const NamedIID& entry : kAnswered) {
        SCOPED_TRACE(entry.pszName);
        void* pv = nullptr;
        ASSERT_EQ(control.pControl->QueryInterface(entry.iid, &pv), S_OK);
        auto* pInterface = static_cast<IUnknown*>(pv);
        IUnknown* pBack = nullptr;
        ASSERT_EQ(pInterface->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&pBack)), S_OK);
        EXPECT_EQ(pBack, pIdentity.Get());
        void* pAgain = nullptr;
        ASSERT_EQ(pInterface->QueryInterface(entry.iid, &pAgain), S_OK);
        EXPECT_EQ(pAgain, pv) << "an interface asked for again is the same pointer";
        static_cast<IUnknown*>(pAgain)->Release();
        pBack->Release();
        pInterface->Release();
    }
}

TEST(CameraControlIdentity, RefusesEverythingElseWithANullPointer)
{
    TestControl control;
    for (const NamedIID& entry : kRefused) {
        SCOPED_TRACE(entry.pszName);
        void* pv = &control;
        EXPECT_EQ(control.pControl->QueryInterface(entry.iid, &pv), E_NOINTERFACE);
        EXPECT_EQ(pv, nullptr);
    }
    EXPECT_EQ(control.pControl->QueryInterface(IID_IDispatch, nullptr), E_POINTER);
}

// An outer object that hands every interface but its own IUnknown to the aggregated control.
class Outer : public IUnknown {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown) {
            *ppv = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        return m_pInner->QueryInterface(riid, ppv);
    }
    ULONG AddRef() override { return ++m_nRefs; }
    ULONG Release() override { return --m_nRefs; }

    ULONG m_nRefs = 1;
    IUnknown* m_pInner = nullptr;
};

TEST(CameraControlIdentity, AggregatedTheOuterObjectIsTheIdentityAndOwnsTheCount)
{
    Outer outer;
    void* pv = &outer;
    EXPECT_EQ(VormelMP4IPCameraControl::CreateInstance(&outer, IID_IDispatch, &pv), CLASS_E_NOAGGREGATION);
    EXPECT_EQ(pv, nullptr);

    ASSERT_EQ(VormelMP4IPCameraControl::CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&outer.m_pInner)),
              S_OK);
    const LONG nLocks = g_controlModule.GetLockCount();
    EXPECT_GE(nLocks, 1);
    IOleObject* pOleObject = nullptr;
    ASSERT_EQ(outer.QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&pOleObject)), S_OK);
    EXPECT_EQ(outer.m_nRefs, 2u) << "the reference went to the outer object";
    IUnknown* pIdentity = nullptr;
    ASSERT_EQ(pOleObject->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&pIdentity)), S_OK);
    EXPECT_EQ(pIdentity, &outer);
    pIdentity->Release();
    pOleObject->Release();
    EXPECT_EQ(outer.m_nRefs, 1u);

    IUnknown* pInnerIdentity = nullptr;
    ASSERT_EQ(outer.m_pInner->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&pInnerIdentity)), S_OK);
    EXPECT_EQ(pInnerIdentity, outer.m_pInner) << "the inner unknown answers for itself";
    pInnerIdentity->Release();
    EXPECT_EQ(outer.m_pInner->Release(), 0u);
    EXPECT_EQ(g_controlModule.GetLockCount(), nLocks - 1);
}

// Records the module's lock count while the object is being destroyed.
class LockCountAtDestruction : public VormelMP4IPCameraControl {
public:
    ~LockCountAtDestruction() override { s_nSeen = g_controlModule.GetLockCount(); }
    static LONG s_nSeen;
};
LONG LockCountAtDestruction::s_nSeen = -1;

// The destructor stops the stream's threads: the library must not be unloadable before it is done.
TEST(CameraControlIdentity, TheModuleStaysLockedUntilTheObjectIsDestroyedAlsoWhenAggregated)
{
    ASSERT_EQ(g_controlModule.GetLockCount(), 0);
    IUnknown* pUnknown = nullptr;
    ASSERT_EQ(CreateComInstance<LockCountAtDestruction>(nullptr, IID_IUnknown, reinterpret_cast<void**>(&pUnknown)),
              S_OK);
    EXPECT_EQ(pUnknown->Release(), 0u);
    EXPECT_EQ(LockCountAtDestruction::s_nSeen, 1);
    EXPECT_EQ(g_controlModule.GetLockCount(), 0);

    Outer outer;
    LockCountAtDestruction::s_nSeen = -1;
    ASSERT_EQ(
        CreateComInstance<LockCountAtDestruction>(&outer, IID_IUnknown, reinterpret_cast<void**>(&outer.m_pInner)),
        S_OK);
    EXPECT_EQ(outer.m_pInner->Release(), 0u);
    EXPECT_EQ(LockCountAtDestruction::s_nSeen, 1);
    EXPECT_EQ(g_controlModule.GetLockCount(), 0);
}

TEST(CameraControlIdentity, TheModuleCountsLiveObjectsAndServerLocksButNotItsFactory)
{
    ASSERT_EQ(g_controlModule.GetLockCount(), 0);
    void* pv = &pv;
    EXPECT_EQ(g_controlModule.GetClassObject(IID_IDispatch, IID_IClassFactory, &pv), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(pv, nullptr);
    EXPECT_EQ(g_controlModule.GetClassObject(CLSID_VormelMP4IPCameraControl, IID_IClassFactory, nullptr), E_POINTER);

    ComPtr<IClassFactory> pFactory;
    ASSERT_EQ(g_controlModule.GetClassObject(CLSID_VormelMP4IPCameraControl, IID_IClassFactory,
                                             reinterpret_cast<void**>(pFactory.ReleaseAndGetAddressOf())),
              S_OK);
    ComPtr<IClassFactory> pSame;
    ASSERT_EQ(g_controlModule.GetClassObject(CLSID_VormelMP4IPCameraControl, IID_IUnknown,
                                             reinterpret_cast<void**>(pSame.ReleaseAndGetAddressOf())),
              S_OK);
    EXPECT_EQ(static_cast<void*>(pSame.Get()), static_cast<void*>(pFactory.Get())) << "one factory, kept";
    EXPECT_EQ(g_controlModule.GetLockCount(), 0);

    ComPtr<IOleObject> pObject;
    ASSERT_EQ(
        pFactory->CreateInstance(nullptr, IID_IOleObject, reinterpret_cast<void**>(pObject.ReleaseAndGetAddressOf())),
        S_OK);
    EXPECT_EQ(g_controlModule.GetLockCount(), 1);
    EXPECT_EQ(pFactory->CreateInstance(nullptr, IID_IStream, &pv), E_NOINTERFACE);
    EXPECT_EQ(pv, nullptr);
    EXPECT_EQ(g_controlModule.GetLockCount(), 1) << "the refused object is gone again";
    EXPECT_EQ(pFactory->LockServer(TRUE), S_OK);
    EXPECT_EQ(g_controlModule.GetLockCount(), 2);
    EXPECT_EQ(pFactory->LockServer(FALSE), S_OK);
    pObject.Reset();
    pFactory.Reset();
    pSame.Reset();
    EXPECT_EQ(g_controlModule.GetLockCount(), 0);
}

struct SafetyCase {
    const char* pszName;
    IID iid;
    DWORD dwMask;
    DWORD dwEnabled;
    HRESULT hr;
    DWORD dwAfter;
};

TEST(CameraControlIdentity, SafetyOptionsAllowOnlyTheUntrustedCallerBit)
{
    constexpr DWORD kCaller = INTERFACESAFE_FOR_UNTRUSTED_CALLER;
    constexpr DWORD kData = INTERFACESAFE_FOR_UNTRUSTED_DATA;
    // Applied in turn to one control; dwAfter is what GetInterfaceSafetyOptions reports then.
    const SafetyCase cases[] = {
        {"set for IDispatch", IID_IDispatch, kCaller, kCaller, S_OK, kCaller},
        {"data bit in the mask", IID_IDispatch, kCaller | kData, kCaller | kData, E_FAIL, kCaller},
        {"data bit alone", IID_IPersistStreamInit, kData, 0, E_FAIL, kCaller},
        {"interface not answered", IID_IPersistPropertyBag, kCaller, 0, E_NOINTERFACE, kCaller},
        {"enabled bits outside the mask are ignored", IID_IDispatch, 0, kCaller | kData, S_OK, kCaller},
        {"clear for IPersistStreamInit", IID_IPersistStreamInit, kCaller, 0, S_OK, 0},
    };
    TestControl control;
    const ComPtr<IObjectSafety> pSafety = control.As<IObjectSafety>();
    DWORD dwSupported = 9;
    DWORD dwEnabled = 9;
    ASSERT_EQ(pSafety->GetInterfaceSafetyOptions(IID_IDispatch, &dwSupported, &dwEnabled), S_OK);
    EXPECT_EQ(dwSupported, kCaller);
    EXPECT_EQ(dwEnabled, 0u) << "nothing is enabled at first";
    for (const SafetyCase& c : cases) {
        SCOPED_TRACE(c.pszName);
        EXPECT_EQ(pSafety->SetInterfaceSafetyOptions(c.iid, c.dwMask, c.dwEnabled), c.hr);
        ASSERT_EQ(pSafety->GetInterfaceSafetyOptions(IID_IDispatch, &dwSupported, &dwEnabled), S_OK);
        EXPECT_EQ(dwEnabled, c.dwAfter);
    }
    EXPECT_EQ(pSafety->GetInterfaceSafetyOptions(IID_IPersistPropertyBag, &dwSupported, &dwEnabled), E_NOINTERFACE);
    EXPECT_EQ(dwSupported, 0u);
    EXPECT_EQ(dwEnabled, 0u);
    EXPECT_EQ(pSafety->GetInterfaceSafetyOptions(IID_IDispatch, nullptr, &dwEnabled), E_POINTER);
}

TEST(CameraControlIdentity, ErrorInfoClassInfoAndSettingsDescribeTheClass)
{
    TestControl control;
    const ComPtr<ISupportErrorInfo> pErrorInfo = control.As<ISupportErrorInfo>();
    EXPECT_EQ(pErrorInfo->InterfaceSupportsErrorInfo(IID_IVormelMP4IPCameraControl), S_OK);
    EXPECT_EQ(pErrorInfo->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);
    EXPECT_EQ(pErrorInfo->InterfaceSupportsErrorInfo(IID_IOleObject), S_FALSE);

    GUID guid{};
    const ComPtr<IProvideClassInfo2> pClassInfo = control.As<IProvideClassInfo2>();
    ASSERT_EQ(pClassInfo->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, &guid), S_OK);
    EXPECT_EQ(Text(guid), "{A2D5F803-7E4C-4B19-95AF-3E6B1C8D2F07}");
    EXPECT_EQ(pClassInfo->GetGUID(2, &guid), E_INVALIDARG);
    EXPECT_EQ(pClassInfo->GetGUID(GUIDKIND_DEFAULT_SOURCE_DISP_IID, nullptr), E_POINTER);

    CLSID clsid{};
    ASSERT_EQ(control.As<IPersistStreamInit>()->GetClassID(&clsid), S_OK);
    EXPECT_EQ(Text(clsid), "{6F1A3C55-9E2B-4D70-8B14-2C5E7A9D0F31}");
    const ComPtr<IOleObject> pOleObject = control.As<IOleObject>();
    ASSERT_EQ(pOleObject->GetUserClassID(&clsid), S_OK);
    EXPECT_EQ(clsid, CLSID_VormelMP4IPCameraControl);

    DWORD dwStatus = 0;
    ASSERT_EQ(pOleObject->GetMiscStatus(DVASPECT_CONTENT, &dwStatus), S_OK);
    EXPECT_EQ(dwStatus, 131473u);
    SIZEL extent{};
    ASSERT_EQ(pOleObject->GetExtent(DVASPECT_CONTENT, &extent), S_OK);
    EXPECT_EQ(extent.cx, 5080);
    EXPECT_EQ(extent.cy, 5080);
    EXPECT_EQ(pOleObject->GetExtent(DVASPECT_ICON, &extent), DV_E_DVASPECT);

    CAUUID pages{};
    ASSERT_EQ(control.As<ISpecifyPropertyPages>()->GetPages(&pages), S_OK);
    ASSERT_EQ(pages.cElems, 1u);
    EXPECT_EQ(Text(pages.pElems[0]), "{7EBDAAE1-8120-11CF-899F-00AA00688B10}");
    CoTaskMemFree(pages.pElems);
}

// A script engine's event sink: IDispatch answered under the event interface's id.
class EventSink : public CComObjectRoot, public IDispatch {
public:
    virtual ~EventSink() = default;
    static std::span<const InterfaceEntry> InterfaceTable()
    {
        static constexpr InterfaceEntry kTable[] = {
            InterfaceRow<EventSink, IDispatch>(),
            {&DIID__IVormelMP4IPCameraControlEvents,
             [](CComObjectRoot* p) -> IUnknown* { return static_cast<IDispatch*>(static_cast<EventSink*>(p)); }},
        };
        return kTable;
    }
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override
    {
        ++m_nInvokes;
        return S_OK;
    }
    int m_nInvokes = 0;
};

TEST(CameraControlIdentity, ConnectionPointsForPropertyChangesAndTheSilentEvents)
{
    TestControl control;
    const ComPtr<IConnectionPointContainer> pContainer = control.As<IConnectionPointContainer>();
    auto pSink = RecordingSink::Create();

    for (const IID& iid : {IID_IPropertyNotifySink, DIID__IVormelMP4IPCameraControlEvents}) {
        ComPtr<IConnectionPoint> pPoint;
        ASSERT_EQ(pContainer->FindConnectionPoint(iid, pPoint.ReleaseAndGetAddressOf()), S_OK);
        IID pointIid{};
        ASSERT_EQ(pPoint->GetConnectionInterface(&pointIid), S_OK);
        EXPECT_EQ(pointIid, iid);
        ComPtr<IConnectionPointContainer> pBack;
        ASSERT_EQ(pPoint->GetConnectionPointContainer(pBack.ReleaseAndGetAddressOf()), S_OK);
        EXPECT_EQ(pBack.Get(), pContainer.Get());
    }

    ComPtr<IConnectionPoint> pNotify;
    ASSERT_EQ(pContainer->FindConnectionPoint(IID_IPropertyNotifySink, pNotify.ReleaseAndGetAddressOf()), S_OK);
    DWORD dwCookie = 0;
    ASSERT_EQ(pNotify->Advise(static_cast<IPropertyNotifySink*>(pSink.Get()), &dwCookie), S_OK);
    EXPECT_NE(dwCookie, 0u);
    EXPECT_EQ(pNotify->Unadvise(dwCookie), S_OK);
    EXPECT_EQ(pNotify->Unadvise(dwCookie), CONNECT_E_NOCONNECTION);

    ComPtr<IConnectionPoint> pEvents;
    ASSERT_EQ(pContainer->FindConnectionPoint(DIID__IVormelMP4IPCameraControlEvents, pEvents.ReleaseAndGetAddressOf()),
              S_OK);
    EXPECT_EQ(pEvents->Advise(static_cast<IPropertyNotifySink*>(pSink.Get()), &dwCookie), CONNECT_E_CANNOTCONNECT)
        << "the sink does not answer the event interface";
    EXPECT_EQ(dwCookie, 0u);
    ComPtr<CComObject<EventSink>> pEventSink(new CComObject<EventSink>());
    ASSERT_EQ(pEvents->Advise(static_cast<IDispatch*>(pEventSink.Get()), &dwCookie), S_OK);
    EXPECT_EQ(control.pControl->put_BackColor(0x00FF00), S_OK);
    EXPECT_EQ(pEventSink->m_nInvokes, 0) << "the event interface has no members";
    EXPECT_EQ(pEvents->Unadvise(dwCookie), S_OK);

    IConnectionPoint* pNone = pNotify.Get();
    EXPECT_EQ(pContainer->FindConnectionPoint(IID_IDispatch, &pNone), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(pNone, nullptr);
}

} // namespace
