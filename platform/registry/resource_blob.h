#pragma once
// The resource table that vormel_add_resources compiles into a module (see README.md), read as
// untrusted bytes: every offset and length is checked against the table's size.

#include "platform/win32/win_error.h"
#include "platform/win32/win_types.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

// The section that holds a module's resource table.
inline constexpr char kResourceSectionName[] = "vormel_rsrc";

// A resource type or name: a number (1-65535) or a name (upper-case ASCII).
struct ResourceKey {
    bool bNamed = false;
    WORD wId = 0;
    std::string strName;
};

// From the LPCWSTR form of the resource calls: MAKEINTRESOURCEW numbers or text, which is compared
// without case. false for text that cannot name a resource (empty, non-ASCII, over 255 units).
bool MakeResourceKey(LPCWSTR psz, ResourceKey& key);

struct ResourceLocation {
    size_t nEntryOffset = 0; // of the entry in the table
    size_t nDataOffset = 0;
    size_t nDataSize = 0;
    WORD wLanguage = 0;
};

// The first entry of that type and name (and language, unless nLanguage is negative). Returns a
// Win32 error: ERROR_INVALID_DATA for a malformed table (any of its entries),
// ERROR_RESOURCE_TYPE_NOT_FOUND, ERROR_RESOURCE_NAME_NOT_FOUND or ERROR_RESOURCE_LANG_NOT_FOUND when
// nothing matches.
LONG FindResourceInTable(std::span<const uint8_t> table, const ResourceKey& type, const ResourceKey& name,
                         int32_t nLanguage, ResourceLocation& location);

// The location of the entry at nEntryOffset (as FindResourceInTable reported it); false when no
// entry starts there or the table is malformed.
bool ResourceAtEntry(std::span<const uint8_t> table, size_t nEntryOffset, ResourceLocation& location);
