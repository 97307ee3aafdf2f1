/*
 * Parses a resource table held as raw bytes. OpenTable checks the 16-byte header (magic, version,
 * entry count, total size) and narrows the span to the size it declares. ReadEntry decodes one
 * 20-byte entry, and ReadKey turns its type or name field either into a number or into an offset
 * to a NUL-terminated name inside the table. FindResourceInTable and ResourceAtEntry both open the
 * table again on each call and keep no parsed state; the entry offset that the first reports is
 * what the second takes back.
 */
#include "platform/registry/resource_blob.h"

#include "platform/registry/little_endian.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace {

constexpr uint8_t kMagic[4] = {'V', 'R', 'S', 'C'};
constexpr uint32_t kVersion = 1;
constexpr size_t kHeaderSize = 16;
constexpr size_t kEntrySize = 20;
// When this bit is set, the field holds the byte offset of a name within the table instead of a
// number.
constexpr uint32_t kNamedFlag = 0x80000000u;
constexpr size_t kMaxNameLength = 255;

uint32_t ReadU32(std::span<const uint8_t> bytes, size_t nOffset) { return ReadLittleEndian32(bytes.data() + nOffset); }

// The table's own bytes (its header gives its size) and its entry count; false if malformed.
bool OpenTable(std::span<const uint8_t>& table, size_t& nCount)
{
    if (table.size() < kHeaderSize || std::memcmp(table.data(), kMagic, sizeof kMagic) != 0 ||
        ReadU32(table, 4) != kVersion)
        return false;
    // The header is the magic at 0, the version at 4, the count at 8 and the size at 12. The
    // 64-bit type keeps the arithmetic below from wrapping.
    const uint64_t nSize = ReadU32(table, 12);
    nCount = ReadU32(table, 8);
    // The count must fit in the declared size: a size of 56 allows at most (56 - 16) / 20 = 2
    // entries.
    if (nSize < kHeaderSize || nSize > table.size() || nCount > (nSize - kHeaderSize) / kEntrySize)
        return false;
    // From here on, every offset is checked against the declared size, not against the span that
    // was passed in.
    table = table.first(static_cast<size_t>(nSize));
    return true;
}

bool ReadKey(std::span<const uint8_t> table, uint32_t nField, ResourceKey& key)
{
    if ((nField & kNamedFlag) == 0) {
        key.bNamed = false;
        key.wId = static_cast<WORD>(nField);
        // Numeric keys must be 1 to 0xFFFF; 0 and higher bits are rejected.
        return nField >= 1 && nField <= 0xFFFF;
    }
    const uint64_t nOffset = nField & ~kNamedFlag;
    if (nOffset >= table.size())
        return false;
    // The search stops at the table's end and after 256 bytes, so memchr stays inside the table
    // and the longest accepted name is 255 bytes plus its NUL.
    const size_t nLimit = std::min<size_t>(table.size() - nOffset, kMaxNameLength + 1);
    const auto* pStart = reinterpret_cast<const char*>(table.data() + nOffset);
    const void* pEnd = std::memchr(pStart, 0, nLimit);
    // An empty name is rejected.
    if (pEnd == nullptr || pEnd == pStart)
        return false;
    key.bNamed = true;
    key.strName.assign(pStart, static_cast<const char*>(pEnd));
    for (const char ch : key.strName) {
        // A byte of 0x80 or above fails whether char is signed (then it is below ' ') or unsigned
        // (then it is above '~'). Lower case is rejected so stored names match the upper-cased
        // keys from MakeResourceKey.
        if (ch <= ' ' || ch > '~' || (ch >= 'a' && ch <= 'z'))
            return false;
    }
    return true;
}

struct Entry {
    ResourceKey type;
    ResourceKey name;
    ResourceLocation location;
};

