// Arbitrary bytes as a registry file: either refused, or formatted back into a file that parses
// to the same text.
#include "platform/registry/registry_file_format.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    RegistryKey root;
    if (!ParseRegistryText(std::string_view(reinterpret_cast<const char*>(pData), nSize), root))
        return 0;
    const std::string formatted = FormatRegistryText(root);
    RegistryKey again;
    if (!ParseRegistryText(formatted, again) || FormatRegistryText(again) != formatted)
        std::abort();
    return 0;
}
