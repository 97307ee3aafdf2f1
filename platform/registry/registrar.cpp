/*
 * Runs a registration script against the registry under HKEY_CLASSES_ROOT. The text arrives
 * directly or as a UTF-8 module resource. The script module parses it and resolves it against the
 * stored replacements. Only then does RegisterKey or UnregisterKey walk the tree recursively,
 * stopping at the first failing registry call and returning it as an HRESULT. Replacements persist
 * across runs until ClearReplacements.
 */
#include "platform/registry/registrar.h"

#include "platform/registry/registry_api.h"
#include "platform/registry/registry_tree.h"
#include "platform/registry/resources.h"
#include "platform/registry/utf8_text.h"

#include <string>
#include <string_view>

namespace {

HRESULT RegisterKey(HKEY hParent, const ResolvedScriptNode& node)
{
    // ForceRemove deletes the existing key and its whole subtree before the key is recreated; a
    // key that was not there yet is not an error.
    if (node.nFlag == ScriptKeyFlag::ForceRemove) {
        const LONG lResult = RegDeleteTreeW(hParent, node.name.c_str());
        if (lResult != ERROR_SUCCESS && lResult != ERROR_FILE_NOT_FOUND)
            return HRESULT_FROM_WIN32(lResult);
    }
    CRegKeyHandle key;
    const LONG lResult = RegCreateKeyExW(hParent, node.name.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                         KEY_ALL_ACCESS, nullptr, key.Receive(), nullptr);
    if (lResult != ERROR_SUCCESS)
        return HRESULT_FROM_WIN32(lResult);
    // The default value is written before any child, and each child runs only while hr still
    // succeeds, so the first failure ends the walk with earlier work left in place.
    HRESULT hr = node.data ? HRESULT_FROM_WIN32(RegWriteString(key.Get(), nullptr, *node.data)) : S_OK;
    for (size_t i = 0; i < node.children.size() && SUCCEEDED(hr); ++i) {
        const ResolvedScriptNode& child = node.children[i];
        hr = child.bValue ? HRESULT_FROM_WIN32(RegWriteString(key.Get(), child.name.c_str(), *child.data))
                          : RegisterKey(key.Get(), child);
    }
    return hr;
}

HRESULT UnregisterKey(HKEY hParent, const ResolvedScriptNode& node)
{
    {
        CRegKeyHandle key;
        const LONG lResult = RegOpenKeyExW(hParent, node.name.c_str(), 0, KEY_ALL_ACCESS, key.Receive());
        // A key that does not exist counts as already unregistered, and so do its descendants.
        if (lResult == ERROR_FILE_NOT_FOUND)
            return S_OK;
        if (lResult != ERROR_SUCCESS)
            return HRESULT_FROM_WIN32(lResult);
        for (const ResolvedScriptNode& child : node.children) {
            // Named values are not removed one by one: they go with their key, or stay when the
            // key is NoRemove.
            const HRESULT hr = child.bValue ? S_OK : UnregisterKey(key.Get(), child);
            if (FAILED(hr))
                return hr;
        }
    }
    if (node.nFlag == ScriptKeyFlag::NoRemove)
        return S_OK;
    const LONG lResult = RegDeleteTreeW(hParent, node.name.c_str());
    return lResult == ERROR_FILE_NOT_FOUND ? S_OK : HRESULT_FROM_WIN32(lResult);
}

} // namespace

HRESULT CRegistrar::AddReplacement(LPCWSTR szKey, LPCWSTR szItem)
{
    if (szKey == nullptr || szItem == nullptr)
        return E_INVALIDARG;
    // The name is folded, so %ABC% and %abc% hit the same entry; adding a name again overwrites
    // its value.
    m_replacements[FoldNameCase(szKey)] = szItem;
    return S_OK;
}

HRESULT CRegistrar::ClearReplacements()
{
    m_replacements.clear();
    return S_OK;
}

HRESULT CRegistrar::StringRegister(LPCWSTR szScript)
{
    return szScript == nullptr ? E_INVALIDARG : RunText(szScript, true);
}

HRESULT CRegistrar::StringUnregister(LPCWSTR szScript)
{
    return szScript == nullptr ? E_INVALIDARG : RunText(szScript, false);
}

HRESULT CRegistrar::ResourceRegister(HMODULE hModule, UINT nID, LPCWSTR szType)
{
    return RunResource(hModule, nID, szType, true);
}

HRESULT CRegistrar::ResourceUnregister(HMODULE hModule, UINT nID, LPCWSTR szType)
{
    return RunResource(hModule, nID, szType, false);
}

HRESULT CRegistrar::RunText(std::u16string_view script, bool bRegister) const
{
    std::vector<ScriptNode> keys;
    // Parsing and resolution both finish before the first registry call, so a malformed script or
    // an unknown replacement leaves the registry untouched.
    HRESULT hr = ParseRegistrarScript(script, keys);
    std::vector<ResolvedScriptNode> resolved;
    if (SUCCEEDED(hr))
        hr = ResolveRegistrarScript(keys, m_replacements, resolved);
    for (size_t i = 0; i < resolved.size() && SUCCEEDED(hr); ++i)
        hr = bRegister ? RegisterKey(HKEY_CLASSES_ROOT, resolved[i]) : UnregisterKey(HKEY_CLASSES_ROOT, resolved[i]);
    return hr;
}

HRESULT CRegistrar::RunResource(HMODULE hModule, UINT nID, LPCWSTR szType, bool bRegister) const
{
    // The ID is passed as a WORD through MAKEINTRESOURCEW, so it must fit in 16 bits, and zero
    // would make a null name.
    if (nID == 0 || nID > 0xFFFF)
        return E_INVALIDARG;
    const HRSRC hResource = FindResourceW(hModule, MAKEINTRESOURCEW(static_cast<WORD>(nID)), szType);
    const HGLOBAL hData = hResource == nullptr ? nullptr : LoadResource(hModule, hResource);
    if (hData == nullptr)
        return HRESULT_FROM_WIN32(GetLastError());
    const std::string_view bytes(static_cast<const char*>(LockResource(hData)), SizeofResource(hModule, hResource));
    std::u16string script;
    // The resource bytes are taken as UTF-8 with no terminator required; text that does not
    // convert counts as a malformed script.
    if (!Utf8ToUtf16(bytes, script))
        return REGISTRAR_E_MALFORMED_SCRIPT;
    return RunText(script, bRegister);
}
