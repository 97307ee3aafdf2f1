#pragma once
// Resources of loaded modules with Windows names and meanings. A module's resources are the table
// that vormel_add_resources compiles into it (section "vormel_rsrc"); the generated code
// announces the table to this registry when the module is loaded and withdraws it when the module
// is unloaded, so a module finds its resources by its handle whatever its file is called.

#include "platform/registry/module_table.h"
#include "platform/win32/win_types.h"

#include <cstddef>
#include <cstdint>

struct HRSRC__;
using HRSRC = HRSRC__*;
using HGLOBAL = void*;

inline LPWSTR MAKEINTRESOURCEW(WORD wId) { return reinterpret_cast<LPWSTR>(static_cast<uintptr_t>(wId)); }
inline bool IS_INTRESOURCE(LPCWSTR psz) { return reinterpret_cast<uintptr_t>(psz) <= 0xFFFF; }

inline LPWSTR const RT_BITMAP = MAKEINTRESOURCEW(2);
inline LPWSTR const RT_STRING = MAKEINTRESOURCEW(6);
inline LPWSTR const RT_VERSION = MAKEINTRESOURCEW(16);
inline LPWSTR const RT_MANIFEST = MAKEINTRESOURCEW(24);

// A null module is the program. Types and names are MAKEINTRESOURCEW numbers or text compared
// without case. FindResourceW takes the first entry of any language. Null with
// ERROR_RESOURCE_DATA_NOT_FOUND (module without resources), ERROR_RESOURCE_TYPE_NOT_FOUND,
// ERROR_RESOURCE_NAME_NOT_FOUND or ERROR_RESOURCE_LANG_NOT_FOUND.
HRSRC FindResourceW(HMODULE hModule, LPCWSTR lpName, LPCWSTR lpType);
HRSRC FindResourceExW(HMODULE hModule, LPCWSTR lpType, LPCWSTR lpName, WORD wLanguage);
// The resource's bytes, valid while the module stays loaded.
HGLOBAL LoadResource(HMODULE hModule, HRSRC hResInfo);
LPVOID LockResource(HGLOBAL hResData);
DWORD SizeofResource(HMODULE hModule, HRSRC hResInfo);

// Called by the code that vormel_add_resources generates; not for other callers.
class CModuleResourceTable {
public:
    CModuleResourceTable(const uint8_t* pTable, size_t nSize);
    ~CModuleResourceTable();
    CModuleResourceTable(const CModuleResourceTable&) = delete;
    CModuleResourceTable& operator=(const CModuleResourceTable&) = delete;

private:
    const uint8_t* m_pTable;
};
