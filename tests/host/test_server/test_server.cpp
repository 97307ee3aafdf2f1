// A registration server for the vormel_regsvr tests: registers its own script resource with its
// own path as %MODULE%.
#include "platform/registry/module_table.h"
#include "platform/registry/registrar.h"

#include <vector>

namespace {

HRESULT UpdateRegistry(bool bRegister)
{
    HMODULE hModule = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&UpdateRegistry), &hModule))
        return E_FAIL;
    std::vector<WCHAR> path(64);
    DWORD nLength;
    while ((nLength = GetModuleFileNameW(hModule, path.data(), static_cast<DWORD>(path.size()))) >= path.size())
        path.resize(path.size() * 2);
    if (nLength == 0)
        return E_FAIL;
    CRegistrar registrar;
    registrar.AddReplacement(u"MODULE", path.data());
    return bRegister ? registrar.ResourceRegister(hModule, 101, u"REGISTRY")
                     : registrar.ResourceUnregister(hModule, 101, u"REGISTRY");
}

} // namespace

extern "C" HRESULT DllRegisterServer() { return UpdateRegistry(true); }
extern "C" HRESULT DllUnregisterServer() { return UpdateRegistry(false); }
