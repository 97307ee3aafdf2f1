#pragma once
// Registry calls with Windows names and meanings over our store (registry_file.h): one tree under
// HKEY_CLASSES_ROOT with string values (REG_SZ). Every call reads the store afresh, and every
// change is written to the file before the call returns, so other processes see it at once.
// Results are Win32 error codes (ERROR_SUCCESS, ERROR_FILE_NOT_FOUND, ...).

#include "platform/win32/win_error.h"
#include "platform/win32/win_types.h"

#include <cstdint>
#include <string>
#include <string_view>

struct HKEY__;
using HKEY = HKEY__*;
using REGSAM = DWORD;

struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

// The one predefined key; any other predefined key is an invalid handle.
inline HKEY const HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000000u));

inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;

inline constexpr REGSAM KEY_READ = 0x20019;
inline constexpr REGSAM KEY_WRITE = 0x20006;
inline constexpr REGSAM KEY_ALL_ACCESS = 0xF003F;

inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Sub-key paths are key names separated by backslashes; a null or empty path names hKey itself
// (a new handle to it). Names are 1 to 255 units; an empty name inside a path is
// ERROR_INVALID_PARAMETER. An open handle whose key another call deleted gives ERROR_KEY_DELETED.
// Access rights and options are accepted and not enforced.
LONG RegOpenKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD ulOptions, REGSAM samDesired, HKEY* phkResult);
LONG RegCreateKeyExW(HKEY hKey, LPCWSTR lpSubKey, DWORD Reserved, LPWSTR lpClass, DWORD dwOptions, REGSAM samDesired,
                     const void* lpSecurityAttributes, HKEY* phkResult, DWORD* lpdwDisposition);
LONG RegCloseKey(HKEY hKey);

// REG_SZ only (ERROR_NOT_SUPPORTED otherwise). The text is lpData's UTF-16 units up to the first
// zero or cbData bytes. A null or empty name is the default value. Values cannot be set on
// HKEY_CLASSES_ROOT itself (ERROR_ACCESS_DENIED).
LONG RegSetValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD Reserved, DWORD dwType, const BYTE* lpData, DWORD cbData);

// Sizes are in bytes and include the terminating zero. lpData null: *lpcbData receives the size.
// A buffer too small: ERROR_MORE_DATA with the size in *lpcbData and nothing copied.
LONG RegQueryValueExW(HKEY hKey, LPCWSTR lpValueName, DWORD* lpReserved, DWORD* lpType, BYTE* lpData, DWORD* lpcbData);

// Deletes a key without subkeys (ERROR_ACCESS_DENIED for a key that has some).
LONG RegDeleteKeyW(HKEY hKey, LPCWSTR lpSubKey);

// Deletes a key with all its subkeys; a null lpSubKey empties hKey (its values and subkeys) and
// keeps it.
LONG RegDeleteTreeW(HKEY hKey, LPCWSTR lpSubKey);

// Subkeys and values in order of their names compared without case. *lpcchName is the buffer's
// size in characters on entry and the name's length (without the zero) on return; a buffer too
// small gives ERROR_MORE_DATA. Past the last entry: ERROR_NO_MORE_ITEMS. Keys have no class
// (an empty one is returned) and no write time (zero).
LONG RegEnumKeyExW(HKEY hKey, DWORD dwIndex, LPWSTR lpName, DWORD* lpcchName, DWORD* lpReserved, LPWSTR lpClass,
                   DWORD* lpcchClass, FILETIME* lpftLastWriteTime);
LONG RegEnumValueW(HKEY hKey, DWORD dwIndex, LPWSTR lpValueName, DWORD* lpcchValueName, DWORD* lpReserved,
                   DWORD* lpType, BYTE* lpData, DWORD* lpcbData);

// The string value lpValueName (null or empty: the default value) of hKey\lpSubKey as text; the
// errors of RegOpenKeyExW and RegQueryValueExW (ERROR_FILE_NOT_FOUND when the key or the value
// does not exist). value is written only on success.
LONG RegReadString(HKEY hKey, LPCWSTR lpSubKey, LPCWSTR lpValueName, std::u16string& value);

// Sets the string value lpValueName (null or empty: the default value) of hKey to text; the
// errors of RegSetValueExW.
LONG RegWriteString(HKEY hKey, LPCWSTR lpValueName, std::u16string_view text);

// An open key that is closed when the holder goes out of scope.
class CRegKeyHandle {
public:
    CRegKeyHandle() = default;
    ~CRegKeyHandle()
    {
        if (m_hKey != nullptr)
            RegCloseKey(m_hKey);
    }
    CRegKeyHandle(const CRegKeyHandle&) = delete;
    CRegKeyHandle& operator=(const CRegKeyHandle&) = delete;

    HKEY Get() const { return m_hKey; }
    // For the out-parameter of RegOpenKeyExW / RegCreateKeyExW; the holder must be empty.
    HKEY* Receive() { return &m_hKey; }

private:
    HKEY m_hKey = nullptr;
};
