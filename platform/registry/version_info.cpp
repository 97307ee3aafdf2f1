/*
 * Serves the Windows version calls from a module file: ReadVersionInfo loads resource RT_VERSION
 * number 1 and builds the binary block from its text with BuildVersionInfo. Both public functions
 * repeat that whole read, so the size and the copy come from separate reads of the file.
 */
#include "platform/registry/version_info.h"

#include "platform/registry/module_file.h"
#include "platform/registry/resources.h"
#include "platform/registry/version_block.h"

#include <cstring>
#include <string_view>
#include <vector>

namespace {

LONG ReadVersionInfo(LPCWSTR lptstrFilename, std::vector<uint8_t>& info)
{
    std::vector<uint8_t> block;
    const LONG lResult = ReadModuleFileResource(lptstrFilename, RT_VERSION, MAKEINTRESOURCEW(1), block);
    if (lResult != ERROR_SUCCESS)
        return lResult;
    const std::string_view text(reinterpret_cast<const char*>(block.data()), block.size());
    // A resource that loads but does not parse becomes ERROR_INVALID_DATA, which keeps it apart
    // from the read errors.
    return BuildVersionInfo(text, info) ? ERROR_SUCCESS : ERROR_INVALID_DATA;
}

} // namespace

DWORD GetFileVersionInfoSizeW(LPCWSTR lptstrFilename, DWORD* lpdwHandle)
{
    if (lpdwHandle != nullptr)
        *lpdwHandle = 0;
    std::vector<uint8_t> info;
    const LONG lResult = ReadVersionInfo(lptstrFilename, info);
    if (lResult != ERROR_SUCCESS) {
        SetLastError(lResult);
        return 0;
    }
    return static_cast<DWORD>(info.size());
}

BOOL GetFileVersionInfoW(LPCWSTR lptstrFilename, DWORD, DWORD dwLen, LPVOID lpData)
{
    std::vector<uint8_t> info;
    LONG lResult = ReadVersionInfo(lptstrFilename, info);
    // The size test comes before memcpy, so a short buffer gets nothing written; a null lpData
    // counts as too small whatever dwLen says.
    if (lResult == ERROR_SUCCESS && (lpData == nullptr || dwLen < info.size()))
        lResult = ERROR_INSUFFICIENT_BUFFER;
    if (lResult != ERROR_SUCCESS) {
        SetLastError(lResult);
        return FALSE;
    }
    std::memcpy(lpData, info.data(), info.size());
    return TRUE;
}
