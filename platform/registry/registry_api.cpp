/*
 * Implements the Win32 registry calls over one stored tree that is read afresh from the store file
 * by every call that looks at keys. A handle is a number mapped to its key's path of names, so
 * each call finds its key again in the tree it has just read. A key deleted through another handle
 * or process therefore shows up as ERROR_KEY_DELETED. Changes run as lambdas inside
 * ChangeRegistryFile, which hands them the tree and a bChanged flag that they set when they
 * altered something. The handle map is shared by all threads and guarded by g_handleMutex.
 */
#include "platform/registry/registry_api.h"

#include "platform/registry/registry_file.h"
#include "platform/registry/registry_tree.h"

#include <cstring>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace {

using KeyPath = std::vector<std::u16string>;

// Open keys: each handle remembers the path of its key, so that every call finds the key in the
// store as it is now. Handles are never reused.
std::mutex g_handleMutex;
// Maps a handle's number to the names from the root down to its key; HKEY_CLASSES_ROOT has no
// entry and stands for the empty path.
std::map<uintptr_t, KeyPath> g_handles;
// The counter only grows, so a closed handle's number is not handed out again and a stale handle
// gives ERROR_INVALID_HANDLE instead of another key.
uintptr_t g_nNextHandle = 0x1000;

LONG PathOfHandle(HKEY hKey, KeyPath& path)
{
    if (hKey == HKEY_CLASSES_ROOT) {
        path.clear();
        return ERROR_SUCCESS;
    }
    std::lock_guard<std::mutex> guard(g_handleMutex);
    const auto it = g_handles.find(reinterpret_cast<uintptr_t>(hKey));
    if (it == g_handles.end())
        return ERROR_INVALID_HANDLE;
    // The path is copied out, so the lock is released before the store is read.
    path = it->second;
    return ERROR_SUCCESS;
}

HKEY NewHandle(KeyPath path)
{
    std::lock_guard<std::mutex> guard(g_handleMutex);
    const uintptr_t nHandle = g_nNextHandle;
    g_nNextHandle += 4;
    g_handles.emplace(nHandle, std::move(path));
    return reinterpret_cast<HKEY>(nHandle);
}

std::u16string_view TextOf(LPCWSTR psz) { return psz == nullptr ? std::u16string_view() : std::u16string_view(psz); }

LONG SplitSubKey(LPCWSTR lpSubKey, KeyPath& names)
{
    names.clear();
    std::u16string_view rest = TextOf(lpSubKey);
    // A null or empty subkey gives no names, which means the handle's own key.
    if (rest.empty())
        return ERROR_SUCCESS;
    while (true) {
        const size_t nSlash = rest.find(u'\\');
        const std::u16string_view name = rest.substr(0, nSlash);
        if (!IsValidKeyName(name))
            return ERROR_INVALID_PARAMETER;
        names.emplace_back(name);
        if (nSlash == std::u16string_view::npos)
            return ERROR_SUCCESS;
        rest.remove_prefix(nSlash + 1);
    }
}

// The key of an open handle in the store as read: ERROR_KEY_DELETED when it is gone.
LONG KeyOfPath(RegistryKey& root, const KeyPath& path, RegistryKey*& pKey)
{
    pKey = root.FindDescendant(path);
    return pKey == nullptr ? ERROR_KEY_DELETED : ERROR_SUCCESS;
}

// The handle's path and, for calls that name a subkey, its names.
LONG Prepare(HKEY hKey, LPCWSTR lpSubKey, KeyPath& path, KeyPath& names)
{
    const LONG lResult = PathOfHandle(hKey, path);
    return lResult != ERROR_SUCCESS ? lResult : SplitSubKey(lpSubKey, names);
}

// Reads the store and finds hKey's key in it; *pPath, when given, receives the handle's path.
LONG ReadKeyOfHandle(HKEY hKey, RegistryKey& root, RegistryKey*& pKey, KeyPath* pPath = nullptr)
{
    KeyPath path;
    LONG lResult = PathOfHandle(hKey, path);
    if (lResult != ERROR_SUCCESS)
        return lResult;
    // The store is read only after the handle has been found valid.
    if ((lResult = ReadRegistryFile(root)) != ERROR_SUCCESS)
        return lResult;
    if (pPath != nullptr)
        *pPath = path;
    return KeyOfPath(root, path, pKey);
}

