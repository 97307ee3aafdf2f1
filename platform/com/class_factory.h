#pragma once
// The class factory of one object class. The factory itself does not hold its module (a module
// keeps its factory for its whole life); LockServer does.

#include "platform/com/com_object.h"

using CreateInstanceFunction = HRESULT (*)(IUnknown* pUnkOuter, REFIID riid, void** ppvObject);

class CComClassFactory : public CComObjectRoot, public IClassFactory {
public:
    CComClassFactory(CreateInstanceFunction pfnCreate, CComModuleLock* pModuleLock)
        : m_pfnCreate(pfnCreate), m_pModuleLock(pModuleLock)
    {
    }
    virtual ~CComClassFactory() = default;

    static std::span<const InterfaceEntry> InterfaceTable();

    // E_POINTER for a null ppvObject; otherwise what the creation function returns.
    HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) override;
    HRESULT LockServer(BOOL fLock) override;

private:
    const CreateInstanceFunction m_pfnCreate;
    CComModuleLock* const m_pModuleLock;
};

// A new factory for the creation function, answering riid.
HRESULT CreateClassFactory(CreateInstanceFunction pfnCreate, CComModuleLock* pModuleLock, REFIID riid, void** ppv);
