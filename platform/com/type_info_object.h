#pragma once
// ITypeInfo over one type of a type-library description. The library's types are numbered in the
// description's order: its aliases, then its interfaces, then its classes. A dual interface has two
// views: the dispatch view (TKIND_DISPATCH, what IDispatch::GetTypeInfo and a class's implemented
// type give; a retval parameter is the member's result) and the interface view (TKIND_INTERFACE,
// reached with GetRefTypeOfImplType(-1); every member returns HRESULT and takes its parameters as
// declared).

#include <memory>
#include <string_view>

#include "platform/com/type_info.h"

// A reference (HREFTYPE) is a type's index; this bit asks for the interface view of a dual interface.
inline constexpr HREFTYPE kInterfaceViewRef = 0x80000000u;

// One type of a description by its index: exactly one of the pointers is set.
struct TypeLibEntry {
    const TypeLibAlias* pAlias = nullptr;
    const TypeLibInterface* pInterface = nullptr;
    const TypeLibCoClass* pCoClass = nullptr;

    std::u16string_view Name() const;
    // Empty for an alias, which has none.
    std::u16string_view HelpString() const;
    // GUID_NULL for an alias.
    GUID Guid() const;
    TYPEKIND Kind(bool bInterfaceView) const;
};

// GetDocumentation's answer: copies of the name and of the help string (null when empty), help
// context 0 and no help file; any out-pointer may be null. E_OUTOFMEMORY.
HRESULT HandOutDocumentation(std::u16string_view name, std::u16string_view help, BSTR* pBstrName, BSTR* pBstrDocString,
                             DWORD* pdwHelpContext, BSTR* pBstrHelpFile);

UINT TypeCountOf(const TypeLibDescription& description);
// False when nIndex is not a type of the description.
bool TypeEntryOf(const TypeLibDescription& description, UINT nIndex, TypeLibEntry& entry);

// The type info for reference hRef of the library pTypeLib, which pDescription describes.
// TYPE_E_ELEMENTNOTFOUND for a reference to no type (or to the interface view of a type that is
// not a dual interface); E_OUTOFMEMORY.
HRESULT CreateTypeInfo(ITypeLib* pTypeLib, std::shared_ptr<const TypeLibDescription> pDescription, HREFTYPE hRef,
                       ITypeInfo** ppTInfo);
