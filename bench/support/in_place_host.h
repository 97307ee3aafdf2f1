#pragma once
// A control of class T activated in place in a visible top-level window of the given size, as a
// host shows it; the benchmarks drive the control through it.

#include "platform/com/client_site.h"
#include "platform/com/control_base.h"
#include "platform/window/window.h"

template <typename T>
class InPlaceHost {
public:
    InPlaceHost(int32_t width, int32_t height)
    {
        WNDCLASSW wc{};
        wc.lpfnWndProc = &DefWindowProcW;
        wc.lpszClassName = u"BenchHost";
        RegisterClassW(&wc);
        const RECT rcPos{0, 0, width, height};
        m_hHost = CreateWindowExW(0, u"BenchHost", u"", WS_VISIBLE, 0, 0, width, height, nullptr, nullptr, nullptr,
                                  nullptr);
        CreateSimpleClientSite(m_hHost, rcPos, IID_IOleClientSite,
                               reinterpret_cast<void**>(m_pSite.ReleaseAndGetAddressOf()));
        CreateComInstance<T>(nullptr, IID_IOleObject, reinterpret_cast<void**>(m_pObject.ReleaseAndGetAddressOf()));
        if (m_hHost && m_pSite && m_pObject && m_pObject->SetClientSite(m_pSite.Get()) == S_OK &&
            m_pObject->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, m_pSite.Get(), 0, m_hHost, &rcPos) == S_OK)
            m_pControl = static_cast<T*>(static_cast<CComControlBase*>(m_pObject.Get()));
    }
    ~InPlaceHost()
    {
        if (m_pObject)
            m_pObject->Close(OLECLOSE_NOSAVE);
        m_pObject.Reset();
        DestroyWindow(m_hHost);
    }
    InPlaceHost(const InPlaceHost&) = delete;
    InPlaceHost& operator=(const InPlaceHost&) = delete;

    // Null when the control could not be activated.
    T* Control() const { return m_pControl; }
    HWND Window() const { return m_hHost; }

private:
    HWND m_hHost = nullptr;
    ComPtr<IOleClientSite> m_pSite;
    ComPtr<IOleObject> m_pObject;
    T* m_pControl = nullptr;
};
