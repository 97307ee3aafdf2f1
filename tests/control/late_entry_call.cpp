// late_entry_call LIBRARY: loads a control library and, at the process's exit after the library's
// static termination, calls DllGetClassObject and DllMain as a host's own exit code might, and
// prints what they answer.
#include "control/camera_control_interface.h"
#include "platform/com/object_creation.h"
#include "platform/registry/module_table.h"

#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>

namespace {

LPFNGETCLASSOBJECT g_pfnGetClassObject = nullptr;
BOOL (*g_pfnDllMain)(HINSTANCE, DWORD, LPVOID) = nullptr;

void CallAfterTermination()
{
    void* pv = &g_pfnGetClassObject;
    const HRESULT hr = g_pfnGetClassObject(CLSID_VormelMP4IPCameraControl, IID_IClassFactory, &pv);
    std::printf("DllGetClassObject 0x%08X %s\n", static_cast<unsigned>(hr), pv == nullptr ? "null" : "set");
    std::printf("DllMain(DLL_PROCESS_ATTACH) %d\n", g_pfnDllMain(nullptr, DLL_PROCESS_ATTACH, nullptr));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    // Exit handlers run in the reverse order of their registration, so this one runs after the
    // destructors of the library's static objects, which are registered when it is loaded.
    std::atexit(CallAfterTermination);
    void* pLibrary = ::dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (pLibrary == nullptr)
        return 1;
    g_pfnGetClassObject = reinterpret_cast<LPFNGETCLASSOBJECT>(::dlsym(pLibrary, "DllGetClassObject"));
    g_pfnDllMain = reinterpret_cast<BOOL (*)(HINSTANCE, DWORD, LPVOID)>(::dlsym(pLibrary, "DllMain"));
    return g_pfnGetClassObject != nullptr && g_pfnDllMain != nullptr ? 0 : 1;
}
