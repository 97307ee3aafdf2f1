// vormel_regsvr [--unregister] LIBRARY: loads a control library and calls its DllRegisterServer
// (or DllUnregisterServer), prints the HRESULT and exits with 0 on success, 1 on failure and 2
// for a wrong command line. LIBRARY is a file path; a bare file name is taken from the current
// folder, not searched for.
#include "platform/win32/win_types.h"

#include <cstdio>
#include <cstring>
#include <dlfcn.h>
#include <string>

namespace {

int Usage()
{
    std::fprintf(stderr, "usage: vormel_regsvr [--unregister] LIBRARY\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    bool bUnregister = false;
    const char* pszLibrary = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--unregister") == 0 && !bUnregister)
            bUnregister = true;
        else if (argv[i][0] != '-' && pszLibrary == nullptr)
            pszLibrary = argv[i];
        else
            return Usage();
    }
    if (pszLibrary == nullptr || *pszLibrary == '\0')
        return Usage();

    const std::string path = std::strchr(pszLibrary, '/') == nullptr ? std::string("./") + pszLibrary : pszLibrary;
    void* pLibrary = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (pLibrary == nullptr) {
        std::fprintf(stderr, "vormel_regsvr: cannot load %s: %s\n", pszLibrary, ::dlerror());
        return 1;
    }
    const char* pszEntry = bUnregister ? "DllUnregisterServer" : "DllRegisterServer";
    using EntryPoint = HRESULT (*)();
    const auto entry = reinterpret_cast<EntryPoint>(::dlsym(pLibrary, pszEntry));
    if (entry == nullptr) {
        std::fprintf(stderr, "vormel_regsvr: %s has no entry point %s\n", pszLibrary, pszEntry);
        ::dlclose(pLibrary);
        return 1;
    }
    const HRESULT hr = entry();
    std::printf("%s: %s returned 0x%08X\n", pszLibrary, pszEntry, static_cast<unsigned>(hr));
    ::dlclose(pLibrary);
    return FAILED(hr) ? 1 : 0;
}
