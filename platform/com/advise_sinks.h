#pragma once
// Advise sinks of an object (IOleObject::Advise, IDataObject::DAdvise), each with its cookie and,
// for data advice, its format and flags.

#include <vector>

#include "platform/com/view_object.h"

class CAdviseSinks {
public:
    struct Connection {
        DWORD dwCookie;
        ComPtr<IAdviseSink> pSink;
        FORMATETC format;
        DWORD advf;
    };

    HRESULT Advise(IAdviseSink* pSink, const FORMATETC* pFormat, DWORD advf, DWORD* pdwConnection)
    {
        if (pdwConnection == nullptr)
            return E_POINTER;
        *pdwConnection = 0;
        if (pSink == nullptr)
            return E_INVALIDARG;
        m_connections.push_back(
            {++m_dwLastCookie, ComPtr<IAdviseSink>(pSink), pFormat != nullptr ? *pFormat : FORMATETC{}, advf});
        *pdwConnection = m_dwLastCookie;
        return S_OK;
    }
    HRESULT Unadvise(DWORD dwConnection)
    {
        for (auto it = m_connections.begin(); it != m_connections.end(); ++it) {
            if (it->dwCookie == dwConnection) {
                m_connections.erase(it);
                return S_OK;
            }
        }
        return OLE_E_NOCONNECTION;
    }
    // The connections at this moment; a sink may unadvise while the caller goes through them.
    std::vector<Connection> Snapshot() const { return m_connections; }

private:
    std::vector<Connection> m_connections;
    DWORD m_dwLastCookie = 0;
};
