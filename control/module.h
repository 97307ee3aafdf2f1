#pragma once
// The control library's module: its lock count (live objects of its classes plus LockServer
// locks, which tell whether the library may be unloaded), the class object of its one class, its
// self-registration and what its entry points answer (dll_exports.cpp).
//
// The one module object, g_controlModule, is constructed by the library's static initialisation
// and destroyed by its static termination (when the library is unloaded or the process ends); it
// is initialised for exactly that span. Linux calls no DllMain: the static initialisation is
// what the loader's process-attach call would start, and DllMain stays an entry point that
// answers as specified for a caller that does call it.

#include <initializer_list>
#include <string>

#include "platform/com/class_factory.h"
#include "platform/registry/module_table.h"
#include "platform/registry/registrar.h"
#include "platform/win32/critical_section.h"

// One replacement of a registration script: %szKey% stands for szData.
struct RegistryMapEntry {
    LPCOLESTR szKey;
    LPCOLESTR szData;
};

class CVormelMP4IPControlModule {
public:
    static constexpr OLECHAR kAppId[] = u"{4B7E2A90-1C3D-4E5F-9A0B-C1D2E3F40516}";
    // Resource "REGISTRY" ids of the AppID script and of the control's class script.
    static constexpr UINT kAppIdScriptId = 101;
    static constexpr UINT kClassScriptId = 103;

    CVormelMP4IPControlModule();
    ~CVormelMP4IPControlModule();
    CVormelMP4IPControlModule(const CVormelMP4IPControlModule&) = delete;
    CVormelMP4IPControlModule& operator=(const CVormelMP4IPControlModule&) = delete;

    LONG GetLockCount() const { return m_lockCount.GetLockCount(); }
    CComModuleLock* ModuleLock() { return &m_lockCount; }

    // The class factory of VormelMP4IPCameraControl (made once and kept; it does not count as a
    // lock) through QueryInterface for riid. E_POINTER for a null ppv; E_UNEXPECTED outside the
    // module's life; CLASS_E_CLASSNOTAVAILABLE for any other class. *ppv is null on every failure.
    HRESULT GetClassObject(REFCLSID rclsid, REFIID riid, void** ppv);

    // FALSE for DLL_PROCESS_ATTACH outside the module's life, else TRUE.
    static BOOL DllMain(DWORD dwReason);
    // S_OK when nothing holds the module, else S_FALSE.
    HRESULT DllCanUnloadNow() const;
    // The AppID, then the class and the type library; the first failure ends it. The calling
    // thread runs it under LOCALE_SYSTEM_DEFAULT and gets its own locale back.
    HRESULT DllRegisterServer();
    // The class and the type library, then the AppID; the first failure ends it.
    HRESULT DllUnregisterServer();

    // The module holding this code, found from its own address whatever its file is called: the
    // control library, or the program the control is linked into.
    static HMODULE GetModuleInstance();
    // That module's full path; E_FAIL when it cannot be read.
    static HRESULT GetModulePath(std::u16string& path);
    // Where a class of this module is registered: "InprocServer32" for a library,
    // "LocalServer32" when the module is the program.
    static LPCOLESTR GetModuleType();

    // "APPID" = kAppId.
    HRESULT AddCommonRGSReplacements(CRegistrar& registrar);
    // Runs the AppID script with { "APPID" } and the standard replacements.
    HRESULT UpdateRegistryAppId(BOOL bRegister);
    // Runs script resource "REGISTRY" nResId of this module with "Module" (the module's path, in
    // double quotes when the module is the program), "Module_Raw" (the path), the common
    // replacements and then entries.
    HRESULT UpdateRegistryFromResource(UINT nResId, BOOL bRegister, std::initializer_list<RegistryMapEntry> entries);

private:
    // Registers or unregisters the classes and the type library.
    HRESULT UpdateServerRegistry(BOOL bRegister);

    CComModuleLock m_lockCount;
    CRITICAL_SECTION m_csFactory;
    ComPtr<IClassFactory> m_pFactory;
};

extern CVormelMP4IPControlModule g_controlModule;
