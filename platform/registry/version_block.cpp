/*
 * Turns the text of a version block into a compact binary block and answers VerQueryValueW lookups
 * against it. ParseBlock reads the records into entries: the VS_FIXEDFILEINFO root, built from
 * eight fixed fields that must each appear exactly once; one text entry per String under the
 * current StringFileInfo table; and an optional VarFileInfo\Translation array. BuildVersionInfo
 * lays these out as a header, a table of 20-byte entries and then the paths and values, each
 * padded to 4 bytes, with integers in host byte order. VerQueryValueW walks that table, checks
 * each entry's offsets against the stored total size, and compares the folded query with each
 * folded path.
 */
#include "platform/registry/version_block.h"

#include "platform/registry/record_text.h"
#include "platform/registry/registry_tree.h"
#include "platform/registry/version_info.h"

#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace {

// Binary form: a header, then one entry per answerable query, then the entries' paths (UTF-16)
// and values, each value at a multiple of 4 bytes. All integers are 32-bit.
constexpr uint8_t kMagic[4] = {'V', 'V', 'I', 'B'};
constexpr size_t kHeaderSize = 16; // total size, magic, entry count, 0
constexpr size_t kEntrySize = 20;  // path offset, path units, value offset, value length, text flag

// For a text entry, value holds the UTF-16 string including its terminating zero unit.
struct InfoEntry {
    std::u16string path; // components joined by '\', without a leading one; "" for the root
    std::vector<uint8_t> value;
    bool bText = false;
};

// "a.b.c.d", each part 0-65535, into the most and least significant halves.
bool ParseVersion(std::u16string_view text, DWORD& dwMS, DWORD& dwLS)
{
    uint64_t parts[4];
    if (!ParseDottedNumbers(text, 0xFFFF, parts))
        return false;
    dwMS = static_cast<DWORD>(parts[0] << 16 | parts[1]);
    dwLS = static_cast<DWORD>(parts[2] << 16 | parts[3]);
    return true;
}

bool IsTableName(std::u16string_view name)
{
    uint64_t nIgnored = 0;
    // A table name must be exactly 8 characters that ParseNumberField accepts within 32 bits once
    // prefixed with "0x".
    return name.size() == 8 && ParseNumberField(u"0x" + std::u16string(name), UINT32_MAX, nIgnored);
}

template <typename T>
std::vector<uint8_t> BytesOf(const T* pData, size_t nCount)
{
    const auto* pBytes = reinterpret_cast<const uint8_t*>(pData);
    // Copies the objects' raw bytes in host order; the result has nCount * sizeof(T) bytes.
    return std::vector<uint8_t>(pBytes, pBytes + nCount * sizeof(T));
}

// Must equal the number of keywords ParseFixedField accepts, because ParseBlock requires that many
// distinct fixed fields.
constexpr size_t kFixedFieldCount = 8;

// One of the kFixedFieldCount fixed fields into fixed; false for an unknown field or a bad value.
bool ParseFixedField(std::u16string_view keyword, std::u16string_view value, VS_FIXEDFILEINFO& fixed)
{
    if (keyword == u"FileVersion")
        return ParseVersion(value, fixed.dwFileVersionMS, fixed.dwFileVersionLS);
    if (keyword == u"ProductVersion")
        return ParseVersion(value, fixed.dwProductVersionMS, fixed.dwProductVersionLS);
    uint64_t nValue = 0;
    if (keyword == u"FileDate") {
        if (!ParseNumberField(value, UINT64_MAX, nValue))
            return false;
        // FileDate is one 64-bit number; its upper 32 bits go to dwFileDateMS.
        fixed.dwFileDateMS = static_cast<DWORD>(nValue >> 32);
        fixed.dwFileDateLS = static_cast<DWORD>(nValue);
        return true;
    }
    const std::map<std::u16string_view, DWORD*> numbers = {{u"FileFlagsMask", &fixed.dwFileFlagsMask},
                                                           {u"FileFlags", &fixed.dwFileFlags},
                                                           {u"FileOS", &fixed.dwFileOS},
                                                           {u"FileType", &fixed.dwFileType},
                                                           {u"FileSubtype", &fixed.dwFileSubtype}};
    const auto it = numbers.find(keyword);
    if (it == numbers.end() || !ParseNumberField(value, UINT32_MAX, nValue))
        return false;
    *it->second = static_cast<DWORD>(nValue);
    return true;
}

