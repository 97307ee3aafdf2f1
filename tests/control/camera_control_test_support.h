#pragma once
// Helpers of the camera control tests: creating the control, calling it through IDispatch, a sink
// that records the notifications it gets, and a host window with a site to activate it in.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "control/camera_control.h"
#include "platform/com/client_site.h"
#include "platform/com/memory_stream.h"

// The control with its stream-state seam in reach.
class SeamedControl : public VormelMP4IPCameraControl {
public:
    using VormelMP4IPCameraControl::EnterStreamState;
};

// A new control (of the class TControl, the control or one derived from it) and its C++ object
// (for the members a test sets up or inspects).
template <class TControl = VormelMP4IPCameraControl>
struct TestControlOf {
    ComPtr<IVormelMP4IPCameraControl> pControl;
    TControl* pObject = nullptr;

    TestControlOf()
    {
        EXPECT_EQ(CreateComInstance<TControl>(nullptr, IID_IVormelMP4IPCameraControl,
                                              reinterpret_cast<void**>(pControl.ReleaseAndGetAddressOf())),
                  S_OK);
        pObject = static_cast<TControl*>(pControl.Get());
    }

    template <class I>
    ComPtr<I> As() const
    {
        ComPtr<I> p;
        EXPECT_EQ(pControl.As(p), S_OK);
        return p;
    }
};
using TestControl = TestControlOf<>;

inline HRESULT InvokeGet(IDispatch* pDispatch, DISPID dispid, VARIANT* pResult,
                         WORD wFlags = DISPATCH_METHOD | DISPATCH_PROPERTYGET)
{
    DISPPARAMS params{nullptr, nullptr, 0, 0};
    return pDispatch->Invoke(dispid, IID_NULL, 0, wFlags, &params, pResult, nullptr, nullptr);
}

inline HRESULT InvokePut(IDispatch* pDispatch, DISPID dispid, VARIANT& value, UINT* puArgErr = nullptr)
{
    DISPID namedPut = DISPID_PROPERTYPUT;
    DISPPARAMS params{&value, &namedPut, 1, 1};
    return pDispatch->Invoke(dispid, IID_NULL, 0, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, puArgErr);
}

inline CVariant TextVariant(std::u16string_view text)
{
    CVariant v;
    v.vt = VT_BSTR;
    v.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return v;
}

inline CVariant NumberVariant(VARTYPE vt, LONG nValue)
{
    CVariant v;
    v.vt = vt;
    if (vt == VT_BOOL || vt == VT_I2)
        v.iVal = static_cast<SHORT>(nValue);
    else
        v.lVal = nValue;
    return v;
}

// Answers IPropertyNotifySink (refusing edits while m_bRefuse is set) and IAdviseSink, and records
// each call as text: "RequestEdit -501", "Changed -501", "ViewChange", "DataChange", "Save", "Close".
class RecordingSink : public CComObjectRoot, public IPropertyNotifySink, public IAdviseSink {
public:
    virtual ~RecordingSink() = default;

    static std::span<const InterfaceEntry> InterfaceTable()
    {
        static constexpr InterfaceEntry kTable[] = {InterfaceRow<RecordingSink, IPropertyNotifySink>(),
                                                    InterfaceRow<RecordingSink, IAdviseSink>()};
        return kTable;
    }
    static ComPtr<CComObject<RecordingSink>> Create()
    {
        ComPtr<CComObject<RecordingSink>> pSink(new CComObject<RecordingSink>());
        return pSink;
    }

    HRESULT OnChanged(DISPID dispID) override
    {
        m_events.push_back("Changed " + std::to_string(dispID));
        return S_OK;
    }
    HRESULT OnRequestEdit(DISPID dispID) override
    {
        m_events.push_back("RequestEdit " + std::to_string(dispID));
        return m_bRefuse ? S_FALSE : S_OK;
    }
    void OnDataChange(FORMATETC*, STGMEDIUM*) override { m_events.push_back("DataChange"); }
    void OnViewChange(DWORD, LONG) override { m_events.push_back("ViewChange"); }
    void OnRename(IMoniker*) override {}
    void OnSave() override { m_events.push_back("Save"); }
    void OnClose() override { m_events.push_back("Close"); }

