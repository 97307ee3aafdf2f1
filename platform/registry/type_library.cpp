/*
 * Registers, unregisters and looks up type libraries under HKEY_CLASSES_ROOT through the registry
 * API. RegisterTypeLib writes TypeLib\{libid}\<major>.<minor> with FLAGS, HELPDIR and a
 * <lcid>\<syskind> path subkey. It also writes one Interface\{iid} key per listed interface,
 * naming the automation marshaler and pointing back to the library and version. UnRegisterTypeLib
 * works from the innermost key outward, deleting each parent only when nothing else still lives in
 * it, and drops the Interface keys only once the whole version key is gone. QueryPathOfRegTypeLib
 * picks the highest minor version registered for the major asked and then falls back through
 * locales.
 */
#include "platform/registry/type_library.h"

#include "platform/registry/module_file.h"
#include "platform/registry/record_text.h"
#include "platform/registry/registry_api.h"
#include "platform/registry/registry_tree.h"
#include "platform/registry/resources.h"
#include "platform/win32/text_conversion.h"

#include <cstdio>
#include <optional>

namespace {

// The automation marshaler, the proxy of every dual interface and dispinterface.
constexpr std::u16string_view kAutomationMarshaler = u"{00020424-0000-0000-C000-000000000046}";

std::u16string Hex(uint32_t nValue)
{
    char sz[16];
    // "%x" gives lower-case hexadecimal without padding: 0x409 gives "409", and 16 bytes hold all
    // 8 digits.
    std::snprintf(sz, sizeof sz, "%x", nValue);
    return AnsiToWide(sz);
}

// Example: version 1.10 is the key "1.a".
std::u16string VersionKey(WORD wMajor, WORD wMinor) { return Hex(wMajor) + u"." + Hex(wMinor); }

const char16_t* SysKindName(SYSKIND syskind)
{
    switch (syskind) {
    case SYS_WIN16:
        return u"win16";
    case SYS_WIN32:
        return u"win32";
    case SYS_MAC:
        return u"mac";
    case SYS_WIN64:
        return u"win64";
    case SYS_LINUX64:
        return u"linux64";
    }
    // An unknown syskind gives null, which callers reject with E_INVALIDARG.
    return nullptr;
}

// Creates the key path under hParent and, when given, sets its default value.
HRESULT WriteKey(HKEY hParent, const std::u16string& path, const std::u16string* pDefault, CRegKeyHandle& key)
{
    // On success key holds the opened key, so callers can create subkeys beneath it.
    LONG lResult = RegCreateKeyExW(hParent, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_WRITE, nullptr,
                                   key.Receive(), nullptr);
    if (lResult == ERROR_SUCCESS && pDefault != nullptr)
        lResult = RegWriteString(key.Get(), nullptr, *pDefault);
    return HRESULT_FROM_WIN32(lResult);
}

HRESULT WriteKey(HKEY hParent, const std::u16string& path, const std::u16string& value)
{
    CRegKeyHandle key;
    return WriteKey(hParent, path, &value, key);
}

// The names of hKey's subkeys.
LONG ListSubkeys(HKEY hKey, std::vector<std::u16string>& names)
{
    names.clear();
    for (DWORD i = 0;; ++i) {
        char16_t szName[256];
        // 256 units hold a 255-unit key name, the longest IsValidKeyName allows, plus its
        // terminator; the call replaces cchName with the name's length.
        DWORD cchName = 256;
        const LONG lResult = RegEnumKeyExW(hKey, i, szName, &cchName, nullptr, nullptr, nullptr, nullptr);
        if (lResult == ERROR_NO_MORE_ITEMS)
            return ERROR_SUCCESS;
        if (lResult != ERROR_SUCCESS)
            return lResult;
        names.emplace_back(szName, cchName);
    }
}

// A string value of hParent\path, or nothing when it cannot be read.
std::optional<std::u16string> ReadString(HKEY hParent, const std::u16string& path, const char16_t* pszName)
{
    std::u16string value;
    if (RegReadString(hParent, path.c_str(), pszName, value) != ERROR_SUCCESS)
        return std::nullopt;
    return value;
}

// Deletes the Interface keys whose TypeLib subkey names this library and version.
HRESULT DeleteInterfacesOf(const std::u16string& libId, const std::u16string& version)
{
    CRegKeyHandle interfaces;
    LONG lResult = RegOpenKeyExW(HKEY_CLASSES_ROOT, u"Interface", 0, KEY_ALL_ACCESS, interfaces.Receive());
    // Without an Interface key there is nothing to delete.
    if (lResult == ERROR_FILE_NOT_FOUND)
        return S_OK;
    std::vector<std::u16string> names;
    if (lResult != ERROR_SUCCESS || (lResult = ListSubkeys(interfaces.Get(), names)) != ERROR_SUCCESS)
        return HRESULT_FROM_WIN32(lResult);
    // All names are listed before any deletion, so deleting keys cannot shift the enumeration
    // indexes.
    for (const std::u16string& name : names) {
        const std::optional<std::u16string> owner = ReadString(interfaces.Get(), name + u"\\TypeLib", nullptr);
        const std::optional<std::u16string> ownerVersion = ReadString(interfaces.Get(), name + u"\\TypeLib",
                                                                      u"Version");
        // The library id is compared without case, but the version must match as exact text; an
        // interface without that value never matches.
        if (!owner || FoldNameCase(*owner) != FoldNameCase(libId) || ownerVersion != version)
            continue;
        lResult = RegDeleteTreeW(interfaces.Get(), name.c_str());
        if (lResult != ERROR_SUCCESS && lResult != ERROR_FILE_NOT_FOUND)
            return HRESULT_FROM_WIN32(lResult);
    }
    return S_OK;
}

// Deletes parent\name when it has no subkeys other than those listed.
LONG DeleteIfOnly(HKEY hParent, const std::u16string& name, std::initializer_list<std::u16string_view> kept)
{
    CRegKeyHandle key;
    LONG lResult = RegOpenKeyExW(hParent, name.c_str(), 0, KEY_ALL_ACCESS, key.Receive());
    if (lResult != ERROR_SUCCESS)
        return lResult == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : lResult;
    std::vector<std::u16string> names;
    if ((lResult = ListSubkeys(key.Get(), names)) != ERROR_SUCCESS)
        return lResult;
    for (const std::u16string& subkey : names) {
        bool bKept = false;
        for (const std::u16string_view keptName : kept)
            bKept = bKept || FoldNameCase(subkey) == FoldNameCase(keptName);
        if (!bKept)
            return ERROR_SUCCESS;
    }
    // With an empty list, the key is deleted only when it has no subkeys at all.
    lResult = RegDeleteTreeW(hParent, name.c_str());
    return lResult == ERROR_FILE_NOT_FOUND ? ERROR_SUCCESS : lResult;
}

// A version key's name, "<major>.<minor>" in hexadecimal, into its numbers.
bool ParseVersionKey(std::u16string_view name, uint64_t& nMajor, uint64_t& nMinor)
{
    const size_t nDot = name.find(u'.');
    // Each half gets a "0x" prefix and is limited to 0xFFFF, so a name without a dot or with an
    // oversized half is skipped.
    return nDot != std::u16string_view::npos &&
           ParseNumberField(u"0x" + std::u16string(name.substr(0, nDot)), 0xFFFF, nMajor) &&
           ParseNumberField(u"0x" + std::u16string(name.substr(nDot + 1)), 0xFFFF, nMinor);
}

} // namespace

