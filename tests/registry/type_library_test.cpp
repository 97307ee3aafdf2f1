/*
 * Exercises the text description of a type library: parsing it into a TypeLibDescription, writing
 * and removing its registry keys, and reading it from a module's resources. Parse tests check each
 * field and expect a list of malformed texts to fail with TYPE_E_UNSUPFORMAT. Registration tests
 * run against the fixture's registry file and compare DumpRegistry's lines, which are each key and
 * each value written as "key | name = value", against exact lists. They also check which keys stay
 * while another version or system kind still uses them.
 */
#include "platform/registry/registry_api.h"
#include "platform/registry/type_library.h"
#include "tests/support/registry_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// The library id is in lower case here, and the parser stores it in upper case. The text names no
// system kind, yet the result is SYS_LINUX64.
const char kDescription[] = "vormel-typelib 1\n"
                            "Library {4b7e2a90-1c3d-4e5f-9a0b-c1d2e3f40516} Lib\n"
                            "Version 1.10\n"
                            "LCID 0x0409\n"
                            "HelpString \"Lib 1.1 Type Library\"\n"
                            "Interface dual {93C4E7A2-5B1F-4A6D-B2E8-0F7C3D1A6E94} IDual \"IDual Interface\"\n"
                            "Interface dispinterface {A2D5F803-7E4C-4B19-95AF-3E6B1C8D2F07} _IEvents \"events\"\n"
                            "CoClass {6F1A3C55-9E2B-4D70-8B14-2C5E7A9D0F31} Object \"Object Class\"\n";

TEST(TypeLibDescription, ReadsTheLibraryItsInterfacesAndItsClasses) {
    TypeLibDescription description;
    ASSERT_EQ(ParseTypeLibDescription(kDescription, description), S_OK);
    EXPECT_EQ(description.strLibId, u"{4B7E2A90-1C3D-4E5F-9A0B-C1D2E3F40516}");
    EXPECT_EQ(description.strName, u"Lib");
    EXPECT_EQ(description.wMajorVerNum, 1);
    EXPECT_EQ(description.wMinorVerNum, 10);
    EXPECT_EQ(description.lcid, 0x0409u);
    EXPECT_EQ(description.syskind, SYS_LINUX64);
    EXPECT_EQ(description.strHelpString, u"Lib 1.1 Type Library");
    ASSERT_EQ(description.interfaces.size(), 2u);
    EXPECT_EQ(description.interfaces[0].nKind, TypeLibInterfaceKind::Dual);
    EXPECT_EQ(description.interfaces[0].strName, u"IDual");
    EXPECT_EQ(description.interfaces[1].nKind, TypeLibInterfaceKind::DispInterface);
    EXPECT_EQ(description.interfaces[1].strIid, u"{A2D5F803-7E4C-4B19-95AF-3E6B1C8D2F07}");
    EXPECT_EQ(description.interfaces[1].strHelpString, u"events");
    ASSERT_EQ(description.coclasses.size(), 1u);
    EXPECT_EQ(description.coclasses[0].strClsid, u"{6F1A3C55-9E2B-4D70-8B14-2C5E7A9D0F31}");
}

TEST(TypeLibDescription, RefusesMalformedDescriptions) {
    const std::string header = "vormel-typelib 1\n";
    const std::string library = "Library {4B7E2A90-1C3D-4E5F-9A0B-C1D2E3F40516} Lib\nVersion 1.0\nLCID 0\n";
    // The cases, in order, are: empty text, wrong header number, no Library line, a GUID one digit
    // short, a GUID without braces, a non-hex digit, a version without a minor part, a minor part
    // above 65535, no LCID line, Version given twice, an unknown interface kind, a missing help
    // string, a quoted name containing an escaped backslash, and an unknown keyword.
    const std::string cases[] = {
        "",
        "vormel-typelib 2\n" + library,
        header + "Version 1.0\nLCID 0\n",                                      // no library
        header + "Library {4B7E2A90-1C3D-4E5F-9A0B-C1D2E3F4051} Lib\nVersion 1.0\nLCID 0\n",
        header + "Library 4B7E2A90-1C3D-4E5F-9A0B-C1D2E3F40516 Lib\nVersion 1.0\nLCID 0\n",
        header + "Library {4B7E2A90-1C3D-4E5F-9A0B-C1D2E3F4051G} Lib\nVersion 1.0\nLCID 0\n",
        header + "Library {4B7E2A90-1C3D-4E5F-9A0B-C1D2E3F40516} Lib\nVersion 1\nLCID 0\n",
        header + "Library {4B7E2A90-1C3D-4E5F-9A0B-C1D2E3F40516} Lib\nVersion 1.65536\nLCID 0\n",
        header + "Library {4B7E2A90-1C3D-4E5F-9A0B-C1D2E3F40516} Lib\nVersion 1.0\n", // no LCID
        header + library + "Version 2.0\n",
        header + library + "Interface custom {93C4E7A2-5B1F-4A6D-B2E8-0F7C3D1A6E94} I \"h\"\n",
        header + library + "Interface dual {93C4E7A2-5B1F-4A6D-B2E8-0F7C3D1A6E94} I\n",
        header + library + "Interface dual {93C4E7A2-5B1F-4A6D-B2E8-0F7C3D1A6E94} \"a\\\\b\" \"h\"\n",
        header + library + "Unknown x\n",
    };
    // Each case must fail with exactly this code. The text is printed beside any failure.
    for (const std::string& text : cases) {
        TypeLibDescription description;
        EXPECT_EQ(ParseTypeLibDescription(text, description), TYPE_E_UNSUPFORMAT) << text;
    }
}