// The block's queries from its text; false when malformed.
bool ParseBlock(std::string_view text, std::vector<InfoEntry>& entries)
{
    std::vector<TextRecord> records;
    if (!ParseFormatRecords(text, u"vormel-version", records))
        return false;

    VS_FIXEDFILEINFO fixed{};
    fixed.dwSignature = VS_FFI_SIGNATURE;
    fixed.dwStrucVersion = VS_FFI_STRUCVERSION;
    std::set<std::u16string> seen;       // fixed fields, each exactly once
    std::set<std::u16string> strings;    // folded paths of the strings
    std::optional<std::u16string> table; // the current string table
    std::vector<WORD> translation;
    std::vector<InfoEntry> parsed;

    for (size_t i = 1; i < records.size(); ++i) {
        const std::vector<std::u16string>& f = records[i].fields;
        const std::u16string& keyword = f[0];
        bool bOk = false;
        // Each String record goes under the table named by the most recent StringFileInfo record,
        // and a String record before any table is refused.
        if (keyword == u"StringFileInfo") {
            bOk = f.size() == 2 && IsTableName(f[1]);
            table = f[1];
        } else if (keyword == u"String") {
            // A backslash in a string's name would add a component to the joined path, so such
            // names are refused.
            if (f.size() != 3 || !table || f[1].empty() || f[1].find(u'\\') != std::u16string::npos)
                return false;
            std::u16string value = f[2];
            // The terminator is part of the value, so the length stored for "1.0" is 4 units.
            value.push_back(u'\0');
            InfoEntry entry{u"StringFileInfo\\" + *table + u"\\" + f[1], BytesOf(value.data(), value.size()), true};
            // Two strings whose paths fold to the same text, such as names differing only in case
            // within one table, are refused.
            bOk = strings.insert(FoldNameCase(entry.path)).second;
            parsed.push_back(std::move(entry));
        } else if (keyword == u"Translation") {
            // Translation takes at least one pair of 16-bit values (an odd field count including
            // the keyword) and may appear only once.
            bOk = f.size() >= 3 && f.size() % 2 == 1 && translation.empty();
            for (size_t k = 1; bOk && k < f.size(); ++k) {
                uint64_t nValue = 0;
                bOk = ParseNumberField(f[k], 0xFFFF, nValue);
                translation.push_back(static_cast<WORD>(nValue));
            }
        } else {
            // Any other keyword is treated as a fixed field. The seen set refuses a repeat before
            // its value is parsed.
            bOk = f.size() == 2 && seen.insert(keyword).second && ParseFixedField(keyword, f[1], fixed);
        }
        if (!bOk)
            return false;
    }
    if (seen.size() != kFixedFieldCount)
        return false;
    // The root entry comes first and has the empty path, which the query "\" normalises to.
    parsed.insert(parsed.begin(), InfoEntry{u"", BytesOf(&fixed, 1), false});
    if (!translation.empty())
        parsed.push_back(
            InfoEntry{u"VarFileInfo\\Translation", BytesOf(translation.data(), translation.size()), false});
    entries = std::move(parsed);
    return true;
}

void PutU32(std::vector<uint8_t>& out, size_t nOffset, uint64_t nValue)
{
    const auto nWord = static_cast<uint32_t>(nValue);
    std::memcpy(out.data() + nOffset, &nWord, sizeof nWord);
}

uint32_t GetU32(const uint8_t* pBlock, size_t nOffset)
{
    uint32_t nWord;
    std::memcpy(&nWord, pBlock + nOffset, sizeof nWord);
    return nWord;
}

// Rounds up to a multiple of 4; for example, 5 becomes 8 and 8 stays 8.
size_t AlignUp(size_t nValue) { return (nValue + 3) & ~static_cast<size_t>(3); }

// The query's components joined by '\' and folded, as entry paths are compared.
std::u16string NormalQuery(std::u16string_view query)
{
    std::u16string normal;
    size_t nStart = 0;
    // Using <= processes the final component even when there is no backslash after it. Empty
    // components from leading, doubled or trailing backslashes are skipped, so "\\A\\\\B\\"
    // becomes "A\\B" before folding.
    while (nStart <= query.size()) {
        size_t nEnd = query.find(u'\\', nStart);
        if (nEnd == std::u16string_view::npos)
            nEnd = query.size();
        if (nEnd > nStart) {
            if (!normal.empty())
                normal.push_back(u'\\');
            normal += query.substr(nStart, nEnd - nStart);
        }
        nStart = nEnd + 1;
    }
    return FoldNameCase(normal);
}

} // namespace

