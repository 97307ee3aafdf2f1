/*
 * Checks resource lookup on a copied and loaded test module. The fixture copies the library, loads
 * it and takes its module handle. Each test then looks resources up through FindResourceW,
 * FindResourceExW, LoadResource, LockResource and SizeofResource, and compares the bytes with the
 * source files they were built from. The tests cover four things: lookups by number and by name
 * that ignore case; errors for missing names, missing types and wrong or foreign handles; a second
 * copy that keeps its own table until it is closed; and the file on disk answering as the loaded
 * module does.
 */
#include "platform/registry/module_file.h"
#include "platform/registry/resources.h"
#include "tests/platform/registry/module_copies.h"
#include "tests/support/registry_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

std::string SourceFile(const std::string& relative)
{
    // Without VORMEL_SOURCE_DIR the path is taken relative to the current directory, so the
    // expected bytes then depend on where the tests are run from.
    const char* pszSource = std::getenv("VORMEL_SOURCE_DIR");
    return ReadFileBytes(std::string(pszSource == nullptr ? "." : pszSource) + "/" + relative);
}

// The resource's bytes, or "<error N>".
std::string Resource(HMODULE hModule, LPCWSTR lpName, LPCWSTR lpType)
{
    const HRSRC hResource = FindResourceW(hModule, lpName, lpType);
    // The last error is read at once, before any other call can change it, so tests can compare
    // codes as strings such as "<error 1814>".
    if (hResource == nullptr)
        return "<error " + std::to_string(GetLastError()) + ">";
    const HGLOBAL hData = LoadResource(hModule, hResource);
    const auto* pData = static_cast<const char*>(LockResource(hData));
    // The length comes from SizeofResource, not from a terminator, so an empty resource yields ""
    // and any zero bytes inside are kept.
    return pData == nullptr ? "<not loaded>" : std::string(pData, SizeofResource(hModule, hResource));
}

class Resources : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each test works on its own copy named resources.so rather than on the built library
        // itself.
        m_path = m_copies.Copy(REGISTRY_TEST_MODULE, "resources.so");
        m_pHandle = m_copies.Load(m_path);
        ASSERT_NE(m_pHandle, nullptr) << ::dlerror();
        m_hModule = ModuleCopies::SelfOf(m_pHandle);
        ASSERT_NE(m_hModule, nullptr);
    }

    ModuleCopies m_copies;
    std::filesystem::path m_path;
    void* m_pHandle = nullptr;
    HMODULE m_hModule = nullptr;
};

TEST_F(Resources, AreFoundByNumberOrByNameWithoutCase)
{
    EXPECT_EQ(Resource(m_hModule, MAKEINTRESOURCEW(101), u"REGISTRY"),
              SourceFile("tests/platform/registry/test_module/script.rgs"));
    EXPECT_EQ(Resource(m_hModule, MAKEINTRESOURCEW(101), u"Registry"),
              SourceFile("tests/platform/registry/test_module/script.rgs"));
    EXPECT_EQ(Resource(m_hModule, MAKEINTRESOURCEW(1), RT_VERSION),
              SourceFile("tests/platform/registry/test_module/version.txt"));
    // The lookup without a language gets the German entry: "named resource" is 14 bytes, the size
    // checked for hGerman below, while the English entry is empty.
    EXPECT_EQ(Resource(m_hModule, u"named", u"custom"), "named resource"); // the first of its languages
    EXPECT_EQ(Resource(m_hModule, MAKEINTRESOURCEW(100), RT_STRING), "");  // an empty resource exists

    // FindResourceExW takes the type before the name, the reverse of Resource's parameter order,
    // so CUSTOM is the type here.
    const HRSRC hGerman = FindResourceExW(m_hModule, u"CUSTOM", u"NAMED", 0x0407);
    const HRSRC hEnglish = FindResourceExW(m_hModule, u"CUSTOM", u"NAMED", 0x0409);
    ASSERT_NE(hGerman, nullptr);
    ASSERT_NE(hEnglish, nullptr);
    EXPECT_EQ(SizeofResource(m_hModule, hGerman), 14u);
    EXPECT_EQ(SizeofResource(m_hModule, hEnglish), 0u);
    EXPECT_EQ(FindResourceExW(m_hModule, u"CUSTOM", u"NAMED", 0x0410), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_RESOURCE_LANG_NOT_FOUND));
}