class TypeLibRegistration : public ::testing::Test {
protected:
    // If parsing fails, the ASSERT stops the test before it touches the registry.
    void SetUp() override { ASSERT_EQ(ParseTypeLibDescription(kDescription, m_description), S_OK); }

    ScopedRegistryFile m_registry;
    TypeLibDescription m_description;
};

// Minor version 10 appears in key names as hex "1.a", and LCID 0x0409 as "409". Each interface's
// default value is its name, and its TypeLib subkey holds the library id and the version. The
// system kind is the last key, and its value is the module path exactly as given. HELPDIR is empty
// when no help directory is passed.
const Lines kRegistered = {
    "Interface",
    "Interface\\{93C4E7A2-5B1F-4A6D-B2E8-0F7C3D1A6E94}",
    "Interface\\{93C4E7A2-5B1F-4A6D-B2E8-0F7C3D1A6E94} | @ = IDual",
    "Interface\\{93C4E7A2-5B1F-4A6D-B2E8-0F7C3D1A6E94}\\ProxyStubClsid",
    "Interface\\{93C4E7A2-5B1F-4A6D-B2E8-0F7C3D1A6E94}\\ProxyStubClsid | @ = {00020424-0000-0000-C000-000000000046}",
    "Interface\\{93C4E7A2-5B1F-4A6D-B2E8-0F7C3D1A6E94}\\ProxyStubClsid32",
    "Interface\\{93C4E7A2-5B1F-4A6D-B2E8-0F7C3D1A6E94}\\ProxyStubClsid32 | @ = {00020424-0000-0000-C000-000000000046}",
    "Interface\\{93C4E7A2-5B1F-4A6D-B2E8-0F7C3D1A6E94}\\TypeLib",
    "Interface\\{93C4E7A2-5B1F-4A6D-B2E8-0F7C3D1A6E94}\\TypeLib | @ = {4B7E2A90-1C3D-4E5F-9A0B-C1D2E3F40516}",
    "Interface\\{93C4E7A2-5B1F-4A6D-B2E8-0F7C3D1A6E94}\\TypeLib | Version = 1.a",
    "Interface\\{A2D5F803-7E4C-4B19-95AF-3E6B1C8D2F07}",
    "Interface\\{A2D5F803-7E4C-4B19-95AF-3E6B1C8D2F07} | @ = _IEvents",
    "Interface\\{A2D5F803-7E4C-4B19-95AF-3E6B1C8D2F07}\\ProxyStubClsid",
    "Interface\\{A2D5F803-7E4C-4B19-95AF-3E6B1C8D2F07}\\ProxyStubClsid | @ = {00020424-0000-0000-C000-000000000046}",
    "Interface\\{A2D5F803-7E4C-4B19-95AF-3E6B1C8D2F07}\\ProxyStubClsid32",
    "Interface\\{A2D5F803-7E4C-4B19-95AF-3E6B1C8D2F07}\\ProxyStubClsid32 | @ = {00020424-0000-0000-C000-000000000046}",
    "Interface\\{A2D5F803-7E4C-4B19-95AF-3E6B1C8D2F07}\\TypeLib",
    "Interface\\{A2D5F803-7E4C-4B19-95AF-3E6B1C8D2F07}\\TypeLib | @ = {4B7E2A90-1C3D-4E5F-9A0B-C1D2E3F40516}",
    "Interface\\{A2D5F803-7E4C-4B19-95AF-3E6B1C8D2F07}\\TypeLib | Version = 1.a",
    "TypeLib",
    "TypeLib\\{4B7E2A90-1C3D-4E5F-9A0B-C1D2E3F40516}",
    "TypeLib\\{4B7E2A90-1C3D-4E5F-9A0B-C1D2E3F40516}\\1.a",
    "TypeLib\\{4B7E2A90-1C3D-4E5F-9A0B-C1D2E3F40516}\\1.a | @ = Lib 1.1 Type Library",
    "TypeLib\\{4B7E2A90-1C3D-4E5F-9A0B-C1D2E3F40516}\\1.a\\409",
    "TypeLib\\{4B7E2A90-1C3D-4E5F-9A0B-C1D2E3F40516}\\1.a\\409\\linux64",
    "TypeLib\\{4B7E2A90-1C3D-4E5F-9A0B-C1D2E3F40516}\\1.a\\409\\linux64 | @ = /opt/lib/it's here.so",
    "TypeLib\\{4B7E2A90-1C3D-4E5F-9A0B-C1D2E3F40516}\\1.a\\FLAGS",
    "TypeLib\\{4B7E2A90-1C3D-4E5F-9A0B-C1D2E3F40516}\\1.a\\FLAGS | @ = 0",
    "TypeLib\\{4B7E2A90-1C3D-4E5F-9A0B-C1D2E3F40516}\\1.a\\HELPDIR",
    "TypeLib\\{4B7E2A90-1C3D-4E5F-9A0B-C1D2E3F40516}\\1.a\\HELPDIR | @ = ",
};