bool BuildVersionInfo(std::string_view text, std::vector<uint8_t>& info)
{
    std::vector<InfoEntry> entries;
    if (!ParseBlock(text, entries))
        return false;
    // The size is computed the same way the layout below is written. For example, with two entries
    // the data starts at 16 + 2 * 20 = 56, and a path of 5 units plus a value of 6 bytes takes it
    // to 68, then 76.
    size_t nSize = kHeaderSize + entries.size() * kEntrySize;
    for (const InfoEntry& entry : entries)
        nSize = AlignUp(AlignUp(nSize + entry.path.size() * sizeof(char16_t)) + entry.value.size());
    // The size must fit a 32-bit field; every offset is smaller than the size, so PutU32 loses no
    // bits.
    if (nSize > UINT32_MAX)
        return false;

    std::vector<uint8_t> out(nSize, 0);
    PutU32(out, 0, nSize);
    std::memcpy(out.data() + 4, kMagic, sizeof kMagic);
    PutU32(out, 8, entries.size());
    size_t nData = kHeaderSize + entries.size() * kEntrySize;
    for (size_t i = 0; i < entries.size(); ++i) {
        const InfoEntry& entry = entries[i];
        const size_t nEntry = kHeaderSize + i * kEntrySize;
        PutU32(out, nEntry, nData);
        PutU32(out, nEntry + 4, entry.path.size());
        std::memcpy(out.data() + nData, entry.path.data(), entry.path.size() * sizeof(char16_t));
        nData = AlignUp(nData + entry.path.size() * sizeof(char16_t));
        PutU32(out, nEntry + 8, nData);
        // A text value's length is in UTF-16 units including the terminator, while binary lengths
        // are in bytes; VerQueryValueW returns this number unchanged.
        PutU32(out, nEntry + 12, entry.bText ? entry.value.size() / sizeof(char16_t) : entry.value.size());
        PutU32(out, nEntry + 16, entry.bText ? 1 : 0);
        std::memcpy(out.data() + nData, entry.value.data(), entry.value.size());
        nData = AlignUp(nData + entry.value.size());
    }
    info = std::move(out);
    return true;
}

BOOL VerQueryValueW(LPCVOID pBlock, LPCWSTR lpSubBlock, LPVOID* lplpBuffer, UINT* puLen)
{
    // Both outputs are cleared before the other checks, so every FALSE return leaves a null buffer
    // and a length of 0.
    if (lplpBuffer == nullptr || puLen == nullptr)
        return FALSE;
    *lplpBuffer = nullptr;
    *puLen = 0;
    const auto* pBytes = static_cast<const uint8_t*>(pBlock);
    if (pBytes == nullptr || lpSubBlock == nullptr || std::memcmp(pBytes + 4, kMagic, sizeof kMagic) != 0)
        return FALSE;
    const uint64_t nTotal = GetU32(pBytes, 0);
    const uint64_t nCount = GetU32(pBytes, 8);
    // This bound keeps the whole entry table within the stored total size.
    if (nTotal < kHeaderSize || nCount > (nTotal - kHeaderSize) / kEntrySize)
        return FALSE;
    const std::u16string query = NormalQuery(lpSubBlock);
    for (uint64_t i = 0; i < nCount; ++i) {
        const size_t nEntry = kHeaderSize + static_cast<size_t>(i) * kEntrySize;
        const uint64_t nPath = GetU32(pBytes, nEntry);
        const uint64_t nPathBytes = uint64_t{GetU32(pBytes, nEntry + 4)} * sizeof(char16_t);
        const uint64_t nValue = GetU32(pBytes, nEntry + 8);
        const uint64_t nLength = GetU32(pBytes, nEntry + 12);
        const bool bText = GetU32(pBytes, nEntry + 16) != 0;
        const uint64_t nValueBytes = bText ? nLength * sizeof(char16_t) : nLength;
        // The path and the value must each lie within the stored total size before they are read
        // or returned.
        if (nPath > nTotal || nPathBytes > nTotal - nPath || nValue > nTotal || nValueBytes > nTotal - nValue)
            return FALSE;
        std::u16string path(static_cast<size_t>(nPathBytes / sizeof(char16_t)), u'\0');
        std::memcpy(path.data(), pBytes + nPath, static_cast<size_t>(nPathBytes));
        // Entries are compared in table order and the first match wins; the text records' folded
        // paths are unique.
        if (FoldNameCase(path) != query)
            continue;
        *lplpBuffer = const_cast<uint8_t*>(pBytes + nValue);
        *puLen = static_cast<UINT>(nLength);
        return TRUE;
    }
    return FALSE;
}
