#pragma once
// One connection point of an object: sinks of interface I (asked for by the point's IID) with
// their cookies. The point lives inside its object and shares the object's reference count, but
// answers QueryInterface as an object of its own (IUnknown, IConnectionPoint).

#include <vector>

#include "platform/com/control_interfaces.h"

template <class I>
class CConnectionPoint final : public IConnectionPoint {
public:
    CConnectionPoint(IConnectionPointContainer* pContainer, const IID& iid) : m_pContainer(pContainer), m_iid(iid) {}
    CConnectionPoint(const CConnectionPoint&) = delete;
    CConnectionPoint& operator=(const CConnectionPoint&) = delete;
    ~CConnectionPoint() = default;

    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (ppv == nullptr)
            return E_POINTER;
        *ppv = nullptr;
        if (riid != IID_IUnknown && riid != IID_IConnectionPoint)
            return E_NOINTERFACE;
        *ppv = static_cast<IConnectionPoint*>(this);
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return m_pContainer->AddRef(); }
    ULONG Release() override { return m_pContainer->Release(); }

    HRESULT GetConnectionInterface(IID* pIID) override
    {
        if (pIID == nullptr)
            return E_POINTER;
        *pIID = m_iid;
        return S_OK;
    }
    HRESULT GetConnectionPointContainer(IConnectionPointContainer** ppCPC) override
    {
        if (ppCPC == nullptr)
            return E_POINTER;
        *ppCPC = m_pContainer;
        m_pContainer->AddRef();
        return S_OK;
    }
    // The sink must answer the point's IID: CONNECT_E_CANNOTCONNECT otherwise.
    HRESULT Advise(IUnknown* pUnkSink, DWORD* pdwCookie) override
    {
        if (pdwCookie == nullptr)
            return E_POINTER;
        *pdwCookie = 0;
        if (pUnkSink == nullptr)
            return E_POINTER;
        ComPtr<I> pSink;
        if (FAILED(pUnkSink->QueryInterface(m_iid, reinterpret_cast<void**>(pSink.ReleaseAndGetAddressOf()))) || !pSink)
            return CONNECT_E_CANNOTCONNECT;
        m_connections.push_back({++m_dwLastCookie, std::move(pSink)});
        *pdwCookie = m_dwLastCookie;
        return S_OK;
    }
    HRESULT Unadvise(DWORD dwCookie) override
    {
        for (auto it = m_connections.begin(); it != m_connections.end(); ++it) {
            if (it->dwCookie == dwCookie) {
                m_connections.erase(it);
                return S_OK;
            }
        }
        return CONNECT_E_NOCONNECTION;
    }
    HRESULT EnumConnections(IEnumConnections** ppEnum) override
    {
        if (ppEnum != nullptr)
            *ppEnum = nullptr;
        return E_NOTIMPL;
    }

    // The sinks at this moment; a sink may unadvise while the caller goes through them.
    std::vector<ComPtr<I>> Sinks() const
    {
        std::vector<ComPtr<I>> sinks;
        sinks.reserve(m_connections.size());
        for (const Connection& connection : m_connections)
            sinks.push_back(connection.pSink);
        return sinks;
    }

private:
    struct Connection {
        DWORD dwCookie;
        ComPtr<I> pSink;
    };

    IConnectionPointContainer* const m_pContainer;
    const IID m_iid;
    std::vector<Connection> m_connections;
    DWORD m_dwLastCookie = 0;
};
