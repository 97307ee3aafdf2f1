/*
 * These tests run CRegistrar against a scratch registry file. Scripts come from StringRegister,
 * StringUnregister or a module resource, and the store afterwards is compared with DumpRegistry's
 * lines. Each dump line is either a key path, or a path followed by " | ", a value name ("@" for
 * the default value) and its data. A table covers how registering merges into existing keys, how
 * ForceRemove replaces a subtree and how unregistering treats NoRemove. Other tests cover
 * replacements, failed scripts that must leave the file byte for byte unchanged, and resource
 * lookup.
 */
#include "platform/registry/registrar.h"
#include "platform/registry/registry_api.h"
#include "tests/support/registry_test_support.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// GoogleTest builds a new fixture for each test, so each test gets its own ScopedRegistryFile and
// its own CRegistrar with no replacements from earlier tests.
class Registrar : public ::testing::Test {
protected:
    ScopedRegistryFile m_registry;
    CRegistrar m_registrar;
};

struct ScriptCase {
    const char* pszName;
    std::u16string before; // registered first, when not empty
    std::u16string script;
    bool bRegister;
    Lines tree; // the store afterwards
};

// Lets GoogleTest print a case by its name instead of dumping the struct's bytes.
void PrintTo(const ScriptCase& test, std::ostream* pOut) { *pOut << test.pszName; }

class RegistrarTable : public Registrar, public ::testing::WithParamInterface<ScriptCase> {};

TEST_P(RegistrarTable, LeavesTheExpectedTree)
{
    const ScriptCase& test = GetParam();
    // APPID is set before every case, so %APPID% in a table script resolves to {G}.
    ASSERT_EQ(m_registrar.AddReplacement(u"APPID", u"{G}"), S_OK);
    if (!test.before.empty()) {
        ASSERT_EQ(m_registrar.StringRegister(test.before.c_str()), S_OK);
    }
    const HRESULT hr = test.bRegister ? m_registrar.StringRegister(test.script.c_str())
                                      : m_registrar.StringUnregister(test.script.c_str());
    EXPECT_EQ(hr, S_OK);
    EXPECT_EQ(DumpRegistry(), test.tree);
}

// Registered, kTree holds Root\Keep with value V and subkey Sub, and Root\Fresh; unregistering it
// deletes Keep and Fresh with all below them and keeps only the NoRemove key Root, hence {"Other",
// "Root"}.
const std::u16string kTree = u"HKCR { NoRemove Root { Keep { val V = s 'v' Sub = s 's' } ForceRemove Fresh = s 'f' } }";

// When registering, existing keys that the script does not name stay (A\Old), but ForceRemove
// first deletes the key's old subtree and values. When unregistering, a removable key goes with
// everything under it, NoRemove subkeys included. A missing key is skipped and the call still
// succeeds.
INSTANTIATE_TEST_SUITE_P(
    Scripts, RegistrarTable,
    ::testing::Values(
        ScriptCase{"KeysWithDefaultAndNamedValues",
                   u"",
                   u"HKCR { A = s 'a' { val N = s 'n' B { C = s '%APPID%' } } }",
                   true,
                   {"A", "A | @ = a", "A | N = n", "A\\B", "A\\B\\C", "A\\B\\C | @ = {G}"}},
        ScriptCase{"RegisteringAgainKeepsUnrelatedKeys",
                   u"HKCR { A { Old } }",
                   u"HKCR { A = s 'new' { B } }",
                   true,
                   {"A", "A | @ = new", "A\\B", "A\\Old"}},
        ScriptCase{"ForceRemoveReplacesTheWholeSubtree",
                   u"HKCR { A { Old { Deeper } val Stale = s 's' } }",
                   u"HKCR { ForceRemove A = s 'fresh' { B } }",
                   true,
                   {"A", "A | @ = fresh", "A\\B"}},
        ScriptCase{"UnregisterDeletesKeysNotMarkedNoRemoveWithTheirSubtrees",
                   kTree + u" HKCR { Other }",
                   kTree,
                   false,
                   {"Other", "Root"}},
        ScriptCase{"NoRemoveKeysKeepTheirValuesAndUnlistedSubkeys",
                   u"HKCR { Root = s 'r' { Foreign } }",
                   u"HKCR { NoRemove Root { val X = s 'x' Mine } }",
                   false,
                   {"Root", "Root | @ = r", "Root\\Foreign"}},
        ScriptCase{"ARemovableKeyTakesItsNoRemoveSubkeysWithIt",
                   u"HKCR { A { B { C } } }",
                   u"HKCR { A { NoRemove B } }",
                   false,
                   {}},
        ScriptCase{"UnregisterSkipsKeysThatDoNotExist", u"HKCR { A }", u"HKCR { Missing { Deeper } A }", false, {}}),
    [](const ::testing::TestParamInfo<ScriptCase>& info) { return info.param.pszName; });

