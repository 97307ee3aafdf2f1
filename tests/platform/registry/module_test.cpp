/*
 * Tests the Windows-style module functions over dlopen'd copies of a test library. Lookup by exact
 * file name, by full path and by code address must all give the same HMODULE. File names follow
 * renames and Windows truncation rules, and the program itself answers to the null name.
 * LoadLibraryW, GetModuleHandleExW and FreeLibrary change the loader's own reference counts. Each
 * test puts its copies in a ModuleCopies folder, which unloads and deletes them when it goes out
 * of scope.
 */
#include "platform/registry/module_table.h"
#include "tests/platform/registry/module_copies.h"
#include "tests/support/registry_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

// A result equal to the buffer size means the name was cut, so only a shorter result is whole. The
// buffer doubles from 16: a 40-unit path fails at 16 and at 32 and is returned at 64.
std::u16string ModuleFileName(HMODULE hModule)
{
    std::vector<char16_t> buffer(16);
    while (true) {
        const DWORD nLength = GetModuleFileNameW(hModule, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (nLength == 0)
            return u"<error " + ToUtf16(std::to_string(GetLastError())) + u">";
        if (nLength < buffer.size())
            return std::u16string(buffer.data(), nLength);
        buffer.resize(buffer.size() * 2);
    }
}

TEST(ModuleTable, ALibraryIsTheSameModuleByNameByAddressAndByLoading)
{
    ModuleCopies copies;
    const std::filesystem::path path = copies.Copy(REGISTRY_TEST_MODULE, "named_module.so");
    void* pHandle = copies.Load(path);
    ASSERT_NE(pHandle, nullptr) << ::dlerror();
    // SelfOf calls the library's own export, so hSelf is the handle the module finds from its code
    // address; every lookup below must agree with it.
    const HMODULE hSelf = ModuleCopies::SelfOf(pHandle);
    ASSERT_NE(hSelf, nullptr);
    EXPECT_EQ(GetModuleHandleW(u"named_module.so"), hSelf);
    EXPECT_EQ(GetModuleHandleW(ToUtf16(path.string()).c_str()), hSelf);
    EXPECT_EQ(ModuleFileName(hSelf), ToUtf16(path.string()));

    // Loading an already loaded path returns the same handle and adds a reference. FreeLibrary
    // drops that reference, and the copy stays loaded through ModuleCopies.
    const HMODULE hLoaded = LoadLibraryW(ToUtf16(path.string()).c_str());
    EXPECT_EQ(hLoaded, hSelf);
    EXPECT_EQ(FreeLibrary(hLoaded), TRUE);
    HMODULE hFound = nullptr;
    EXPECT_EQ(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, u"named_module.so", &hFound), TRUE);
    EXPECT_EQ(hFound, hSelf);

    EXPECT_EQ(GetModuleHandleW(u"named_module"), nullptr); // file names are compared exactly
    EXPECT_EQ(GetModuleHandleW(u"NAMED_MODULE.SO"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

TEST(ModuleTable, ALibraryFindsItselfFromItsCodeWhateverItsFileIsCalled)
{
    ModuleCopies copies;
    // Two copies of one library under different names load as separate modules with distinct
    // handles.
    void* pOriginal = copies.Load(copies.Copy(REGISTRY_TEST_MODULE, "VormelMP4IPControl.so"));
    const std::filesystem::path copyPath = copies.Copy(REGISTRY_TEST_MODULE, "copy/other name.so");
    void* pCopy = copies.Load(copyPath);
    ASSERT_NE(pOriginal, nullptr);
    ASSERT_NE(pCopy, nullptr);
    const HMODULE hOriginal = ModuleCopies::SelfOf(pOriginal);
    const HMODULE hCopy = ModuleCopies::SelfOf(pCopy);
    ASSERT_NE(hCopy, nullptr);
    EXPECT_NE(hCopy, hOriginal);
    EXPECT_EQ(ModuleFileName(hCopy), ToUtf16(copyPath.string()));

    // Renamed after loading: the module reports the name its file has now.
    const std::filesystem::path renamed = copies.Folder() / "copy" / "renamed.so";
    // SelfOf still gives hCopy after the rename, so the handle belongs to the loaded image, not to
    // its name.
    std::filesystem::rename(copyPath, renamed);
    EXPECT_EQ(ModuleFileName(hCopy), ToUtf16(renamed.string()));
    EXPECT_EQ(ModuleCopies::SelfOf(pCopy), hCopy);
}

TEST(ModuleTable, FileNamesAreWholeAndAShortBufferIsReportedAsWindowsDoes)
{
    ModuleCopies copies;
    std::string relative;
    // Sixteen 26-byte segments make 416 bytes, so the full path is over the 260 units checked
    // below.
    while (relative.size() < 400)
        relative += "a folder with a long name/";
    const std::filesystem::path path = copies.Copy(REGISTRY_TEST_MODULE, relative + "module.so");
    void* pHandle = copies.Load(path);
    ASSERT_NE(pHandle, nullptr) << ::dlerror();
    const HMODULE hModule = ModuleCopies::SelfOf(pHandle);
    const std::u16string expected = ToUtf16(path.string());
    ASSERT_GT(expected.size(), 260u);

    // Eight spare '#' units past the longest size used show whether anything is written beyond the
    // size given.
    std::vector<char16_t> buffer(expected.size() + 8, u'#');
    // Exact length plus one fits and reports ERROR_SUCCESS. Any smaller size returns that size
    // with ERROR_INSUFFICIENT_BUFFER, after copying size - 1 units and a terminator.
    const struct {
        DWORD nSize;
        DWORD nResult;
        DWORD dwError;
    } cases[] = {
        {static_cast<DWORD>(expected.size() + 1), static_cast<DWORD>(expected.size()), ERROR_SUCCESS},
        {static_cast<DWORD>(expected.size()), static_cast<DWORD>(expected.size()), ERROR_INSUFFICIENT_BUFFER},
        {260, 260, ERROR_INSUFFICIENT_BUFFER},
        {1, 1, ERROR_INSUFFICIENT_BUFFER},
    };
    for (const auto& test : cases) {
        std::fill(buffer.begin(), buffer.end(), u'#');
        // 12345 marks the old error, so the first case shows that success sets ERROR_SUCCESS
        // rather than leaving the old value.
        SetLastError(12345);
        EXPECT_EQ(GetModuleFileNameW(hModule, buffer.data(), test.nSize), test.nResult) << test.nSize;
        EXPECT_EQ(GetLastError(), test.dwError) << test.nSize;
        // For example, size 260 copies 259 units, and buffer[259] must hold the terminator.
        const size_t nCopied = std::min<size_t>(test.nSize - 1, expected.size());
        EXPECT_EQ(std::u16string(buffer.data(), nCopied), expected.substr(0, nCopied)) << test.nSize;
        EXPECT_EQ(buffer[nCopied], u'\0') << test.nSize;
        EXPECT_EQ(buffer[test.nSize], u'#') << test.nSize; // nothing past the buffer
    }
    // A zero size gets nothing written, not even a terminator, and reports a short buffer.
    EXPECT_EQ(GetModuleFileNameW(hModule, nullptr, 0), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

TEST(ModuleTable, TheProgramIsTheModuleOfTheNullName)
{
    const HMODULE hProgram = GetModuleHandleW(nullptr);
    ASSERT_NE(hProgram, nullptr);
    // /proc/self/exe is canonicalized so that symlinks in the path do not make the two names
    // differ.
    EXPECT_EQ(ModuleFileName(nullptr), ToUtf16(std::filesystem::canonical("/proc/self/exe").string()));
    EXPECT_EQ(ModuleFileName(hProgram), ModuleFileName(nullptr));
    HMODULE hFromCode = nullptr;
    // A static variable lives in the program's own image, so its address identifies the program
    // rather than a library.
    static int s_nInProgram = 0;
    ASSERT_EQ(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                 reinterpret_cast<LPCWSTR>(&s_nInProgram), &hFromCode),
              TRUE);
    EXPECT_EQ(hFromCode, hProgram);
}

TEST(ModuleTable, UnknownModulesAndFlagsAreRefused)
{
    // hModule starts non-null, so the later check shows that a failed address lookup writes null.
    HMODULE hModule = reinterpret_cast<HMODULE>(1);
    SetLastError(0);
    EXPECT_EQ(GetModuleHandleExW(0x1 /* pin */, nullptr, &hModule), FALSE);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // A heap address lies in no module's image, so the address lookup fails with
    // ERROR_MOD_NOT_FOUND.
    std::vector<char> heap(16);
    EXPECT_EQ(
        GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(heap.data()), &hModule),
        FALSE);
    EXPECT_EQ(hModule, nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    char16_t szName[16];
    EXPECT_EQ(GetModuleFileNameW(reinterpret_cast<HMODULE>(0x1000), szName, 16), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    EXPECT_EQ(LoadLibraryW(u"/nonexistent/library.so"), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
    EXPECT_EQ(FreeLibrary(nullptr), FALSE);
}

TEST(ModuleTable, LoadCountsAndExportsFollowTheLoader)
{
    ModuleCopies copies;
    const std::filesystem::path path = copies.Copy(REGISTRY_TEST_MODULE, "counted.so");
    const HMODULE hModule = LoadLibraryW(ToUtf16(path.string()).c_str());
    ASSERT_NE(hModule, nullptr);
    const FARPROC pSelf = GetProcAddress(hModule, "RegistryTestModuleSelf");
    ASSERT_NE(pSelf, nullptr);
    EXPECT_EQ(reinterpret_cast<HMODULE (*)()>(pSelf)(), hModule);
    // GetProcAddress looks only at this module's own exports; a plain dlsym on the handle would
    // also search its dependencies.
    EXPECT_EQ(GetProcAddress(hModule, "malloc"), nullptr); // exported by a library it uses, not by it
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));

    // A handle taken from an address holds the module too, until FreeLibrary.
    HMODULE hHeld = nullptr;
    // Without GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT the address lookup adds a reference.
    // The module then needs two FreeLibrary calls: after the first it is still loaded, after the
    // second it is gone.
    ASSERT_EQ(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, reinterpret_cast<LPCWSTR>(pSelf), &hHeld),
              TRUE);
    EXPECT_EQ(hHeld, hModule);
    auto isLoaded = [&path]() {
        // RTLD_NOLOAD finds only an already loaded library and takes its own reference, which is
        // dropped at once so the probe leaves the count unchanged.
        void* pHandle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (pHandle != nullptr)
            ::dlclose(pHandle);
        return pHandle != nullptr;
    };
    EXPECT_EQ(FreeLibrary(hModule), TRUE);
    EXPECT_TRUE(isLoaded());
    EXPECT_EQ(FreeLibrary(hHeld), TRUE);
    EXPECT_FALSE(isLoaded());
}

} // namespace
