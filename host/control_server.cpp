/*
 * Obtains the host's camera control either through COM activation by ProgID or directly from a
 * library's DllGetClassObject, and wraps the library in a CControlServer. Both paths end up
 * holding a LoadLibraryW reference of the host's own, together with the library's DllCanUnloadNow,
 * so the library stays mapped while the control lives. Each failure is turned into a one-line
 * reason in error, and the factory returns null. Unload gives up the host's reference only when
 * DllCanUnloadNow answers S_OK.
 */
#include "host/control_server.h"

#include <sys/stat.h>

#include "control/camera_control_interface.h"
#include "host/host_text.h"
#include "platform/com/guid.h"
#include "platform/com/object_creation.h"
#include "platform/registry/registry_api.h"

namespace {

std::string GuidText(REFGUID guid)
{
    // Room for the braced GUID text plus its terminating zero.
    OLECHAR szGuid[kGuidStringLength + 1];
    StringFromGUID2(guid, szGuid, kGuidStringLength + 1);
    return ToUtf8(szGuid);
}

// The library registered for the class ("" when none can be read).
std::string RegisteredLibrary(REFCLSID clsid)
{
    OLECHAR szClsid[kGuidStringLength + 1];
    StringFromGUID2(clsid, szClsid, kGuidStringLength + 1);
    std::u16string path;
    // Reads the unnamed default value of HKCR\CLSID\{clsid}\InprocServer32, which holds the
    // library path that COM activation uses.
    if (RegReadString(HKEY_CLASSES_ROOT, (u"CLSID\\" + std::u16string(szClsid) + u"\\InprocServer32").c_str(), nullptr,
                      path) != ERROR_SUCCESS)
        return {};
    return ToUtf8(path);
}

// Why a library file could not be loaded.
std::string LoadFailure(const std::string& path)
{
    struct stat info {};
    // stat separates a missing file from one that exists but failed to load.
    if (::stat(path.c_str(), &info) != 0)
        return "library not found: " + path;
    return "library cannot be loaded: " + path;
}

// Loads the library (one reference of the host's own) and finds DllCanUnloadNow in it.
HMODULE LoadServerLibrary(const std::string& path, HRESULT (*&pfnCanUnloadNow)(), std::string& error)
{
    std::u16string widePath;
    if (!Utf8ToUtf16(path, widePath)) {
        error = "library path is not UTF-8: " + path;
        return nullptr;
    }
    // Each successful LoadLibraryW adds a reference, so this one belongs to the host even when COM
    // has already loaded the same file.
    const HMODULE hModule = LoadLibraryW(widePath.c_str());
    if (hModule == nullptr) {
        error = LoadFailure(path);
        return nullptr;
    }
    pfnCanUnloadNow = reinterpret_cast<HRESULT (*)()>(GetProcAddress(hModule, "DllCanUnloadNow"));
    if (pfnCanUnloadNow == nullptr) {
        error = "entry point DllCanUnloadNow missing in " + path;
        // The reference just taken is dropped, so a rejected library is not left loaded by this
        // call.
        FreeLibrary(hModule);
        return nullptr;
    }
    return hModule;
}

} // namespace

CControlServer::CControlServer(HMODULE hModule, HRESULT (*pfnCanUnloadNow)(), std::string path, bool bRegistered)
    : m_hModule(hModule), m_pfnCanUnloadNow(pfnCanUnloadNow), m_strPath(std::move(path)), m_bRegistered(bRegistered)
{
}

CControlServer::~CControlServer() = default;

