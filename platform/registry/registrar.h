#pragma once
// The text registrar: runs a registration script (registrar_script.h) against the registry in
// register or unregister mode, with the meanings of the Windows registrar:
// - register: a ForceRemove key is first deleted with its subtree; each key is created (or
//   opened), its default value written right after it, then its named values and subkeys in
//   script order;
// - unregister: subkeys are processed first; then every key not marked NoRemove is deleted with
//   its whole subtree; NoRemove keys and their values stay; keys that do not exist are skipped.
// The whole script is read and every replacement substituted before the registry is touched, so
// a malformed script or an unknown %name% changes nothing. A registry error ends the script with
// that error as an HRESULT (what ran before it stays done).

#include "platform/registry/module_table.h"
#include "platform/registry/registrar_script.h"
#include "platform/win32/win_types.h"

class CRegistrar {
public:
    // Adds or replaces the value of %szKey% (names compared without case). E_INVALIDARG for null.
    HRESULT AddReplacement(LPCWSTR szKey, LPCWSTR szItem);
    HRESULT ClearReplacements();

    HRESULT StringRegister(LPCWSTR szScript);
    HRESULT StringUnregister(LPCWSTR szScript);

    // The script is the resource (szType, nID) of a loaded module, as UTF-8 text.
    HRESULT ResourceRegister(HMODULE hModule, UINT nID, LPCWSTR szType);
    HRESULT ResourceUnregister(HMODULE hModule, UINT nID, LPCWSTR szType);

private:
    HRESULT RunText(std::u16string_view script, bool bRegister) const;
    HRESULT RunResource(HMODULE hModule, UINT nID, LPCWSTR szType, bool bRegister) const;

    ScriptReplacements m_replacements;
};
