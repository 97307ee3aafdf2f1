#pragma once
// The control library's module: its lock count (live objects of its classes plus LockServer
// locks, which tell whether the library may be unloaded) and the class object of its one class.

#include "platform/com/class_factory.h"
#include "platform/win32/critical_section.h"

class CVormelMP4IPControlModule {
public:
    CVormelMP4IPControlModule();
    ~CVormelMP4IPControlModule();
    CVormelMP4IPControlModule(const CVormelMP4IPControlModule&) = delete;
    CVormelMP4IPControlModule& operator=(const CVormelMP4IPControlModule&) = delete;

    LONG GetLockCount() const { return m_lockCount.GetLockCount(); }
    CComModuleLock* ModuleLock() { return &m_lockCount; }

    // The class factory of VormelMP4IPCameraControl (made once and kept; it does not count as a
    // lock) through QueryInterface for riid. E_POINTER for a null ppv; CLASS_E_CLASSNOTAVAILABLE
    // for any other class. *ppv is null on every failure.
    HRESULT GetClassObject(REFCLSID rclsid, REFIID riid, void** ppv);

private:
    CComModuleLock m_lockCount;
    CRITICAL_SECTION m_csFactory;
    ComPtr<IClassFactory> m_pFactory;
};

extern CVormelMP4IPControlModule g_controlModule;
