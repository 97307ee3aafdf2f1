#pragma once
// Resources read from a module's file on disk rather than from the loaded module, as version
// information and type libraries are on Windows. The file is untrusted: a malformed ELF file or
// resource table gives an error, never a crash or a read outside the file.

#include "platform/registry/elf_sections.h"
#include "platform/registry/resource_blob.h"
#include "platform/win32/win_error.h"
#include "platform/win32/win_types.h"

#include <cstdint>
#include <vector>

// A copy of the resource's bytes (the first entry of that type and name, any language). Errors:
// ERROR_FILE_NOT_FOUND, ERROR_CANTOPEN / ERROR_CANTREAD, ERROR_BAD_FORMAT (not an ELF file or a
// malformed one), ERROR_INVALID_DATA (malformed resource table), ERROR_RESOURCE_DATA_NOT_FOUND
// (no resource table), ERROR_RESOURCE_TYPE_NOT_FOUND, ERROR_RESOURCE_NAME_NOT_FOUND.
LONG ReadModuleFileResource(LPCWSTR lpFileName, LPCWSTR lpType, LPCWSTR lpName, std::vector<uint8_t>& data);

// The same over any ELF input.
LONG ReadElfResource(const ElfInput& file, const ResourceKey& type, const ResourceKey& name,
                     std::vector<uint8_t>& data);
