#pragma once
// The type-library description of our own (README.md): line records stored as resource "TYPELIB" 1
// of a module, read as untrusted bytes into the library, its aliases, interfaces with their members
// and classes with the interfaces they implement. Nothing here depends on COM: platform/com builds
// ITypeLib and ITypeInfo from it, type_library.h registers it.

#include "platform/win32/win_error.h"
#include "platform/win32/win_types.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

enum SYSKIND : int32_t { SYS_WIN16 = 0, SYS_WIN32 = 1, SYS_MAC = 2, SYS_WIN64 = 3, SYS_LINUX64 = 4 };

// The system kind of libraries built here; registered under the key "linux64".
inline constexpr SYSKIND SYS_NATIVE = SYS_LINUX64;

inline constexpr HRESULT TYPE_E_UNSUPFORMAT = static_cast<HRESULT>(0x80028019u);

// Bounds of a description; anything beyond them is malformed.
inline constexpr size_t kMaxTypeLibDescriptionSize = 1 << 20;
inline constexpr size_t kMaxTypeLibTypes = 1024;
inline constexpr size_t kMaxTypeLibFunctions = 1024;
inline constexpr size_t kMaxTypeLibParams = 32;
inline constexpr size_t kMaxTypeLibImplemented = 64;
inline constexpr size_t kMaxTypeLibNameLength = 255;
inline constexpr size_t kMaxTypeLibHelpLength = 4096;

// The automation types a description names: VARIANT_BOOL, long, ULONG, BSTR.
enum class TypeLibBaseType : uint8_t { Bool, Long, ULong, Bstr };

// A value's type: a base type, or an alias of the library (nAlias >= 0) whose base type is nBase.
struct TypeLibType {
    TypeLibBaseType nBase = TypeLibBaseType::Long;
    int32_t nAlias = -1;
};

struct TypeLibAlias {
    std::u16string strName;
    TypeLibBaseType nBase = TypeLibBaseType::Long;
};

enum class TypeLibInvokeKind : uint8_t { Method, PropertyGet, PropertyPut };

struct TypeLibParam {
    std::u16string strName;
    TypeLibType type;
    bool bIn = false;
    bool bOut = false;
    bool bRetval = false;
};

// One member as the interface declares it: every member returns HRESULT, an out parameter is a
// pointer to its type, and the retval parameter (the last one) is what a script receives.
struct TypeLibFunction {
    int32_t nDispId = 0;
    TypeLibInvokeKind nKind = TypeLibInvokeKind::Method;
    std::u16string strName;
    std::u16string strHelpString;
    bool bBindable = false;
    bool bRequestEdit = false;
    std::vector<TypeLibParam> params;
};

enum class TypeLibInterfaceKind { Dual, DispInterface };

struct TypeLibInterface {
    TypeLibInterfaceKind nKind = TypeLibInterfaceKind::Dual;
    std::u16string strIid; // registry form, upper case: {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}
    std::u16string strName;
    std::u16string strHelpString;
    // In the order of the interface's table.
    std::vector<TypeLibFunction> functions;
};

struct TypeLibImplemented {
    size_t nInterface = 0; // index into TypeLibDescription::interfaces
    bool bDefault = false;
    bool bSource = false;
};

struct TypeLibCoClass {
    std::u16string strClsid;
    std::u16string strName;
    std::u16string strHelpString;
    std::vector<TypeLibImplemented> implemented;
};

// The library's types in index order: the aliases, then the interfaces, then the classes.
struct TypeLibDescription {
    std::u16string strLibId;
    std::u16string strName;
    WORD wMajorVerNum = 0;
    WORD wMinorVerNum = 0;
    LCID lcid = 0;
    SYSKIND syskind = SYS_NATIVE;
    std::u16string strHelpString;
    std::vector<TypeLibAlias> aliases;
    std::vector<TypeLibInterface> interfaces;
    std::vector<TypeLibCoClass> coclasses;
};

// A GUID in registry form ({XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}, any case) in upper case;
// nothing when malformed.
std::optional<std::u16string> NormalGuidText(std::u16string_view text);

// S_OK, or TYPE_E_UNSUPFORMAT for a malformed description (description then unchanged).
HRESULT ParseTypeLibDescription(std::string_view text, TypeLibDescription& description);
