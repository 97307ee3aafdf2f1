#pragma once
// Finds a section of an ELF file (64-bit, little-endian) by name, reading the file as untrusted
// input: every offset, count and length is checked in 64-bit arithmetic against the file's size
// before it is used, and nothing is read outside the file.

#include "platform/win32/win_error.h"
#include "platform/win32/win_types.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

struct ElfInput {
    uint64_t nSize = 0;
    // Reads nBytes at nOffset (always inside the file); false on a read error.
    std::function<bool(uint64_t nOffset, void* pOut, size_t nBytes)> read;
};

// The file range of the first section of that name with contents in the file. ERROR_BAD_FORMAT
// for a file that is not a well-formed ELF file of that kind, ERROR_RESOURCE_DATA_NOT_FOUND when
// no such section exists, ERROR_CANTREAD when reading fails.
LONG FindElfSection(const ElfInput& file, std::string_view name, uint64_t& nOffset, uint64_t& nSize);