HRESULT LoadTypeLibDescription(LPCWSTR szFile, TypeLibDescription& description)
{
    std::vector<uint8_t> data;
    // The description is read from the resource of type "TYPELIB" with id 1 in the module file.
    if (ReadModuleFileResource(szFile, u"TYPELIB", MAKEINTRESOURCEW(1), data) != ERROR_SUCCESS)
        return TYPE_E_CANTLOADLIBRARY;
    return ParseTypeLibDescription(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()),
                                   description);
}

HRESULT RegisterTypeLib(const TypeLibDescription& description, LPCWSTR szFullPath, LPCWSTR szHelpDir)
{
    const char16_t* pszSysKind = SysKindName(description.syskind);
    // The library id must be a valid GUID text; it is then written as given.
    if (szFullPath == nullptr || pszSysKind == nullptr || !NormalGuidText(description.strLibId))
        return E_INVALIDARG;
    const std::u16string version = VersionKey(description.wMajorVerNum, description.wMinorVerNum);
    CRegKeyHandle versionKey;
    // The version key's default value is the help string, and versionKey stays open for the
    // subkeys below.
    HRESULT hr = WriteKey(HKEY_CLASSES_ROOT, u"TypeLib\\" + description.strLibId + u"\\" + version,
                          &description.strHelpString, versionKey);
    if (SUCCEEDED(hr))
        hr = WriteKey(versionKey.Get(), u"FLAGS", u"0");
    if (SUCCEEDED(hr))
        hr = WriteKey(versionKey.Get(), u"HELPDIR", szHelpDir == nullptr ? u"" : szHelpDir);
    if (SUCCEEDED(hr))
        hr = WriteKey(versionKey.Get(), Hex(description.lcid) + u"\\" + pszSysKind, szFullPath);

    for (const TypeLibInterface& item : description.interfaces) {
        // The loop stops at the first failure, and keys already written stay in place.
        if (FAILED(hr))
            break;
        CRegKeyHandle interfaceKey;
        const std::u16string marshaler(kAutomationMarshaler);
        hr = WriteKey(HKEY_CLASSES_ROOT, u"Interface\\" + item.strIid, &item.strName, interfaceKey);
        if (SUCCEEDED(hr))
            hr = WriteKey(interfaceKey.Get(), u"ProxyStubClsid", marshaler);
        if (SUCCEEDED(hr))
            hr = WriteKey(interfaceKey.Get(), u"ProxyStubClsid32", marshaler);
        CRegKeyHandle typeLibKey;
        if (SUCCEEDED(hr))
            hr = WriteKey(interfaceKey.Get(), u"TypeLib", &description.strLibId, typeLibKey);
        if (SUCCEEDED(hr))
            hr = HRESULT_FROM_WIN32(RegWriteString(typeLibKey.Get(), u"Version", version));
    }
    return hr;
}