bool ReadEntry(std::span<const uint8_t> table, size_t nIndex, Entry& entry)
{
    // An entry holds type at 0, name at 4, language at 8, data offset at 12 and data size at 16.
    // Callers keep nIndex below the count, which OpenTable has already bounded.
    const size_t nOffset = kHeaderSize + nIndex * kEntrySize;
    const uint32_t nLanguage = ReadU32(table, nOffset + 8);
    const uint64_t nDataOffset = ReadU32(table, nOffset + 12);
    const uint64_t nDataSize = ReadU32(table, nOffset + 16);
    // The data range is checked by subtraction to avoid overflow: offset 100 and size 50 in a
    // 120-byte table fail because 50 > 20.
    if (!ReadKey(table, ReadU32(table, nOffset), entry.type) ||
        !ReadKey(table, ReadU32(table, nOffset + 4), entry.name) || nLanguage > 0xFFFF || nDataOffset > table.size() ||
        nDataSize > table.size() - nDataOffset)
        return false;
    // The entry's byte offset becomes its identity, which ResourceAtEntry accepts back later.
    entry.location = {nOffset, static_cast<size_t>(nDataOffset), static_cast<size_t>(nDataSize),
                      static_cast<WORD>(nLanguage)};
    return true;
}

bool SameKey(const ResourceKey& a, const ResourceKey& b)
{
    return a.bNamed == b.bNamed && (a.bNamed ? a.strName == b.strName : a.wId == b.wId);
}

} // namespace

bool MakeResourceKey(LPCWSTR psz, ResourceKey& key)
{
    const uintptr_t nValue = reinterpret_cast<uintptr_t>(psz);
    // Pointer values up to 0xFFFF are treated as integer ids and are never read as memory; id 0 is
    // rejected.
    if (nValue <= 0xFFFF) { // MAKEINTRESOURCEW
        key = ResourceKey{false, static_cast<WORD>(nValue), {}};
        return nValue != 0;
    }
    std::string strName;
    for (const char16_t* p = psz; *p != 0; ++p) {
        // The 256th character fails, as does any control, space or non-ASCII unit.
        if (*p <= u' ' || *p > u'~' || strName.size() == kMaxNameLength)
            return false;
        // Names are stored upper-cased, so "Foo" and "FOO" give the same key.
        strName.push_back(static_cast<char>(*p >= u'a' && *p <= u'z' ? *p - u'a' + u'A' : *p));
    }
    key = ResourceKey{true, 0, std::move(strName)};
    return !key.strName.empty();
}

LONG FindResourceInTable(std::span<const uint8_t> table, const ResourceKey& type, const ResourceKey& name,
                         int32_t nLanguage, ResourceLocation& location)
{
    size_t nCount = 0;
    if (!OpenTable(table, nCount))
        return ERROR_INVALID_DATA;
    // Every entry is read, also past the match: a malformed table gives no resource.
    LONG lResult = ERROR_RESOURCE_TYPE_NOT_FOUND;
    ResourceLocation found;
    Entry entry;
    for (size_t i = 0; i < nCount; ++i) {
        if (!ReadEntry(table, i, entry))
            return ERROR_INVALID_DATA;
        // Once a match is found, later entries are still read so a malformed entry anywhere fails
        // the call, but only the first match is kept.
        if (lResult == ERROR_SUCCESS || !SameKey(entry.type, type))
            continue;
        if (!SameKey(entry.name, name)) {
            // In Win32 these codes rise in the order type, name, language, so max keeps the error
            // of the entry that matched furthest.
            lResult = std::max<LONG>(lResult, ERROR_RESOURCE_NAME_NOT_FOUND);
            continue;
        }
        // A negative nLanguage accepts any language.
        if (nLanguage >= 0 && entry.location.wLanguage != nLanguage) {
            lResult = ERROR_RESOURCE_LANG_NOT_FOUND;
            continue;
        }
        found = entry.location;
        lResult = ERROR_SUCCESS;
    }
    if (lResult == ERROR_SUCCESS)
        location = found;
    return lResult;
}

bool ResourceAtEntry(std::span<const uint8_t> table, size_t nEntryOffset, ResourceLocation& location)
{
    size_t nCount = 0;
    // The offset must fall on an entry boundary: 16, 36, 56 and so on pass, while 20 fails.
    if (!OpenTable(table, nCount) || nEntryOffset < kHeaderSize || (nEntryOffset - kHeaderSize) % kEntrySize != 0)
        return false;
    const size_t nIndex = (nEntryOffset - kHeaderSize) / kEntrySize;
    Entry entry;
    if (nIndex >= nCount || !ReadEntry(table, nIndex, entry))
        return false;
    location = entry.location;
    return true;
}
