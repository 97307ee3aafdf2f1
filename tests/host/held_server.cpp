// A library that serves the camera control of the real library (named by HELD_SERVER_TARGET at
// build time) but never lets itself be unloaded: its DllCanUnloadNow always says S_FALSE.
#include "platform/com/unknown.h"

#include <dlfcn.h>

namespace {

using GetClassObject = HRESULT (*)(REFCLSID, REFIID, void**);

} // namespace

extern "C" HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv)
{
    static void* const s_pLibrary = ::dlopen(HELD_SERVER_TARGET, RTLD_NOW | RTLD_LOCAL);
    const auto pfn = s_pLibrary != nullptr ? reinterpret_cast<GetClassObject>(::dlsym(s_pLibrary, "DllGetClassObject"))
                                           : nullptr;
    return pfn != nullptr ? pfn(rclsid, riid, ppv) : E_UNEXPECTED;
}

extern "C" HRESULT DllCanUnloadNow() { return S_FALSE; }
