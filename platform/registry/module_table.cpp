/*
 * Implements Windows module functions on top of the dynamic loader's list of loaded objects.
 * ListModules takes a snapshot of that list through dl_iterate_phdr, recording each object's
 * loaded segments and a base address, and module handles are those bases. Every lookup lists the
 * modules again and matches them by base, by an address inside a segment, or by the path taken
 * from /proc/self/maps or /proc/self/exe. Load counts are the loader's own: holds are taken with
 * dlopen and released with dlclose, and failures are reported through SetLastError.
 */
#include "platform/registry/module_table.h"

#include "platform/registry/utf8_text.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <dlfcn.h>
#include <fstream>
#include <link.h>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

struct LoadedModule {
    uintptr_t nBase = 0;     // first mapped byte: the ELF header
    std::string strLoadName; // the loader's name for it; "" for the program
    bool bProgram = false;
    std::vector<std::pair<uintptr_t, uintptr_t>> segments; // [start, end) of each loaded segment
};

std::vector<LoadedModule> ListModules()
{
    std::vector<LoadedModule> modules;
    dl_iterate_phdr(
        [](dl_phdr_info* pInfo, size_t, void* pData) -> int {
            auto& list = *static_cast<std::vector<LoadedModule>*>(pData);
            // Computed once per process. It rounds a segment start down to its page: with
            // 4096-byte pages, 0x401040 becomes 0x401000.
            static const uintptr_t nPageMask = ~static_cast<uintptr_t>(sysconf(_SC_PAGESIZE) - 1);
            LoadedModule module;
            module.strLoadName = pInfo->dlpi_name == nullptr ? "" : pInfo->dlpi_name;
            // Only an entry that comes first in the list and has an empty name is marked as the
            // program.
            module.bProgram = list.empty() && module.strLoadName.empty(); // the loader lists it first
            module.nBase = UINTPTR_MAX;
            for (size_t i = 0; i < pInfo->dlpi_phnum; ++i) {
                const ElfW(Phdr)& header = pInfo->dlpi_phdr[i];
                if (header.p_type != PT_LOAD)
                    continue;
                const uintptr_t nStart = pInfo->dlpi_addr + header.p_vaddr;
                module.segments.emplace_back(nStart, nStart + header.p_memsz);
                // The base is the lowest page start across all PT_LOAD segments.
                module.nBase = std::min(module.nBase, nStart & nPageMask);
            }
            // Entries without loadable segments have no base, so they are left out and can never
            // be found by handle.
            if (!module.segments.empty())
                list.push_back(std::move(module));
            return 0;
        },
        &modules);
    return modules;
}

std::optional<LoadedModule> FindModule(HMODULE hModule)
{
    for (LoadedModule& module : ListModules()) {
        // A null handle selects the program. Any other handle must equal a base exactly, so an
        // address inside a module does not match here.
        if (hModule == nullptr ? module.bProgram : module.nBase == reinterpret_cast<uintptr_t>(hModule))
            return std::move(module);
    }
    return std::nullopt;
}

std::optional<LoadedModule> FindModuleByAddress(const void* pAddress)
{
    const uintptr_t nAddress = reinterpret_cast<uintptr_t>(pAddress);
    for (LoadedModule& module : ListModules()) {
        for (const auto& [nStart, nEnd] : module.segments) {
            if (nAddress >= nStart && nAddress < nEnd)
                return std::move(module);
        }
    }
    return std::nullopt;
}

// The files mapped from their first byte, by mapping address, as the kernel names them now.
std::map<uintptr_t, std::string> ReadMappedFiles()
{
    std::map<uintptr_t, std::string> files;
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        // start-end permissions offset device inode path
        std::istringstream fields(line);
        std::string range, permissions, offset, device, inode, path;
        fields >> range >> permissions >> offset >> device >> inode;
        std::getline(fields >> std::ws, path);
        // Keeps only mappings of an absolute path at file offset 0. If a start address repeats,
        // emplace keeps the first path.
        if (path.empty() || path[0] != '/' || std::strtoull(offset.c_str(), nullptr, 16) != 0)
            continue;
        files.emplace(std::strtoull(range.c_str(), nullptr, 16), path);
    }
    return files;
}