TEST_F(TypeLibRegistration, WritesTheLibraryAndItsInterfacesAndRemovesThemAgain) {
    ASSERT_EQ(RegisterTypeLib(m_description, u"/opt/lib/it's here.so", nullptr), S_OK);
    EXPECT_EQ(DumpRegistry(), kRegistered);
    // Registering again, with an empty help directory instead of nullptr, leaves exactly the same
    // keys and values.
    ASSERT_EQ(RegisterTypeLib(m_description, u"/opt/lib/it's here.so", u""), S_OK); // again: the same keys
    EXPECT_EQ(DumpRegistry(), kRegistered);
    EXPECT_EQ(UnRegisterTypeLib(u"{4B7E2A90-1C3D-4E5F-9A0B-C1D2E3F40516}", 1, 10, 0x409, SYS_LINUX64), S_OK);
    // Unregistering leaves the two top-level keys even though they are empty.
    EXPECT_EQ(DumpRegistry(), (Lines{"Interface", "TypeLib"}));
    // With nothing left to remove, a second unregistration fails.
    EXPECT_EQ(UnRegisterTypeLib(u"{4B7E2A90-1C3D-4E5F-9A0B-C1D2E3F40516}", 1, 10, 0x409, SYS_LINUX64),
              TYPE_E_REGISTRYACCESS);
}