// Copies text and its terminating zero into a buffer of *pcch characters.
LONG CopyName(const std::u16string& name, LPWSTR pszOut, DWORD* pcch)
{
    if (pszOut == nullptr || pcch == nullptr)
        return ERROR_INVALID_PARAMETER;
    // The name needs one more unit for its terminating zero. With *pcch at 4, a 4-unit name gives
    // ERROR_MORE_DATA, while a 3-unit name is copied and *pcch set to 3.
    if (name.size() >= *pcch)
        return ERROR_MORE_DATA;
    std::memcpy(pszOut, name.data(), name.size() * sizeof(char16_t));
    pszOut[name.size()] = 0;
    *pcch = static_cast<DWORD>(name.size());
    return ERROR_SUCCESS;
}

// Hands out string data as RegQueryValueExW does.
LONG CopyData(const std::u16string& data, DWORD* lpType, BYTE* lpData, DWORD* lpcbData)
{
    if (lpData != nullptr && lpcbData == nullptr)
        return ERROR_INVALID_PARAMETER;
    // The size is in bytes and includes the terminating zero, computed in 64 bits so it cannot
    // wrap: abc takes (3 + 1) × 2 = 8 bytes.
    const uint64_t nBytes = (static_cast<uint64_t>(data.size()) + 1) * sizeof(char16_t);
    if (nBytes > UINT32_MAX)
        return ERROR_NOT_ENOUGH_MEMORY;
    if (lpType != nullptr)
        *lpType = REG_SZ;
    // With no size pointer, only the type is reported.
    if (lpcbData == nullptr)
        return ERROR_SUCCESS;
    // A null lpData with a size pointer is a size query: it falls through to store the size and
    // succeed.
    if (lpData != nullptr && *lpcbData < nBytes) {
        *lpcbData = static_cast<DWORD>(nBytes);
        return ERROR_MORE_DATA;
    }
    if (lpData != nullptr) {
        std::memcpy(lpData, data.data(), data.size() * sizeof(char16_t));
        std::memset(lpData + data.size() * sizeof(char16_t), 0, sizeof(char16_t));
    }
    *lpcbData = static_cast<DWORD>(nBytes);
    return ERROR_SUCCESS;
}

} // namespace

LONG RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, REGSAM, HKEY* phkResult)
{
    // *phkResult is cleared first, so every failure leaves it null.
    if (phkResult == nullptr)
        return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    KeyPath names;
    LONG lResult = SplitSubKey(lpSubKey, names);
    if (lResult != ERROR_SUCCESS)
        return lResult;
    KeyPath path;
    RegistryKey root;
    RegistryKey* pKey = nullptr;
    if ((lResult = ReadKeyOfHandle(hKey, root, pKey, &path)) != ERROR_SUCCESS)
        return lResult;
    for (const std::u16string& name : names) {
        // The new handle's path records the stored spelling of each name rather than the caller's.
        pKey = pKey->FindSubkey(name);
        if (pKey == nullptr)
            return ERROR_FILE_NOT_FOUND;
        path.push_back(pKey->strName);
    }
    *phkResult = NewHandle(std::move(path));
    return ERROR_SUCCESS;
}

LONG RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD, LPWSTR, DWORD, REGSAM, const void*, HKEY* phkResult,
                     DWORD* lpdwDisposition)
{
    if (phkResult == nullptr)
        return ERROR_INVALID_PARAMETER;
    *phkResult = nullptr;
    KeyPath path;
    KeyPath names;
    LONG lResult = Prepare(hKey, lpSubKey, path, names);
    if (lResult != ERROR_SUCCESS)
        return lResult;
    bool bCreated = false;
    // The names are created one by one below the handle's key. bChanged is raised if any of them
    // was new, but only the last name decides the disposition reported afterwards.
    lResult = ChangeRegistryFile([&](RegistryKey& root, bool& bChanged) {
        RegistryKey* pKey = nullptr;
        if (const LONG lFound = KeyOfPath(root, path, pKey); lFound != ERROR_SUCCESS)
            return lFound;
        for (const std::u16string& name : names) {
            bool bNew = false;
            pKey = &pKey->CreateSubkey(name, &bNew);
            bCreated = bNew;
            bChanged = bChanged || bNew;
            path.push_back(pKey->strName);
        }
        return ERROR_SUCCESS;
    });
    if (lResult != ERROR_SUCCESS)
        return lResult;
    if (lpdwDisposition != nullptr)
        *lpdwDisposition = bCreated ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    *phkResult = NewHandle(std::move(path));
    return ERROR_SUCCESS;
}