    bool m_bRefuse = false;
    std::vector<std::string> m_events;
};

// Connects a sink to the control's property-change point and to its view and data advice.
inline void AdvisePropertySink(const TestControl& control, CComObject<RecordingSink>* pSink)
{
    ComPtr<IConnectionPoint> pPoint;
    ASSERT_EQ(control.As<IConnectionPointContainer>()->FindConnectionPoint(IID_IPropertyNotifySink,
                                                                           pPoint.ReleaseAndGetAddressOf()),
              S_OK);
    DWORD dwCookie = 0;
    ASSERT_EQ(pPoint->Advise(static_cast<IPropertyNotifySink*>(pSink), &dwCookie), S_OK);
}

inline void AdviseViewAndData(const TestControl& control, CComObject<RecordingSink>* pSink)
{
    ASSERT_EQ(control.As<IViewObjectEx>()->SetAdvise(DVASPECT_CONTENT, 0, pSink), S_OK);
    FORMATETC format{0, nullptr, DVASPECT_CONTENT, -1, TYMED_NULL};
    DWORD dwCookie = 0;
    ASSERT_EQ(control.As<IDataObject>()->DAdvise(&format, ADVF_NODATA, pSink, &dwCookie), S_OK);
}

// Bytes of a stream from its start.
inline std::vector<BYTE> StreamBytes(IStream* pStream)
{
    STATSTG stat{};
    EXPECT_EQ(pStream->Stat(&stat, STATFLAG_NONAME), S_OK);
    std::vector<BYTE> bytes(static_cast<size_t>(stat.cbSize.QuadPart));
    EXPECT_EQ(pStream->Seek(LARGE_INTEGER{0}, STREAM_SEEK_SET, nullptr), S_OK);
    ULONG cbRead = 0;
    EXPECT_EQ(pStream->Read(bytes.data(), static_cast<ULONG>(bytes.size()), &cbRead), S_OK);
    return bytes;
}

// What the control saves now.
inline std::vector<BYTE> SavedBytes(const TestControl& control)
{
    ComPtr<IStream> pStream;
    EXPECT_EQ(CreateMemoryStream(nullptr, 0, pStream.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(control.As<IPersistStreamInit>()->Save(pStream.Get(), FALSE), S_OK);
    return StreamBytes(pStream.Get());
}

// A top-level host window and a site in it at kPosition.
class ControlHost {
public:
    static constexpr RECT kPosition = {10, 20, 330, 260};

    ControlHost()
    {
        static const ATOM s_atom = [] {
            WNDCLASSW wc{};
            wc.lpfnWndProc = &DefWindowProcW;
            wc.lpszClassName = u"TestHostWindow";
            return RegisterClassW(&wc);
        }();
        (void)s_atom;
        m_hWnd = CreateWindowExW(0, u"TestHostWindow", u"", WS_VISIBLE, 0, 0, 640, 480, nullptr, nullptr, nullptr,
                                 nullptr);
        ValidateRect(m_hWnd, nullptr);
        EXPECT_EQ(CreateSimpleClientSite(m_hWnd, kPosition, IID_IOleClientSite,
                                         reinterpret_cast<void**>(m_pSite.ReleaseAndGetAddressOf())),
                  S_OK);
    }
    ~ControlHost() { DestroyWindow(m_hWnd); }

    CSimpleClientSite* Site() const { return static_cast<CSimpleClientSite*>(m_pSite.Get()); }

    // Sets the site and activates the control in place at rcPos; returns its window.
    HWND Activate(IOleObject* pObject, LONG iVerb = OLEIVERB_INPLACEACTIVATE, const RECT& rcPos = kPosition)
    {
        EXPECT_EQ(pObject->SetClientSite(m_pSite.Get()), S_OK);
        EXPECT_EQ(pObject->DoVerb(iVerb, nullptr, m_pSite.Get(), 0, m_hWnd, &rcPos), S_OK);
        HWND hWnd = nullptr;
        ComPtr<IOleWindow> pWindow;
        ComPtr<IOleObject>(pObject).As(pWindow);
        EXPECT_EQ(pWindow->GetWindow(&hWnd), S_OK);
        return hWnd;
    }

    HWND m_hWnd = nullptr;
    ComPtr<IOleClientSite> m_pSite;
};