TEST_F(Resources, MissingResourcesAndForeignHandlesAreErrors)
{
    EXPECT_EQ(Resource(m_hModule, MAKEINTRESOURCEW(102), u"REGISTRY"), "<error 1814>");
    // A known number under a type the module lacks gives a different code from an unknown number
    // under a known type, so the two failures can be told apart.
    EXPECT_EQ(Resource(m_hModule, MAKEINTRESOURCEW(101), u"TYPELIB"), "<error 1813>");
    EXPECT_EQ(Resource(m_hModule, u"", u"REGISTRY"), "<error 1814>");
    EXPECT_EQ(Resource(m_hModule, u"caf\u00E9", u"REGISTRY"), "<error 1814>");
    EXPECT_EQ(Resource(m_hModule, MAKEINTRESOURCEW(0), u"REGISTRY"), "<error 1814>");
    EXPECT_EQ(Resource(nullptr, MAKEINTRESOURCEW(101), u"REGISTRY"), "<error 1812>"); // the program has none
    const HRSRC hResource = FindResourceW(m_hModule, MAKEINTRESOURCEW(101), u"REGISTRY");
    ASSERT_NE(hResource, nullptr);
    // A resource handle is honoured only with the module it came from: the program's module and
    // the same handle moved by one byte are both refused.
    EXPECT_EQ(LoadResource(GetModuleHandleW(nullptr), hResource), nullptr);
    EXPECT_EQ(LoadResource(m_hModule, reinterpret_cast<HRSRC>(reinterpret_cast<uint8_t*>(hResource) + 1)), nullptr);
    EXPECT_EQ(SizeofResource(m_hModule, nullptr), 0u);
}

TEST_F(Resources, BelongToTheLoadedModuleAndLeaveWithIt)
{
    // A second copy under another name has its own table.
    void* pOther = ::dlopen(m_copies.Copy(REGISTRY_TEST_MODULE, "other.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(pOther, nullptr);
    const HMODULE hOther = ModuleCopies::SelfOf(pOther);
    const HRSRC hMine = FindResourceW(m_hModule, MAKEINTRESOURCEW(101), u"REGISTRY");
    const HRSRC hTheirs = FindResourceW(hOther, MAKEINTRESOURCEW(101), u"REGISTRY");
    ASSERT_NE(hTheirs, nullptr);
    EXPECT_NE(hTheirs, hMine);
    ::dlclose(pOther);
    // After dlclose the other copy's handle finds nothing, while the fixture's copy still answers,
    // so closing one copy leaves another's table alone.
    EXPECT_EQ(FindResourceW(hOther, MAKEINTRESOURCEW(101), u"REGISTRY"), nullptr);
    EXPECT_NE(FindResourceW(m_hModule, MAKEINTRESOURCEW(101), u"REGISTRY"), nullptr);
}

TEST_F(Resources, TheFileOnDiskHoldsTheSameResources)
{
    for (const auto& [name, type] : {std::pair<LPCWSTR, LPCWSTR>{MAKEINTRESOURCEW(101), u"REGISTRY"},
                                     {MAKEINTRESOURCEW(1), RT_VERSION},
                                     {u"Named", u"Custom"}}) {
        std::vector<uint8_t> data;
        // ReadModuleFileResource reads the file on disk and takes the type before the name; the
        // mixed-case "Named" and "Custom" check that the file lookup ignores case too.
        ASSERT_EQ(ReadModuleFileResource(ToUtf16(m_path.string()).c_str(), type, name, data), ERROR_SUCCESS);
        EXPECT_EQ(std::string(data.begin(), data.end()), Resource(m_hModule, name, type));
    }
}

} // namespace