std::string ProgramPath()
{
    char szPath[PATH_MAX];
    const ssize_t nLength = ::readlink("/proc/self/exe", szPath, sizeof szPath);
    // A result that fills the whole buffer may be truncated, so it is treated as a failure and
    // gives an empty path.
    return nLength <= 0 || nLength == static_cast<ssize_t>(sizeof szPath) ? std::string()
                                                                          : std::string(szPath, nLength);
}

std::string ModulePath(const LoadedModule& module, const std::map<uintptr_t, std::string>& files)
{
    if (module.bProgram)
        return ProgramPath();
    // Returns empty when no offset-0 mapping starts exactly at the module's base.
    const auto it = files.find(module.nBase);
    return it == files.end() ? std::string() : it->second;
}

// A loader handle that holds the module once more; null when the loader does not know it.
void* OpenLoaderHandle(const LoadedModule& module)
{
    // dlopen with nullptr opens the program, and RTLD_NOLOAD succeeds only for an object already
    // loaded. On success, the returned handle is one more hold that the caller must release with
    // dlclose.
    if (module.bProgram)
        return ::dlopen(nullptr, RTLD_NOW);
    return ::dlopen(module.strLoadName.c_str(), RTLD_NOW | RTLD_NOLOAD);
}

bool ToFileName(LPCWSTR psz, std::string& strName)
{
    return psz != nullptr && Utf16ToUtf8(std::u16string_view(psz), strName) && !strName.empty();
}

HMODULE HandleOf(const LoadedModule& module) { return reinterpret_cast<HMODULE>(module.nBase); }

HMODULE Fail(DWORD dwError)
{
    SetLastError(dwError);
    return nullptr;
}

} // namespace

HMODULE GetModuleHandleW(LPCWSTR lpModuleName)
{
    if (lpModuleName == nullptr) {
        const std::optional<LoadedModule> program = FindModule(nullptr);
        return program ? HandleOf(*program) : Fail(ERROR_MOD_NOT_FOUND);
    }
    std::string strName;
    if (!ToFileName(lpModuleName, strName))
        return Fail(ERROR_MOD_NOT_FOUND);
    // For example, "/usr/lib/libx.so" is compared with whole paths, while "libx.so" is compared
    // with the part after the last '/'.
    const bool bFullPath = strName.find('/') != std::string::npos;
    const std::map<uintptr_t, std::string> files = ReadMappedFiles();
    for (const LoadedModule& module : ListModules()) {
        const std::string strPath = ModulePath(module, files);
        // A module whose path cannot be found never matches a name.
        if (strPath.empty())
            continue;
        // With no '/', find_last_of gives npos, and npos + 1 is 0, so the whole path is compared.
        const std::string strCompared = bFullPath ? strPath : strPath.substr(strPath.find_last_of('/') + 1);
        if (strCompared == strName)
            return HandleOf(module);
    }
    return Fail(ERROR_MOD_NOT_FOUND);
}

BOOL GetModuleHandleExW(DWORD dwFlags, LPCWSTR lpModuleName, HMODULE* phModule)
{
    if (phModule == nullptr ||
        (dwFlags & ~(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT)) != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *phModule = nullptr;
    std::optional<LoadedModule> module;
    if ((dwFlags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) != 0) {
        // Here lpModuleName carries an address, not a name.
        module = FindModuleByAddress(lpModuleName);
    } else {
        const HMODULE hFound = GetModuleHandleW(lpModuleName);
        if (hFound != nullptr)
            module = FindModule(hFound);
    }
    if (!module) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return FALSE;
    }
    // The handle from OpenLoaderHandle is not closed, so the hold it took stays until a matching
    // FreeLibrary.
    if ((dwFlags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT) == 0 && OpenLoaderHandle(*module) == nullptr) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return FALSE;
    }
    *phModule = HandleOf(*module);
    return TRUE;
}

