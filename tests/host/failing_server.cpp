// A registration server whose registration fails and which has no unregistration entry point.
#include "platform/win32/win_types.h"

extern "C" HRESULT DllRegisterServer() { return E_FAIL; }
