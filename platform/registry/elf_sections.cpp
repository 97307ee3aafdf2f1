/*
 * Locates a named section in a 64-bit little-endian ELF image that is reached only through an
 * ElfInput callback. FindElfSection reads the 64-byte file header and takes the section table's
 * place and shape from it, falling back to section 0 when the header holds escape values. It then
 * reads the whole section table and the name table into memory once, and every later lookup parses
 * entries from those copies. CElfReader::Read rejects any range outside the file before the
 * callback runs.
 */
#include "platform/registry/elf_sections.h"

#include "platform/registry/little_endian.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr size_t kElfHeaderSize = 64;
constexpr size_t kSectionHeaderSize = 64;
constexpr uint32_t kSectionProgBits = 1;
constexpr uint32_t kSectionStringTable = 3;
constexpr uint16_t kSectionIndexExtended = 0xFFFF;
// Section headers and section names are small; larger tables are not files we want to read.
constexpr uint64_t kMaxSectionTableSize = 4u << 20;
constexpr uint64_t kMaxNameTableSize = 1u << 20;

// Whether [nOffset, nOffset + nLength) lies inside a file of nFileSize bytes.
bool InFile(uint64_t nOffset, uint64_t nLength, uint64_t nFileSize)
{
    // The sum nOffset + nLength is never computed, because it could wrap. With nFileSize 100 and
    // offset 90, a length of 2^64 - 1 fails the second test instead of wrapping to a small sum.
    return nOffset <= nFileSize && nLength <= nFileSize - nOffset;
}

struct SectionHeader {
    uint32_t nName;
    uint32_t nType;
    uint64_t nOffset;
    uint64_t nSize;
    uint32_t nLink;
};

class CElfReader {
public:
    explicit CElfReader(const ElfInput& file) : m_file(file) {}

    LONG Read(uint64_t nOffset, void* pOut, size_t nBytes) const
    {
        if (!InFile(nOffset, nBytes, m_file.nSize))
            return ERROR_BAD_FORMAT;
        return m_file.read(nOffset, pOut, nBytes) ? ERROR_SUCCESS : ERROR_CANTREAD;
    }

    // Section 0 of the table at nTable.
    LONG ReadFirstSection(uint64_t nTable, SectionHeader& section) const
    {
        uint8_t header[kSectionHeaderSize];
        const LONG lResult = Read(nTable, header, sizeof header);
        if (lResult == ERROR_SUCCESS)
            section = ParseSection(header);
        return lResult;
    }

    // Only bytes 0 to 43 of an entry are read, which is why callers require an entry size of at
    // least kSectionHeaderSize.
    static SectionHeader ParseSection(const uint8_t* pHeader)
    {
        return {ReadLittleEndian32(pHeader), ReadLittleEndian32(pHeader + 4), ReadLittleEndian64(pHeader + 24),
                ReadLittleEndian64(pHeader + 32), ReadLittleEndian32(pHeader + 40)};
    }

private:
    const ElfInput& m_file;
};

} // namespace

LONG FindElfSection(const ElfInput& file, std::string_view name, uint64_t& nOffset, uint64_t& nSize)
{
    const CElfReader reader(file);
    uint8_t header[kElfHeaderSize];
    LONG lResult = reader.Read(0, header, sizeof header);
    if (lResult != ERROR_SUCCESS)
        return lResult;
    // Magic, 64-bit class, little-endian data, current version.
    if (std::memcmp(header,
                    "\x7F"
                    "ELF",
                    4) != 0 ||
        header[4] != 2 || header[5] != 1 || header[6] != 1)
        return ERROR_BAD_FORMAT;
    // These are the section table offset, entry size, entry count and name-table index, read from
    // their positions in the ELF header.
    const uint64_t nTable = ReadLittleEndian64(header + 40);
    const uint64_t nEntrySize = ReadLittleEndian16(header + 58);
    uint64_t nCount = ReadLittleEndian16(header + 60);
    uint64_t nNamesIndex = ReadLittleEndian16(header + 62);
    if (nTable == 0)
        return ERROR_RESOURCE_DATA_NOT_FOUND; // no section headers at all
    if (nEntrySize < kSectionHeaderSize)
        return ERROR_BAD_FORMAT;
    // Section 0 carries the count and the name table's index when they do not fit the header.
    SectionHeader first{};
    if (nCount == 0 || nNamesIndex == kSectionIndexExtended) {
        if ((lResult = reader.ReadFirstSection(nTable, first)) != ERROR_SUCCESS)
            return lResult;
        if (nCount == 0)
            nCount = first.nSize;
        if (nNamesIndex == kSectionIndexExtended)
            nNamesIndex = first.nLink;
    }
    // The first test keeps nCount * nEntrySize at or below 4 MiB, so the product cannot overflow;
    // 64-byte entries allow at most 65536 of them. The last test keeps sectionAt(nNamesIndex)
    // inside the table.
    if (nCount > kMaxSectionTableSize / nEntrySize || !InFile(nTable, nCount * nEntrySize, file.nSize) ||
        nNamesIndex >= nCount)
        return ERROR_BAD_FORMAT;
    std::vector<uint8_t> table(static_cast<size_t>(nCount * nEntrySize));
    if ((lResult = reader.Read(nTable, table.data(), table.size())) != ERROR_SUCCESS)
        return lResult;
    // Parses from the in-memory copy of the table; callers pass only indices below nCount.
    auto sectionAt = [&](uint64_t nIndex) { return CElfReader::ParseSection(table.data() + nIndex * nEntrySize); };

    const SectionHeader names = sectionAt(nNamesIndex);
    if (names.nType != kSectionStringTable || names.nSize > kMaxNameTableSize ||
        !InFile(names.nOffset, names.nSize, file.nSize))
        return ERROR_BAD_FORMAT;
    std::string nameTable(static_cast<size_t>(names.nSize), '\0');
    if ((lResult = reader.Read(names.nOffset, nameTable.data(), nameTable.size())) != ERROR_SUCCESS)
        return lResult;

    for (uint64_t i = 0; i < nCount; ++i) {
        const SectionHeader section = sectionAt(i);
        // A name offset past the table cannot match, and neither can a name with no terminating
        // zero before the table ends.
        if (section.nName >= nameTable.size())
            continue;
        const size_t nEnd = nameTable.find('\0', section.nName);
        if (nEnd == std::string::npos ||
            std::string_view(nameTable).substr(section.nName, nEnd - section.nName) != name)
            continue;
        // The first section whose name matches decides the result: a wrong type or an out-of-file
        // range returns an error rather than continuing the search.
        if (section.nType != kSectionProgBits || !InFile(section.nOffset, section.nSize, file.nSize))
            return ERROR_BAD_FORMAT;
        nOffset = section.nOffset;
        nSize = section.nSize;
        return ERROR_SUCCESS;
    }
    return ERROR_RESOURCE_DATA_NOT_FOUND;
}