HRESULT UnRegisterTypeLib(LPCWSTR szLibId, WORD wVerMajor, WORD wVerMinor, LCID lcid, SYSKIND syskind)
{
    const char16_t* pszSysKind = SysKindName(syskind);
    // The normalized form is used to build the key paths.
    const std::optional<std::u16string> libId = szLibId == nullptr ? std::nullopt : NormalGuidText(szLibId);
    if (pszSysKind == nullptr || !libId)
        return E_INVALIDARG;
    const std::u16string version = VersionKey(wVerMajor, wVerMinor);
    const std::u16string versionPath = u"TypeLib\\" + *libId + u"\\" + version;
    const std::u16string lcidName = Hex(lcid);

    CRegKeyHandle versionKey;
    LONG lResult = RegOpenKeyExW(HKEY_CLASSES_ROOT, versionPath.c_str(), 0, KEY_ALL_ACCESS, versionKey.Receive());
    if (lResult == ERROR_SUCCESS)
        lResult = RegDeleteTreeW(versionKey.Get(), (lcidName + u"\\" + pszSysKind).c_str());
    // A missing version key or locale entry means nothing was registered, which is reported as
    // TYPE_E_REGISTRYACCESS.
    if (lResult == ERROR_FILE_NOT_FOUND)
        return TYPE_E_REGISTRYACCESS;
    if (lResult == ERROR_SUCCESS)
        lResult = DeleteIfOnly(versionKey.Get(), lcidName, {});
    if (lResult != ERROR_SUCCESS)
        return HRESULT_FROM_WIN32(lResult);

    // Whether the version key is gone now, because no other locale or system kind holds it.
    CRegKeyHandle remaining;
    // The version key goes only when nothing but FLAGS and HELPDIR is left.
    lResult = DeleteIfOnly(HKEY_CLASSES_ROOT, versionPath, {u"FLAGS", u"HELPDIR"});
    if (lResult == ERROR_SUCCESS)
        lResult = RegOpenKeyExW(HKEY_CLASSES_ROOT, versionPath.c_str(), 0, KEY_READ, remaining.Receive());
    if (lResult == ERROR_SUCCESS)
        return S_OK;
    if (lResult != ERROR_FILE_NOT_FOUND)
        return HRESULT_FROM_WIN32(lResult);
    // With the version gone, its interfaces are removed, and then the library key if it is empty.
    const HRESULT hr = DeleteInterfacesOf(*libId, version);
    if (FAILED(hr))
        return hr;
    return HRESULT_FROM_WIN32(DeleteIfOnly(HKEY_CLASSES_ROOT, u"TypeLib\\" + *libId, {}));
}

HRESULT QueryPathOfRegTypeLib(LPCWSTR szLibId, WORD wVerMajor, WORD wVerMinor, LCID lcid, std::u16string& path)
{
    const std::optional<std::u16string> libId = szLibId == nullptr ? std::nullopt : NormalGuidText(szLibId);
    if (!libId)
        return E_INVALIDARG;
    CRegKeyHandle library;
    LONG lResult = RegOpenKeyExW(HKEY_CLASSES_ROOT, (u"TypeLib\\" + *libId).c_str(), 0, KEY_READ, library.Receive());
    if (lResult == ERROR_FILE_NOT_FOUND)
        return TYPE_E_LIBNOTREGISTERED;
    std::vector<std::u16string> names;
    if (lResult != ERROR_SUCCESS || (lResult = ListSubkeys(library.Get(), names)) != ERROR_SUCCESS)
        return HRESULT_FROM_WIN32(lResult);
    const std::u16string* pVersion = nullptr;
    uint64_t nBestMinor = 0;
    for (const std::u16string& name : names) {
        uint64_t nMajor = 0;
        uint64_t nMinor = 0;
        // The major must match and the minor must be at least the one asked. Example: asking for
        // 1.2 with keys "1.0", "1.3" and "1.5" picks "1.5".
        if (ParseVersionKey(name, nMajor, nMinor) && nMajor == wVerMajor && nMinor >= wVerMinor &&
            (pVersion == nullptr || nMinor > nBestMinor)) {
            pVersion = &name;
            nBestMinor = nMinor;
        }
    }
    if (pVersion == nullptr)
        return TYPE_E_LIBNOTREGISTERED;
    // The locale itself, its primary language, then the neutral locale.
    for (const LCID candidate : {lcid, lcid & 0x3FFu, LCID{0}}) {
        const std::u16string subkey = *pVersion + u"\\" + Hex(candidate) + u"\\" + SysKindName(SYS_NATIVE);
        // Only the native system kind is looked up.
        lResult = RegReadString(library.Get(), subkey.c_str(), nullptr, path);
        // The first candidate that exists wins, and an error other than not-found ends the search;
        // success becomes S_OK.
        if (lResult != ERROR_FILE_NOT_FOUND)
            return HRESULT_FROM_WIN32(lResult);
    }
    return TYPE_E_LIBNOTREGISTERED;
}
