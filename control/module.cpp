/*
 * Holds the module object and the flag that marks its life, which the constructor sets and the
 * destructor clears first, and which GetClassObject and DllMain read. GetClassObject makes the
 * class factory once under m_csFactory, keeps it for every later call and hands out the interface
 * asked for. GetModulePath finds this module's file from the address of its own code.
 */
#include "control/module.h"

#include <atomic>
#include <vector>

#include "control/camera_control.h"

namespace {

// Set for the module object's life. Trivially destructible, so it can still be read by a call
// that arrives after the module's static termination.
constinit std::atomic<bool> g_bModuleInitialized{false};

} // namespace

CVormelMP4IPControlModule g_controlModule;

CVormelMP4IPControlModule::CVormelMP4IPControlModule()
{
    InitializeCriticalSection(&m_csFactory);
    g_bModuleInitialized = true;
}

CVormelMP4IPControlModule::~CVormelMP4IPControlModule()
{
    // Cleared first, so callers that check the flag stop before the factory and the critical
    // section below go away.
    g_bModuleInitialized = false;
    m_pFactory.Reset();
    DeleteCriticalSection(&m_csFactory);
}

HRESULT CVormelMP4IPControlModule::GetClassObject(REFCLSID rclsid, REFIID riid, void** ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    *ppv = nullptr;
    if (!g_bModuleInitialized)
        return E_UNEXPECTED;
    if (rclsid != CLSID_VormelMP4IPCameraControl)
        return CLASS_E_CLASSNOTAVAILABLE;
    CCriticalSectionGuard guard(m_csFactory);
    // The lock makes concurrent first calls share one factory instead of each creating its own.
    if (!m_pFactory) {
        const HRESULT hr = CreateClassFactory(&VormelMP4IPCameraControl::CreateInstance, &m_lockCount,
                                              IID_IClassFactory,
                                              reinterpret_cast<void**>(m_pFactory.ReleaseAndGetAddressOf()));
        if (FAILED(hr))
            return hr;
    }
    return m_pFactory->QueryInterface(riid, ppv);
}

BOOL CVormelMP4IPControlModule::DllMain(DWORD dwReason)
{
    return dwReason != DLL_PROCESS_ATTACH || g_bModuleInitialized ? TRUE : FALSE;
}

HRESULT CVormelMP4IPControlModule::DllCanUnloadNow() const { return GetLockCount() == 0 ? S_OK : S_FALSE; }

HMODULE CVormelMP4IPControlModule::GetModuleInstance()
{
    HMODULE hModule = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&CVormelMP4IPControlModule::GetModuleInstance), &hModule);
    return hModule;
}

HRESULT CVormelMP4IPControlModule::GetModulePath(std::u16string& path)
{
    const HMODULE hModule = GetModuleInstance();
    if (hModule == nullptr)
        return E_FAIL;
    // A path is not cut at any length: the buffer grows until the whole path fits.
    std::vector<WCHAR> buffer(260);
    DWORD nLength;
    // GetModuleFileNameW returns the buffer size when the path was cut, so a result that fills the
    // buffer doubles it and retries (260, 520, 1040, ...) until the length is smaller.
    while ((nLength = GetModuleFileNameW(hModule, buffer.data(), static_cast<DWORD>(buffer.size()))) >= buffer.size())
        buffer.resize(buffer.size() * 2);
    if (nLength == 0)
        return E_FAIL;
    path.assign(buffer.data(), nLength);
    return S_OK;
}
