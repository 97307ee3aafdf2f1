/*
 * Turns ProgIDs and CLSIDs into objects through the registry and in-process server libraries.
 * CLSIDFromProgID reads a class from a ProgID key. CoGetClassObject reads the class's library
 * path, loads the library and calls its DllGetClassObject, and CoCreateInstance asks that class
 * object's IClassFactory for a new instance. Loaded libraries are recorded in one process-wide
 * table behind a recursive mutex, and CoFreeUnusedLibraries walks the same table under the same
 * lock, so loading and unloading never interleave.
 */
#include "platform/com/object_creation.h"

#include "platform/com/guid.h"
#include "platform/registry/module_table.h"
#include "platform/registry/registry_api.h"
#include "platform/registry/registry_tree.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

// One entry per distinct module handle; the table keeps exactly one LoadLibraryW reference for it,
// released only by CoFreeUnusedLibraries.
struct InprocServer {
    HMODULE hModule;                  // one load of the library, held by the table
    LPFNCANUNLOADNOW pfnCanUnloadNow; // null: the library is never unloaded
};

// The libraries loaded for their class objects. The lock is held while a library is loaded and
// asked for a class object and while libraries are unloaded, so no library is unloaded between
// the two.
struct InprocServerTable {
    // Recursive so that a DllGetClassObject that itself calls CoGetClassObject on the same thread,
    // while the lock is held, does not deadlock.
    std::recursive_mutex mutex;
    std::vector<InprocServer> servers;
};

InprocServerTable& Servers()
{
    // Built on first use; a function-local static is initialised once even when threads race to
    // reach it.
    static InprocServerTable table;
    return table;
}

} // namespace

HRESULT CLSIDFromProgID(LPCOLESTR lpszProgID, CLSID* lpclsid)
{
    if (lpszProgID == nullptr || lpclsid == nullptr)
        return E_INVALIDARG;
    const std::u16string_view progId(lpszProgID);
    // A ProgID is one key name.
    if (!IsValidKeyName(progId))
        return CO_E_CLASSSTRING;
    std::u16string text;
    // The ProgID was checked to be a single key name, so it cannot add path levels: for the ProgID
    // Sample.Widget the key read is Sample.Widget\CLSID.
    const LONG lResult = RegReadString(HKEY_CLASSES_ROOT, (std::u16string(progId) + u"\\CLSID").c_str(), nullptr, text);
    if (lResult == ERROR_FILE_NOT_FOUND)
        return CO_E_CLASSSTRING;
    if (lResult != ERROR_SUCCESS)
        return HRESULT_FROM_WIN32(lResult);
    CLSID clsid;
    // Parsing into a local keeps *lpclsid untouched unless the whole lookup succeeds.
    if (FAILED(CLSIDFromString(text.c_str(), &clsid)))
        return CO_E_CLASSSTRING;
    *lpclsid = clsid;
    return S_OK;
}

HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, void* pServerInfo, REFIID riid, void** ppv)
{
    if (ppv == nullptr)
        return E_INVALIDARG;
    *ppv = nullptr;
    if (pServerInfo != nullptr)
        return E_INVALIDARG;
    if ((dwClsContext & CLSCTX_INPROC_SERVER) == 0)
        return REGDB_E_CLASSNOTREG;
    OLECHAR szClsid[kGuidStringLength + 1];
    StringFromGUID2(rclsid, szClsid, kGuidStringLength + 1);
    std::u16string path;
    const LONG lResult = RegReadString(
        HKEY_CLASSES_ROOT, (u"CLSID\\" + std::u16string(szClsid) + u"\\InprocServer32").c_str(), nullptr, path);
    if (lResult == ERROR_FILE_NOT_FOUND)
        return REGDB_E_CLASSNOTREG;
    if (lResult != ERROR_SUCCESS)
        return HRESULT_FROM_WIN32(lResult);

    InprocServerTable& table = Servers();
    const std::lock_guard lock(table.mutex);
    // Loading a library that is already loaded returns the same handle and raises its load count,
    // which the table lookup below relies on.
    const HMODULE hModule = LoadLibraryW(path.c_str());
    if (hModule == nullptr)
        return CO_E_DLLNOTFOUND;
    const auto pfnGetClassObject = reinterpret_cast<LPFNGETCLASSOBJECT>(GetProcAddress(hModule, "DllGetClassObject"));
    if (pfnGetClassObject == nullptr) {
        FreeLibrary(hModule);
        return CO_E_ERRORINDLL;
    }
    const bool bKnown = std::any_of(table.servers.begin(), table.servers.end(),
                                    [hModule](const InprocServer& server) { return server.hModule == hModule; });
    // For a known library the extra load count is dropped so the table still holds one reference,
    // which keeps the handle valid. A new library is recorded with its DllCanUnloadNow, which may
    // be null.
    if (bKnown)
        FreeLibrary(hModule); // the table already holds it once
    else
        table.servers.push_back(
            {hModule, reinterpret_cast<LPFNCANUNLOADNOW>(GetProcAddress(hModule, "DllCanUnloadNow"))});
    // The library stays in the table even when DllGetClassObject fails; only CoFreeUnusedLibraries
    // can unload it.
    const HRESULT hr = pfnGetClassObject(rclsid, riid, ppv);
    if (FAILED(hr))
        *ppv = nullptr;
    return hr;
}

HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* pUnkOuter, DWORD dwClsContext, REFIID riid, void** ppv)
{
    if (ppv == nullptr)
        return E_INVALIDARG;
    *ppv = nullptr;
    ComPtr<IClassFactory> pFactory;
    HRESULT hr = CoGetClassObject(rclsid, dwClsContext, nullptr, IID_IClassFactory,
                                  reinterpret_cast<void**>(pFactory.ReleaseAndGetAddressOf()));
    if (FAILED(hr))
        return hr;
    hr = pFactory->CreateInstance(pUnkOuter, riid, ppv);
    if (FAILED(hr))
        *ppv = nullptr;
    return hr;
}

void CoFreeUnusedLibraries()
{
    InprocServerTable& table = Servers();
    const std::lock_guard lock(table.mutex);
    // Entries that stay are copied into a new vector that replaces the table, so nothing is erased
    // during the loop and the order is kept. A library whose DllCanUnloadNow answers anything but
    // S_OK stays.
    std::vector<InprocServer> kept;
    for (const InprocServer& server : table.servers) {
        if (server.pfnCanUnloadNow != nullptr && server.pfnCanUnloadNow() == S_OK)
            FreeLibrary(server.hModule);
        else
            kept.push_back(server);
    }
    table.servers = std::move(kept);
}
