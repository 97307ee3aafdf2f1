/*
 * Implements the factory: CreateInstance hands creation to the stored function, LockServer moves
 * the module's lock count, and CreateClassFactory builds one factory as a CComObject.
 */
#include "platform/com/class_factory.h"

std::span<const InterfaceEntry> CComClassFactory::InterfaceTable()
{
    static constexpr InterfaceEntry kTable[] = {InterfaceRow<CComClassFactory, IClassFactory>()};
    return kTable;
}

HRESULT CComClassFactory::CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject)
{
    if (ppvObject == nullptr)
        return E_POINTER;
    return m_pfnCreate(pUnkOuter, riid, ppvObject);
}

HRESULT CComClassFactory::LockServer(BOOL fLock)
{
    // With no module lock given, LockServer still returns S_OK but counts nothing.
    if (m_pModuleLock != nullptr) {
        if (fLock)
            m_pModuleLock->Lock();
        else
            m_pModuleLock->Unlock();
    }
    return S_OK;
}

HRESULT CreateClassFactory(CreateInstanceFunction pfnCreate, CComModuleLock* pModuleLock, REFIID riid, void** ppv)
{
    return CreateComObject<CComClassFactory>(riid, ppv, pfnCreate, pModuleLock);
}