TEST_F(TypeLibRegistration, KeepsWhatOtherRegistrationsStillUse) {
    ASSERT_EQ(RegisterTypeLib(m_description, u"/a.so", nullptr), S_OK);
    // Gives a key "1.0" beside "1.a" and one interface whose IID the first registration does not
    // use.
    TypeLibDescription other = m_description; // another version of the library
    other.wMinorVerNum = 0;
    other.interfaces.resize(1);
    other.interfaces[0].strIid = u"{11111111-2222-3333-4444-555555555555}";
    ASSERT_EQ(RegisterTypeLib(other, u"/b.so", nullptr), S_OK);
    // Same id and version, so this adds only a win32 key beside linux64 under 1.a\409.
    TypeLibDescription windows = m_description; // the same version for another system kind
    windows.syskind = SYS_WIN32;
    ASSERT_EQ(RegisterTypeLib(windows, u"C:\\a.dll", nullptr), S_OK);

    // The version stays while win32 holds it, and so do its interfaces.
    ASSERT_EQ(UnRegisterTypeLib(u"{4b7e2a90-1c3d-4e5f-9a0b-c1d2e3f40516}", 1, 10, 0x409, SYS_LINUX64), S_OK);
    Lines dump = DumpRegistry();
    EXPECT_EQ(std::count(dump.begin(), dump.end(), "TypeLib\\{4B7E2A90-1C3D-4E5F-9A0B-C1D2E3F40516}\\1.a\\409\\win32"), 1);
    EXPECT_EQ(std::count(dump.begin(), dump.end(), "TypeLib\\{4B7E2A90-1C3D-4E5F-9A0B-C1D2E3F40516}\\1.a\\409\\linux64"), 0);
    EXPECT_EQ(std::count(dump.begin(), dump.end(), "Interface\\{93C4E7A2-5B1F-4A6D-B2E8-0F7C3D1A6E94}"), 1);

    // Once the version is gone, its interfaces go; the other version and its interface stay.
    ASSERT_EQ(UnRegisterTypeLib(u"{4B7E2A90-1C3D-4E5F-9A0B-C1D2E3F40516}", 1, 10, 0x409, SYS_WIN32), S_OK);
    dump = DumpRegistry();
    EXPECT_EQ(std::count(dump.begin(), dump.end(), "TypeLib\\{4B7E2A90-1C3D-4E5F-9A0B-C1D2E3F40516}\\1.a"), 0);
    EXPECT_EQ(std::count(dump.begin(), dump.end(), "TypeLib\\{4B7E2A90-1C3D-4E5F-9A0B-C1D2E3F40516}\\1.0"), 1);
    EXPECT_EQ(std::count(dump.begin(), dump.end(), "Interface\\{93C4E7A2-5B1F-4A6D-B2E8-0F7C3D1A6E94}"), 0);
    EXPECT_EQ(std::count(dump.begin(), dump.end(), "Interface\\{11111111-2222-3333-4444-555555555555}"), 1);

    // Removing the last registration leaves only the two empty top-level keys.
    ASSERT_EQ(UnRegisterTypeLib(u"{4B7E2A90-1C3D-4E5F-9A0B-C1D2E3F40516}", 1, 0, 0x409, SYS_LINUX64), S_OK);
    EXPECT_EQ(DumpRegistry(), (Lines{"Interface", "TypeLib"}));
}

TEST_F(TypeLibRegistration, RefusesBadArgumentsAndReportsRegistryErrors) {
    // Arguments are checked before the registry is read: an id without braces, a null id, a system
    // kind outside the accepted ones, and a null module path.
    EXPECT_EQ(UnRegisterTypeLib(u"4B7E2A90", 1, 0, 0, SYS_LINUX64), E_INVALIDARG);
    EXPECT_EQ(UnRegisterTypeLib(nullptr, 1, 0, 0, SYS_LINUX64), E_INVALIDARG);
    EXPECT_EQ(UnRegisterTypeLib(u"{4B7E2A90-1C3D-4E5F-9A0B-C1D2E3F40516}", 1, 0, 0, static_cast<SYSKIND>(9)), E_INVALIDARG);
    EXPECT_EQ(RegisterTypeLib(m_description, nullptr, nullptr), E_INVALIDARG);
    // After the registry file is overwritten, both calls report corruption. The check below shows
    // neither call rewrites the file.
    WriteFileBytes(m_registry.Path(), "not a registry");
    EXPECT_EQ(RegisterTypeLib(m_description, u"/a.so", nullptr), HRESULT_FROM_WIN32(ERROR_REGISTRY_CORRUPT));
    EXPECT_EQ(UnRegisterTypeLib(u"{4B7E2A90-1C3D-4E5F-9A0B-C1D2E3F40516}", 1, 10, 0x409, SYS_LINUX64),
              HRESULT_FROM_WIN32(ERROR_REGISTRY_CORRUPT));
    EXPECT_EQ(m_registry.Contents(), "not a registry");
}

TEST(TypeLibLoading, ReadsResourceTypelibOneFromTheModuleFile) {
    TypeLibDescription description;
    ASSERT_EQ(LoadTypeLibDescription(ToUtf16(CONTROL_RESOURCES_MODULE).c_str(), description), S_OK);
    EXPECT_EQ(description.strLibId, u"{4B7E2A90-1C3D-4E5F-9A0B-C1D2E3F40516}");
    // A module that yields no description, a missing file and a null path all give the same
    // result, so a caller cannot tell these cases apart by the code.
    EXPECT_EQ(LoadTypeLibDescription(ToUtf16(REGISTRY_TEST_MODULE).c_str(), description), TYPE_E_CANTLOADLIBRARY);
    EXPECT_EQ(LoadTypeLibDescription(u"/nonexistent/lib.so", description), TYPE_E_CANTLOADLIBRARY);
    EXPECT_EQ(LoadTypeLibDescription(nullptr, description), TYPE_E_CANTLOADLIBRARY);
}

} // namespace
