/*
 * Provides the Windows resource calls over tables registered per module. Each CModuleResourceTable
 * adds its table to g_tables with the owning module's handle when it is constructed and removes it
 * when it is destroyed, always under g_tablesMutex. Find turns the type and name into
 * ResourceKeys, searches the module's table and hands out an HRSRC that points at the matching
 * entry inside the table. Locate maps such a pointer back to an entry offset and checks it again,
 * so LoadResource and SizeofResource only ever return bytes of a real entry.
 */
#include "platform/registry/resources.h"

#include "platform/registry/resource_blob.h"
#include "platform/win32/win_error.h"

#include <mutex>
#include <span>
#include <vector>

namespace {

struct ModuleTable {
    HMODULE hModule;
    std::span<const uint8_t> table;
};

std::mutex g_tablesMutex;
std::vector<ModuleTable> g_tables; // every loaded module's table

// The resource table of the module (the program for null); empty when it has none.
std::span<const uint8_t> TableOf(HMODULE hModule)
{
    // A null module means the program's own handle.
    if (hModule == nullptr)
        hModule = GetModuleHandleW(nullptr);
    std::lock_guard<std::mutex> guard(g_tablesMutex);
    for (const ModuleTable& entry : g_tables) {
        // The span is returned by value, and the mutex is released on return; the bytes belong to
        // the module and stay valid while it is loaded.
        if (entry.hModule == hModule)
            return entry.table;
    }
    return {};
}

HRSRC Find(HMODULE hModule, LPCWSTR lpType, LPCWSTR lpName, int32_t nLanguage)
{
    ResourceKey type;
    ResourceKey name;
    const std::span<const uint8_t> table = TableOf(hModule);
    ResourceLocation location;
    // This initial code remains only when both keys are valid but the module has no table.
    LONG lResult = ERROR_RESOURCE_DATA_NOT_FOUND;
    if (!MakeResourceKey(lpType, type))
        lResult = ERROR_RESOURCE_TYPE_NOT_FOUND;
    else if (!MakeResourceKey(lpName, name))
        lResult = ERROR_RESOURCE_NAME_NOT_FOUND;
    else if (!table.empty())
        lResult = FindResourceInTable(table, type, name, nLanguage, location);
    if (lResult != ERROR_SUCCESS) {
        SetLastError(lResult);
        return nullptr;
    }
    // The handle is the entry's address inside the table, which encodes its entry offset.
    return reinterpret_cast<HRSRC>(const_cast<uint8_t*>(table.data() + location.nEntryOffset));
}

// The resource's bytes; false when hResInfo is no resource of the module.
bool Locate(HMODULE hModule, HRSRC hResInfo, std::span<const uint8_t>& data)
{
    const std::span<const uint8_t> table = TableOf(hModule);
    const auto* pEntry = reinterpret_cast<const uint8_t*>(hResInfo);
    ResourceLocation location;
    // The pointer is checked against the table's range before subtracting, so null or an HRSRC
    // from another module fails.
    if (table.empty() || pEntry < table.data() || pEntry >= table.data() + table.size() ||
        !ResourceAtEntry(table, static_cast<size_t>(pEntry - table.data()), location)) {
        SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
        return false;
    }
    // ResourceAtEntry has already checked that this range lies within the table.
    data = table.subspan(location.nDataOffset, location.nDataSize);
    return true;
}

} // namespace

// The name comes before the type, as in Win32; -1 accepts any language.
HRSRC FindResourceW(HMODULE hModule, LPCWSTR lpName, LPCWSTR lpType) { return Find(hModule, lpType, lpName, -1); }

HRSRC FindResourceExW(HMODULE hModule, LPCWSTR lpType, LPCWSTR lpName, WORD wLanguage)
{
    // A WORD is never negative, so here the language must match exactly.
    return Find(hModule, lpType, lpName, wLanguage);
}

HGLOBAL LoadResource(HMODULE hModule, HRSRC hResInfo)
{
    std::span<const uint8_t> data;
    return Locate(hModule, hResInfo, data) ? const_cast<uint8_t*>(data.data()) : nullptr;
}

// Resources are not copied, so the HGLOBAL is already the data pointer.
LPVOID LockResource(HGLOBAL hResData) { return hResData; }

DWORD SizeofResource(HMODULE hModule, HRSRC hResInfo)
{
    std::span<const uint8_t> data;
    // 0 reports failure, and the last error is already set by Locate.
    return Locate(hModule, hResInfo, data) ? static_cast<DWORD>(data.size()) : 0;
}

CModuleResourceTable::CModuleResourceTable(const uint8_t* pTable, size_t nSize) : m_pTable(pTable)
{
    // The module being loaded is already in the loader's list while its constructors run.
    HMODULE hModule = nullptr;
    // Finds the module that contains the table's address without adding a load reference.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(pTable), &hModule);
    std::lock_guard<std::mutex> guard(g_tablesMutex);
    g_tables.push_back({hModule, std::span<const uint8_t>(pTable, nSize)});
}

CModuleResourceTable::~CModuleResourceTable()
{
    std::lock_guard<std::mutex> guard(g_tablesMutex);
    // Entries are matched by table address, not by module handle.
    std::erase_if(g_tables, [this](const ModuleTable& entry) { return entry.table.data() == m_pTable; });
}
