#pragma once
// Type libraries as this system describes them (type_library_description.h), read from resource
// "TYPELIB" 1 of a module's file, and their registration under HKEY_CLASSES_ROOT\TypeLib and
// \Interface with Windows names and meanings.

#include "platform/registry/type_library_description.h"
#include "platform/win32/thread_locale.h"

#include <string>

inline constexpr HRESULT TYPE_E_REGISTRYACCESS = static_cast<HRESULT>(0x8002801Cu);
inline constexpr HRESULT TYPE_E_LIBNOTREGISTERED = static_cast<HRESULT>(0x8002801Du);
inline constexpr HRESULT TYPE_E_CANTLOADLIBRARY = static_cast<HRESULT>(0x80029C4Au);

// Resource "TYPELIB" 1 of the module file at szFile. TYPE_E_CANTLOADLIBRARY when the file or the
// resource cannot be read, TYPE_E_UNSUPFORMAT when the description is malformed.
HRESULT LoadTypeLibDescription(LPCWSTR szFile, TypeLibDescription& description);

// Writes TypeLib\{LIBID}\<major>.<minor> (hexadecimal, as Windows does) with the help string as
// default value, FLAGS = "0", HELPDIR = szHelpDir ("" for null) and <lcid in hex>\<system kind> =
// szFullPath, and Interface\{IID} for every interface (default value its name, ProxyStubClsid and
// ProxyStubClsid32 = the automation marshaler, TypeLib = {LIBID} with Version). A registry error
// ends it with that error as an HRESULT.
HRESULT RegisterTypeLib(const TypeLibDescription& description, LPCWSTR szFullPath, LPCWSTR szHelpDir);

// Removes <lcid>\<system kind> of that version; once the version has no other registration, the
// version key and the Interface keys that name this library and version; once the library has
// no version left, TypeLib\{LIBID}. TYPE_E_REGISTRYACCESS when that registration does not exist,
// E_INVALIDARG for a malformed LIBID or an unknown system kind.
HRESULT UnRegisterTypeLib(LPCWSTR szLibId, WORD wVerMajor, WORD wVerMinor, LCID lcid, SYSKIND syskind);

// The path registered for the library szLibId: of the versions with major version wVerMajor and a
// minor version of at least wVerMinor the highest, under its locale lcid, else the locale's
// primary language, else locale 0, for this system kind. TYPE_E_LIBNOTREGISTERED when there is
// none, E_INVALIDARG for a malformed LIBID, the registry's error as an HRESULT.
HRESULT QueryPathOfRegTypeLib(LPCWSTR szLibId, WORD wVerMajor, WORD wVerMinor, LCID lcid, std::u16string& path);