std::unique_ptr<CControlServer> CControlServer::FromProgId(const std::u16string& progId, ComPtr<IUnknown>& pControl,
                                                           std::string& error)
{
    CLSID clsid{};
    HRESULT hr = CLSIDFromProgID(progId.c_str(), &clsid);
    if (FAILED(hr)) {
        // CO_E_CLASSSTRING means the ProgID names no class; any other failure is reported with its
        // HRESULT.
        error = hr == CO_E_CLASSSTRING ? "ProgID " + ToUtf8(progId) + " is not registered"
                                       : "the registry cannot be read: " + HexResult(hr);
        return nullptr;
    }
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                          reinterpret_cast<void**>(pControl.ReleaseAndGetAddressOf()));
    // Read before the status is examined because the load errors below name the path; it is empty
    // when the registry has no entry.
    const std::string path = RegisteredLibrary(clsid);
    switch (hr) {
    case S_OK:
        break;
    case REGDB_E_CLASSNOTREG:
        error = "class " + GuidText(clsid) + " of ProgID " + ToUtf8(progId) +
                " is not registered as an in-process server";
        return nullptr;
    case CO_E_DLLNOTFOUND:
        error = LoadFailure(path);
        return nullptr;
    case CO_E_ERRORINDLL:
        error = "entry point DllGetClassObject missing in " + path;
        return nullptr;
    default:
        error = "the control cannot be created: " + HexResult(hr);
        return nullptr;
    }
    HRESULT (*pfnCanUnloadNow)() = nullptr;
    const HMODULE hModule = LoadServerLibrary(path, pfnCanUnloadNow, error);
    if (hModule == nullptr) {
        // The control created above is released, so a failing call returns no control.
        pControl.Reset();
        return nullptr;
    }
    // bRegistered records that COM loaded the library as well, which Unload then lets COM drop.
    return std::unique_ptr<CControlServer>(new CControlServer(hModule, pfnCanUnloadNow, path, true));
}

std::unique_ptr<CControlServer> CControlServer::FromLibrary(const std::string& path, ComPtr<IUnknown>& pControl,
                                                            std::string& error)
{
    HRESULT (*pfnCanUnloadNow)() = nullptr;
    const HMODULE hModule = LoadServerLibrary(path, pfnCanUnloadNow, error);
    if (hModule == nullptr)
        return nullptr;
    // Wrapped before DllGetClassObject is looked up, so each failure below hands the library back
    // through Unload.
    std::unique_ptr<CControlServer> pServer(new CControlServer(hModule, pfnCanUnloadNow, path, false));
    const auto pfnGetClassObject = reinterpret_cast<LPFNGETCLASSOBJECT>(GetProcAddress(hModule, "DllGetClassObject"));
    if (pfnGetClassObject == nullptr) {
        error = "entry point DllGetClassObject missing in " + path;
        pServer->Unload();
        return nullptr;
    }
    ComPtr<IClassFactory> pFactory;
    // Only the camera control's fixed class is requested; a library that serves other classes
    // fails here.
    HRESULT hr = pfnGetClassObject(CLSID_VormelMP4IPCameraControl, IID_IClassFactory,
                                   reinterpret_cast<void**>(pFactory.ReleaseAndGetAddressOf()));
    if (FAILED(hr)) {
        error = path + " does not serve the camera control: DllGetClassObject returned " + HexResult(hr);
        pServer->Unload();
        return nullptr;
    }
    hr = pFactory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(pControl.ReleaseAndGetAddressOf()));
    // The factory is released before the result is checked, so it no longer holds a reference when
    // a failure calls Unload.
    pFactory.Reset();
    if (FAILED(hr)) {
        error = "the control cannot be created: " + HexResult(hr);
        pServer->Unload();
        return nullptr;
    }
    return pServer;
}

HRESULT CControlServer::Unload()
{
    if (m_hModule == nullptr)
        return S_OK;
    // S_FALSE or any other answer leaves the library loaded and the handle in place, so Unload can
    // be tried again later.
    const HRESULT hr = m_pfnCanUnloadNow();
    if (hr != S_OK)
        return hr;
    // The handle is cleared as it is freed, so a second Unload returns S_OK at once.
    FreeLibrary(std::exchange(m_hModule, nullptr));
    if (m_bRegistered)
        CoFreeUnusedLibraries();
    return S_OK;
}