LONG RegCloseKey(HKEY hKey)
{
    if (hKey == HKEY_CLASSES_ROOT)
        return ERROR_SUCCESS;
    std::lock_guard<std::mutex> guard(g_handleMutex);
    return g_handles.erase(reinterpret_cast<uintptr_t>(hKey)) != 0 ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

LONG RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD, DWORD dwType, const BYTE* lpData, DWORD cbData)
{
    if (dwType != REG_SZ)
        return ERROR_NOT_SUPPORTED;
    if (lpData == nullptr && cbData != 0)
        return ERROR_INVALID_PARAMETER;
    KeyPath path;
    if (const LONG lResult = PathOfHandle(hKey, path); lResult != ERROR_SUCCESS)
        return lResult;
    // An empty path is HKEY_CLASSES_ROOT itself, which holds no values.
    if (path.empty())
        return ERROR_ACCESS_DENIED;
    // An odd byte count drops its last byte: cbData 7 gives 3 units, after which the text is cut
    // at the first zero.
    std::u16string data(cbData / sizeof(char16_t), u'\0');
    if (!data.empty())
        std::memcpy(data.data(), lpData, data.size() * sizeof(char16_t));
    if (const size_t nZero = data.find(u'\0'); nZero != std::u16string::npos)
        data.resize(nZero);
    const std::u16string_view name = TextOf(lpValueName);
    return ChangeRegistryFile([&](RegistryKey& root, bool& bChanged) {
        RegistryKey* pKey = nullptr;
        if (const LONG lFound = KeyOfPath(root, path, pKey); lFound != ERROR_SUCCESS)
            return lFound;
        const RegistryValue* pValue = pKey->FindValue(name);
        // Writing the same data again is reported as no change.
        bChanged = pValue == nullptr || pValue->strData != data;
        pKey->SetValue(name, data);
        return ERROR_SUCCESS;
    });
}

LONG RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD*, DWORD* lpType, BYTE* lpData, DWORD* lpcbData)
{
    RegistryKey root;
    RegistryKey* pKey = nullptr;
    LONG lResult = ReadKeyOfHandle(hKey, root, pKey);
    if (lResult != ERROR_SUCCESS)
        return lResult;
    const RegistryValue* pValue = pKey->FindValue(TextOf(lpValueName));
    return pValue == nullptr ? ERROR_FILE_NOT_FOUND : CopyData(pValue->strData, lpType, lpData, lpcbData);
}

LONG RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey)
{
    KeyPath path;
    KeyPath names;
    const LONG lResult = Prepare(hKey, lpSubKey, path, names);
    if (lResult != ERROR_SUCCESS)
        return lResult;
    // With no names the call would name hKey itself, which it refuses.
    if (names.empty())
        return ERROR_INVALID_PARAMETER;
    return ChangeRegistryFile([&](RegistryKey& root, bool& bChanged) {
        RegistryKey* pParent = nullptr;
        if (const LONG lFound = KeyOfPath(root, path, pParent); lFound != ERROR_SUCCESS)
            return lFound;
        // The parent is found by walking every name but the last from the handle's key.
        pParent = pParent->FindDescendant(std::span(names).first(names.size() - 1));
        const RegistryKey* pKey = pParent == nullptr ? nullptr : pParent->FindSubkey(names.back());
        if (pKey == nullptr)
            return ERROR_FILE_NOT_FOUND;
        if (!pKey->subkeys.empty())
            return ERROR_ACCESS_DENIED;
        bChanged = pParent->DeleteSubkey(names.back());
        return ERROR_SUCCESS;
    });
}

LONG RegDeleteTreeW(HKEY hKey, LPCWSTR lpSubKey)
{
    KeyPath path;
    KeyPath names;
    const LONG lResult = Prepare(hKey, lpSubKey, path, names);
    if (lResult != ERROR_SUCCESS)
        return lResult;
    return ChangeRegistryFile([&](RegistryKey& root, bool& bChanged) {
        RegistryKey* pKey = nullptr;
        if (const LONG lFound = KeyOfPath(root, path, pKey); lFound != ERROR_SUCCESS)
            return lFound;
        // With no subkey, the handle's key is emptied but kept; bChanged stays false when the key
        // was already empty.
        if (names.empty()) {
            bChanged = !pKey->values.empty() || !pKey->subkeys.empty();
            pKey->values.clear();
            pKey->subkeys.clear();
            return ERROR_SUCCESS;
        }
        pKey = pKey->FindDescendant(std::span(names).first(names.size() - 1));
        // A missing parent or last key gives ERROR_FILE_NOT_FOUND; a successful delete always
        // counts as a change.
        if (pKey == nullptr || !pKey->DeleteSubkey(names.back()))
            return ERROR_FILE_NOT_FOUND;
        bChanged = true;
        return ERROR_SUCCESS;
    });
}