DWORD GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize)
{
    // A null buffer is accepted only with nSize 0; that call returns 0 with
    // ERROR_INSUFFICIENT_BUFFER, since no path fits.
    if (lpFilename == nullptr && nSize != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    const std::optional<LoadedModule> module = FindModule(hModule);
    const std::string strPath = module ? ModulePath(*module, ReadMappedFiles()) : std::string();
    if (strPath.empty()) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return 0;
    }
    std::u16string path;
    if (!Utf8ToUtf16(strPath, path)) {
        SetLastError(ERROR_NO_UNICODE_TRANSLATION);
        return 0;
    }
    // The path fits only with room for the zero. A 10-unit path needs nSize 11 and returns 10;
    // with nSize 10, the code below copies 9 units, writes the zero and returns 10.
    if (path.size() < nSize) {
        std::memcpy(lpFilename, path.data(), path.size() * sizeof(char16_t));
        lpFilename[path.size()] = 0;
        SetLastError(ERROR_SUCCESS);
        return static_cast<DWORD>(path.size());
    }
    if (nSize > 0) {
        std::memcpy(lpFilename, path.data(), (nSize - 1) * sizeof(char16_t));
        lpFilename[nSize - 1] = 0;
    }
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return nSize;
}

HMODULE LoadLibraryW(LPCWSTR lpLibFileName)
{
    std::string strName;
    if (!ToFileName(lpLibFileName, strName))
        return Fail(ERROR_MOD_NOT_FOUND);
    // On success pHandle stays open; that hold is what a later FreeLibrary releases.
    void* pHandle = ::dlopen(strName.c_str(), RTLD_NOW | RTLD_LOCAL);
    link_map* pMap = nullptr;
    if (pHandle == nullptr || ::dlinfo(pHandle, RTLD_DI_LINKMAP, &pMap) != 0 || pMap == nullptr) {
        if (pHandle != nullptr)
            ::dlclose(pHandle);
        return Fail(ERROR_MOD_NOT_FOUND);
    }
    // The dynamic section lies inside the module, so it finds the module's mapping.
    const std::optional<LoadedModule> module = FindModuleByAddress(pMap->l_ld);
    if (!module) {
        ::dlclose(pHandle);
        return Fail(ERROR_MOD_NOT_FOUND);
    }
    return HandleOf(*module);
}

BOOL FreeLibrary(HMODULE hLibModule)
{
    const std::optional<LoadedModule> module = FindModule(hLibModule);
    // A null handle is refused here, even though FindModule would map it to the program.
    void* pHandle = module && hLibModule != nullptr ? OpenLoaderHandle(*module) : nullptr;
    if (pHandle == nullptr) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return FALSE;
    }
    ::dlclose(pHandle); // the hold just taken
    // For a library, this second dlclose lowers the count held by the caller, taken by
    // LoadLibraryW or GetModuleHandleExW. For the program, only the temporary hold is released.
    if (!module->bProgram)
        ::dlclose(pHandle);
    return TRUE;
}

FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName)
{
    const std::optional<LoadedModule> module = FindModule(hModule);
    void* pHandle = module && lpProcName != nullptr ? OpenLoaderHandle(*module) : nullptr;
    if (pHandle == nullptr) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    // dlsym on a handle also searches the objects the module depends on. The owner check below
    // keeps only symbols that lie inside this module's own segments.
    void* pSymbol = ::dlsym(pHandle, lpProcName);
    ::dlclose(pHandle);
    const std::optional<LoadedModule> owner = pSymbol == nullptr ? std::nullopt : FindModuleByAddress(pSymbol);
    if (!owner || owner->nBase != module->nBase) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(pSymbol);
}
