#pragma once
// Type libraries as this system describes them: a small text description (README.md) stored as
// resource "TYPELIB" 1 of a module, read from the module's file, and their registration under
// HKEY_CLASSES_ROOT\TypeLib and \Interface with Windows names and meanings.

#include "platform/win32/thread_locale.h"
#include "platform/win32/win_error.h"
#include "platform/win32/win_types.h"

#include <string>
#include <string_view>
#include <vector>

enum SYSKIND : int32_t { SYS_WIN16 = 0, SYS_WIN32 = 1, SYS_MAC = 2, SYS_WIN64 = 3, SYS_LINUX64 = 4 };

// The system kind of libraries built here; registered under the key "linux64".
inline constexpr SYSKIND SYS_NATIVE = SYS_LINUX64;

inline constexpr HRESULT TYPE_E_UNSUPFORMAT = static_cast<HRESULT>(0x80028019u);
inline constexpr HRESULT TYPE_E_REGISTRYACCESS = static_cast<HRESULT>(0x8002801Cu);
inline constexpr HRESULT TYPE_E_CANTLOADLIBRARY = static_cast<HRESULT>(0x80029C4Au);

enum class TypeLibInterfaceKind { Dual, DispInterface };

struct TypeLibInterface {
    TypeLibInterfaceKind nKind = TypeLibInterfaceKind::Dual;
    std::u16string strIid; // registry form, upper case: {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
    std::u16string strName;
    std::u16string strHelpString;
};

struct TypeLibCoClass {
    std::u16string strClsid;
    std::u16string strName;
    std::u16string strHelpString;
};

struct TypeLibDescription {
    std::u16string strLibId;
    std::u16string strName;
    WORD wMajorVerNum = 0;
    WORD wMinorVerNum = 0;
    LCID lcid = 0;
    SYSKIND syskind = SYS_NATIVE;
    std::u16string strHelpString;
    std::vector<TypeLibInterface> interfaces;
    std::vector<TypeLibCoClass> coclasses;
};

// S_OK, or TYPE_E_UNSUPFORMAT for a malformed description.
HRESULT ParseTypeLibDescription(std::string_view text, TypeLibDescription& description);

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
