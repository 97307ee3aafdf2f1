#pragma once
// Where the host's control comes from: a class registered by ProgID (HKEY_CLASSES_ROOT, through
// CoCreateInstance) or a library file given by path (its DllGetClassObject), and how its library
// goes at the end: only once its DllCanUnloadNow answers S_OK.

#include <memory>
#include <string>

#include "platform/com/unknown.h"
#include "platform/registry/module_table.h"

class CControlServer {
public:
    // A new control of the class the ProgID names; null with a one-line reason on failure.
    static std::unique_ptr<CControlServer> FromProgId(const std::u16string& progId, ComPtr<IUnknown>& pControl,
                                                      std::string& error);
    // A new camera control from the library file; null with a one-line reason on failure.
    static std::unique_ptr<CControlServer> FromLibrary(const std::string& path, ComPtr<IUnknown>& pControl,
                                                       std::string& error);
    // The library stays loaded unless Unload ran.
    ~CControlServer();
    CControlServer(const CControlServer&) = delete;
    CControlServer& operator=(const CControlServer&) = delete;

    // Asks the library's DllCanUnloadNow; on S_OK unloads it. Returns what DllCanUnloadNow said.
    HRESULT Unload();
    const std::string& LibraryPath() const { return m_strPath; }

private:
    CControlServer(HMODULE hModule, HRESULT (*pfnCanUnloadNow)(), std::string path, bool bRegistered);

    HMODULE m_hModule;
    HRESULT (*m_pfnCanUnloadNow)();
    std::string m_strPath;
    // Loaded by CoGetClassObject as well, which unloads its own load in CoFreeUnusedLibraries.
    bool m_bRegistered;
};