TEST_F(Registrar, ValuesMayHoldQuotesSpacesAndScriptCharacters)
{
    // The path holds a quote, braces, '=' and %APPID%; the dump shows it stored unchanged as a
    // default value, inside a named value and as a key name.
    const std::u16string path = u"/opt/it's here/{ a } = 'b'/%APPID%/lib x.so";
    ASSERT_EQ(m_registrar.AddReplacement(u"Module", path.c_str()), S_OK);
    ASSERT_EQ(m_registrar.StringRegister(u"HKCR { A = s '%MODULE%' { val P = s '\"%module%\", 1' '%Module%' } }"),
              S_OK);
    const std::string utf8 = ToUtf8(path);
    EXPECT_EQ(DumpRegistry(), (Lines{"A", "A | @ = " + utf8, "A | P = \"" + utf8 + "\", 1", "A\\" + utf8}));
    // Replacements can be changed and cleared.
    ASSERT_EQ(m_registrar.AddReplacement(u"MODULE", u"second"), S_OK);
    ASSERT_EQ(m_registrar.StringRegister(u"HKCR { B = s '%Module%' }"), S_OK);
    EXPECT_EQ(DumpRegistry().back(), "B | @ = second");
    ASSERT_EQ(m_registrar.ClearReplacements(), S_OK);
    // With the replacements cleared, %Module% is unknown and the script fails with E_FAIL.
    EXPECT_EQ(m_registrar.StringRegister(u"HKCR { C = s '%Module%' }"), E_FAIL);
    EXPECT_EQ(m_registrar.AddReplacement(nullptr, u"x"), E_INVALIDARG);
    EXPECT_EQ(m_registrar.StringRegister(nullptr), E_INVALIDARG);
}

TEST_F(Registrar, AScriptThatCannotRunChangesNothing)
{
    ASSERT_EQ(m_registrar.StringRegister(u"HKCR { Existing = s 'e' }"), S_OK);
    const std::string before = m_registry.Contents();
    const struct {
        const char16_t* pszScript;
        HRESULT hr;
    } cases[] = {
        {u"HKCR { A = s 'a' } HKCR { B = s '%UNKNOWN%' }", E_FAIL},
        {u"HKCR { A = s 'a' } HKCR { B = s 'b' ", REGISTRAR_E_MALFORMED_SCRIPT},
        {u"HKCR { ForceRemove Existing { A } } HKCR { 'B }", REGISTRAR_E_MALFORMED_SCRIPT},
        {u"HKCR { A } HKLM { B }", REGISTRAR_E_MALFORMED_SCRIPT},
        {u"HKCR { 'A\\B' }", REGISTRAR_E_MALFORMED_SCRIPT},
    };
    // Each case is broken only in a later root block or in a name; for both register and
    // unregister the file must equal the snapshot, so even the valid first block, and the
    // ForceRemove of Existing, are not applied.
    for (const auto& test : cases) {
        EXPECT_EQ(m_registrar.StringRegister(test.pszScript), test.hr) << ToUtf8(test.pszScript);
        EXPECT_EQ(m_registrar.StringUnregister(test.pszScript), test.hr) << ToUtf8(test.pszScript);
        EXPECT_EQ(m_registry.Contents(), before) << ToUtf8(test.pszScript);
    }
}

TEST_F(Registrar, ARegistryErrorEndsTheScriptWithThatError)
{
    WriteFileBytes(m_registry.Path(), "vormel-registry 1\nkey \"A\"\n"); // cut short
    const HRESULT hrCorrupt = HRESULT_FROM_WIN32(ERROR_REGISTRY_CORRUPT);
    // The damaged file turns both calls into the Win32 corruption code wrapped by
    // HRESULT_FROM_WIN32, and the file is not rewritten.
    EXPECT_EQ(m_registrar.StringRegister(u"HKCR { B }"), hrCorrupt);
    EXPECT_EQ(m_registrar.StringUnregister(u"HKCR { A }"), hrCorrupt);
    EXPECT_EQ(m_registry.Contents(), "vormel-registry 1\nkey \"A\"\n");
}

TEST_F(Registrar, RunsAScriptResourceOfALoadedModule)
{
    void* pLibrary = ::dlopen(REGISTRY_TEST_MODULE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(pLibrary, nullptr) << ::dlerror();
    // RegistryTestModuleSelf, looked up in the loaded library, supplies the HMODULE in which the
    // resource calls find script 101.
    const auto self = reinterpret_cast<HMODULE (*)()>(::dlsym(pLibrary, "RegistryTestModuleSelf"));
    ASSERT_NE(self, nullptr);
    const HMODULE hModule = self();
    ASSERT_NE(hModule, nullptr);
    ASSERT_EQ(m_registrar.AddReplacement(u"MODULE", u"/path/of/module"), S_OK);
    ASSERT_EQ(m_registrar.ResourceRegister(hModule, 101, u"REGISTRY"), S_OK);
    EXPECT_EQ(DumpRegistry(), (Lines{"VormelModuleTest", "VormelModuleTest\\Script",
                                     "VormelModuleTest\\Script | @ = /path/of/module"}));
    // The resource type is matched without case: "registry" finds the one registered as
    // "REGISTRY".
    ASSERT_EQ(m_registrar.ResourceUnregister(hModule, 101, u"registry"), S_OK);
    EXPECT_EQ(DumpRegistry(), Lines{"VormelModuleTest"});
    // A missing id and a missing type give different Win32 errors.
    EXPECT_EQ(m_registrar.ResourceRegister(hModule, 102, u"REGISTRY"),
              HRESULT_FROM_WIN32(ERROR_RESOURCE_NAME_NOT_FOUND));
    EXPECT_EQ(m_registrar.ResourceRegister(hModule, 101, u"OTHER"), HRESULT_FROM_WIN32(ERROR_RESOURCE_TYPE_NOT_FOUND));
    ::dlclose(pLibrary);
}

} // namespace
