// Self-registration of the control library: the AppID script, the control's class script and the
// type library, run in the order that keeps the AppID registered as long as anything else is.
#include "control/camera_control.h"
#include "control/module.h"
#include "platform/com/guid.h"
#include "platform/com/type_library_loading.h"
#include "platform/registry/type_library.h"
#include "platform/win32/thread_locale.h"

namespace {

// Runs registration under LOCALE_SYSTEM_DEFAULT and gives the calling thread its locale back.
class CSystemLocaleScope {
public:
    // The thread's locale is saved before the switch, so the destructor restores it on every
    // return path of the registration.
    CSystemLocaleScope() : m_lcidSaved(GetThreadLocale()) { SetThreadLocale(LOCALE_SYSTEM_DEFAULT); }
    ~CSystemLocaleScope() { SetThreadLocale(m_lcidSaved); }
    CSystemLocaleScope(const CSystemLocaleScope&) = delete;
    CSystemLocaleScope& operator=(const CSystemLocaleScope&) = delete;

private:
    const LCID m_lcidSaved;
};

// A module whose handle is that of the process's main program is the program itself, not a loaded
// library.
bool IsProgram(HMODULE hModule) { return hModule == GetModuleHandleW(nullptr); }

} // namespace

LPCOLESTR CVormelMP4IPControlModule::GetModuleType()
{
    // Chooses the MODULETYPE replacement of the class script.
    return IsProgram(GetModuleInstance()) ? u"LocalServer32" : u"InprocServer32";
}

HRESULT CVormelMP4IPControlModule::AddCommonRGSReplacements(CRegistrar& registrar)
{
    return registrar.AddReplacement(u"APPID", kAppId);
}

HRESULT CVormelMP4IPControlModule::UpdateRegistryAppId(BOOL bRegister)
{
    // APPID is added twice here, once by the common replacements and once by this entry; both
    // carry kAppId, so the value is the same whichever one the registrar keeps.
    return UpdateRegistryFromResource(kAppIdScriptId, bRegister, {{u"APPID", kAppId}});
}

HRESULT CVormelMP4IPControlModule::UpdateRegistryFromResource(UINT nResId, BOOL bRegister,
                                                              std::initializer_list<RegistryMapEntry> entries)
{
    std::u16string path;
    HRESULT hr = GetModulePath(path);
    if (FAILED(hr))
        return hr;
    CRegistrar registrar;
    const HMODULE hModule = GetModuleInstance();
    // Only the program's path is quoted for "Module"; "Module_Raw" always carries the bare path.
    const std::u16string module = IsProgram(hModule) ? u"\"" + path + u"\"" : path;
    hr = registrar.AddReplacement(u"Module", module.c_str());
    if (SUCCEEDED(hr))
        hr = registrar.AddReplacement(u"Module_Raw", path.c_str());
    if (SUCCEEDED(hr))
        hr = AddCommonRGSReplacements(registrar);
    // After the first failed replacement the remaining entries are skipped but the loop runs on,
    // so that failure's HRESULT is what returns.
    for (const RegistryMapEntry& entry : entries) {
        if (SUCCEEDED(hr))
            hr = registrar.AddReplacement(entry.szKey, entry.szData);
    }
    if (FAILED(hr))
        return hr;
    // Both directions use the same replacements, so a script resolves to the same keys either way.
    return bRegister ? registrar.ResourceRegister(hModule, nResId, u"REGISTRY")
                     : registrar.ResourceUnregister(hModule, nResId, u"REGISTRY");
}

HRESULT CVormelMP4IPControlModule::UpdateServerRegistry(BOOL bRegister)
{
    // The object map's one class (it has no component categories), then the type library.
    HRESULT hr = VormelMP4IPCameraControl::UpdateRegistry(bRegister);
    if (FAILED(hr))
        return hr;
    std::u16string path;
    TypeLibDescription typeLibrary;
    // The type library is read from the module's own file; either failure returns its HRESULT
    // before the registry is touched for the library.
    if (FAILED(hr = GetModulePath(path)) || FAILED(hr = LoadTypeLibDescription(path.c_str(), typeLibrary)))
        return hr;
    // The library names no help file, so it has no help folder.
    return bRegister ? RegisterTypeLib(typeLibrary, path.c_str(), u"")
                     : UnRegisterTypeLib(typeLibrary.strLibId.c_str(), typeLibrary.wMajorVerNum,
                                         typeLibrary.wMinorVerNum, typeLibrary.lcid, typeLibrary.syskind);
}

HRESULT CVormelMP4IPControlModule::DllRegisterServer()
{
    CSystemLocaleScope locale;
    // The AppID goes in first here and comes out last in DllUnregisterServer, so it stays
    // registered whenever the class or the type library is; a failed AppID step leaves the rest
    // unregistered.
    const HRESULT hr = UpdateRegistryAppId(TRUE);
    return FAILED(hr) ? hr : UpdateServerRegistry(TRUE);
}

HRESULT CVormelMP4IPControlModule::DllUnregisterServer()
{
    CSystemLocaleScope locale;
    const HRESULT hr = UpdateServerRegistry(FALSE);
    return FAILED(hr) ? hr : UpdateRegistryAppId(FALSE);
}

HRESULT VormelMP4IPCameraControl::UpdateRegistry(BOOL bRegister)
{
    OLECHAR szLibId[kGuidStringLength + 1];
    // Formats the type library's GUID as braced text for the MODULEGUID replacement; the buffer
    // holds kGuidStringLength characters plus the terminating zero.
    StringFromGUID2(LIBID_VormelMP4IPControl, szLibId, kGuidStringLength + 1);
    return g_controlModule.UpdateRegistryFromResource(CVormelMP4IPControlModule::kClassScriptId, bRegister,
                                                      {{u"MODULEGUID", szLibId},
                                                       {u"MODULETYPE", CVormelMP4IPControlModule::GetModuleType()},
                                                       {u"FriendlyName", u"VormelMP4IPCameraControl Object"}});
}

HRESULT VormelMP4IPCameraControl::LoadTypeLibrary(ITypeLib** ppTypeLib)
{
    std::u16string path;
    const HRESULT hr = CVormelMP4IPControlModule::GetModulePath(path);
    // Loads the type library from this module's own file, the same place registration reads it
    // from.
    return FAILED(hr) ? hr : LoadTypeLib(path.c_str(), ppTypeLib);
}
