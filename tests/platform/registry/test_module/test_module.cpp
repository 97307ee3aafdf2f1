// A shared library with resources, loaded by the registry tests.
#include "platform/registry/module_table.h"

extern "C" HMODULE RegistryTestModuleSelf()
{
    HMODULE hModule = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&RegistryTestModuleSelf), &hModule);
    return hModule;
}
