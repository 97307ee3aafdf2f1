// The five entry points of VormelMP4IPControl.so, the only symbols it exports (dll_exports.map).
// Linux calls no DllMain: the module object is initialised by the library's static
// initialisation when the library is loaded, and DllMain only answers for callers that call it.
#include "control/module.h"

extern "C" {

HRESULT DllCanUnloadNow() { return g_controlModule.DllCanUnloadNow(); }

HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv)
{
    return g_controlModule.GetClassObject(rclsid, riid, ppv);
}

BOOL DllMain(HINSTANCE, DWORD dwReason, LPVOID) { return CVormelMP4IPControlModule::DllMain(dwReason); }

HRESULT DllRegisterServer() { return g_controlModule.DllRegisterServer(); }

HRESULT DllUnregisterServer() { return g_controlModule.DllUnregisterServer(); }

} // extern "C"
