// Arbitrary bytes as a module file, as a resource table, as a version block and as a type-library
// description: each is refused or read without reading outside the bytes.
#include "platform/registry/module_file.h"
#include "platform/registry/resources.h"
#include "platform/registry/type_library.h"
#include "platform/registry/version_block.h"
#include "platform/registry/version_info.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace {

// Builds a version block from the text and, if that succeeds, runs three queries on it. Any value
// pointer or length reaching outside the built bytes aborts, which the fuzzer reports as a crash.
void QueryVersion(std::string_view text)
{
    std::vector<uint8_t> info;
    if (!BuildVersionInfo(text, info))
        return;
    for (const char16_t* pszQuery :
         {u"\\", u"\\VarFileInfo\\Translation", u"\\StringFileInfo\\040704e4\\ProductVersion"}) {
        LPVOID pValue = nullptr;
        UINT nLength = 0;
        if (VerQueryValueW(info.data(), pszQuery, &pValue, &nLength)) {
            const auto* pValueBytes = static_cast<const uint8_t*>(pValue);
            if (pValueBytes < info.data() || pValueBytes + nLength > info.data() + info.size())
                std::abort();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    // The reader aborts rather than failing on any request past the input, so an out-of-range read
    // by ReadElfResource shows up as a crash. The test is written as nBytes > nSize - nOffset so
    // that it cannot overflow.
    const ElfInput file{nSize, [pData, nSize](uint64_t nOffset, void* pOut, size_t nBytes) {
                            if (nOffset > nSize || nBytes > nSize - nOffset)
                                std::abort(); // the reader is asked only for bytes inside the file
                            std::memcpy(pOut, pData + nOffset, nBytes);
                            return true;
                        }};
    ResourceKey version;
    ResourceKey one;
    MakeResourceKey(RT_VERSION, version);
    MakeResourceKey(MAKEINTRESOURCEW(1), one);
    std::vector<uint8_t> data;
    if (ReadElfResource(file, version, one, data) == ERROR_SUCCESS)
        QueryVersion(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()));

    const std::span<const uint8_t> bytes(pData, nSize);
    ResourceLocation location;
    // A found resource must lie wholly inside the input; the bounds check uses the same
    // non-overflowing form.
    if (FindResourceInTable(bytes, version, one, -1, location) == ERROR_SUCCESS &&
        (location.nDataOffset > nSize || location.nDataSize > nSize - location.nDataOffset))
        std::abort();

    // The same bytes are also tried directly as version text and as a type-library description.
    // Only crashes matter here, so the results are ignored.
    const std::string_view text(reinterpret_cast<const char*>(pData), nSize);
    QueryVersion(text);
    TypeLibDescription description;
    ParseTypeLibDescription(text, description);
    return 0;
}