LONG RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, DWORD* lpcchName, DWORD*, LPWSTR lpClass, DWORD* lpcchClass,
                   FILETIME* lpftLastWriteTime)
{
    RegistryKey root;
    RegistryKey* pKey = nullptr;
    LONG lResult = ReadKeyOfHandle(hKey, root, pKey);
    if (lResult != ERROR_SUCCESS)
        return lResult;
    // The index is a position in the subkey map's order. std::next walks there step by step, and
    // each call rereads the store, so indices stay meaningful only while no other call adds or
    // removes keys.
    if (dwIndex >= pKey->subkeys.size())
        return ERROR_NO_MORE_ITEMS;
    const RegistryKey& subkey = *std::next(pKey->subkeys.begin(), dwIndex)->second;
    if ((lResult = CopyName(subkey.strName, lpName, lpcchName)) != ERROR_SUCCESS)
        return lResult;
    // A class buffer with room for one unit receives an empty string; without room it is left as
    // it is.
    if (lpClass != nullptr && lpcchClass != nullptr && *lpcchClass > 0) {
        lpClass[0] = 0;
        *lpcchClass = 0;
    }
    if (lpftLastWriteTime != nullptr)
        *lpftLastWriteTime = FILETIME{0, 0};
    return ERROR_SUCCESS;
}

LONG RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, DWORD* lpcchValueName, DWORD*, DWORD* lpType,
                   BYTE* lpData, DWORD* lpcbData)
{
    RegistryKey root;
    RegistryKey* pKey = nullptr;
    LONG lResult = ReadKeyOfHandle(hKey, root, pKey);
    if (lResult != ERROR_SUCCESS)
        return lResult;
    if (dwIndex >= pKey->values.size())
        return ERROR_NO_MORE_ITEMS;
    // Values are enumerated in the value map's order. The name is copied first, so a name buffer
    // that is too small stops the call before any data is copied.
    const RegistryValue& value = std::next(pKey->values.begin(), dwIndex)->second;
    if ((lResult = CopyName(value.strName, lpValueName, lpcchValueName)) != ERROR_SUCCESS)
        return lResult;
    return CopyData(value.strData, lpType, lpData, lpcbData);
}

LONG RegReadString(HKEY hKey, LPCWSTR lpSubKey, LPCWSTR lpValueName, std::u16string& value)
{
    CRegKeyHandle key;
    // If the open fails, the loop does not run and the open's error is returned.
    LONG lResult = RegOpenKeyExW(hKey, lpSubKey, 0, KEY_READ, key.Receive());
    std::u16string data;
    DWORD cbData = 0;
    // The value may grow between the calls when another process writes it.
    while (lResult == ERROR_SUCCESS || lResult == ERROR_MORE_DATA) {
        // The first pass has cbData 0, so data is empty and the query gets a null buffer and only
        // reports the size. Later passes size the buffer from cbData and query again, looping on
        // ERROR_MORE_DATA. Example: ab reports 6 bytes, data gets 3 units, and after success the
        // terminating zero is dropped, leaving 2.
        data.resize(cbData / sizeof(char16_t));
        lResult = RegQueryValueExW(key.Get(), lpValueName, nullptr, nullptr,
                                   data.empty() ? nullptr : reinterpret_cast<BYTE*>(data.data()), &cbData);
        // A success with an empty buffer was only the size query, so the loop goes round again to
        // fetch the text.
        if (lResult == ERROR_SUCCESS && !data.empty()) {
            data.resize(cbData / sizeof(char16_t) - 1);
            value = std::move(data);
            return ERROR_SUCCESS;
        }
    }
    return lResult;
}

LONG RegWriteString(HKEY hKey, LPCWSTR lpValueName, std::u16string_view text)
{
    // The byte count covers the text without a terminator; RegSetValueExW also cuts the text at
    // its first zero unit.
    return RegSetValueExW(hKey, lpValueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.data()),
                          static_cast<DWORD>(text.size() * sizeof(char16_t)));
}
