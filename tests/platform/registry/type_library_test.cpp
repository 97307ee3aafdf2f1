/*
 * Tests the type-library support. ParseTypeLibDescription turns a line-based text description into
 * a TypeLibDescription, and RegisterTypeLib and UnRegisterTypeLib write and remove its registry
 * keys. QueryPathOfRegTypeLib picks a registered path by version and language, and
 * LoadTypeLibDescription reads a description out of a module file. The parser tests feed whole
 * texts and check either the filled structure or TYPE_E_UNSUPFORMAT, including that a refused text
 * leaves the output's interfaces as they were. The registration tests parse kDescription in SetUp
 * and compare DumpRegistry's lines with what each call should leave behind.
 */
#include "platform/registry/registry_api.h"
#include "platform/registry/type_library.h"
#include "tests/support/registry_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// Each line is a keyword followed by its fields. The library GUID is written in lower case here
// and read back in upper case, and Version 1.10 means minor version 10, not 1.
const char kDescription[] = "vormel-typelib 1\n"
                            "Library {4b7e2a90-1c3d-4e5f-9a0b-c1d2e3f40516} Lib\n"
                            "Version 1.10\n"
                            "LCID 0x0409\n"
                            "HelpString \"Lib 1.1 Type Library\"\n"
                            "Interface dual {93C4E7A2-5B1F-4A6D-B2E8-0F7C3D1A6E94} IDual \"IDual Interface\"\n"
                            "Interface dispinterface {A2D5F803-7E4C-4B19-95AF-3E6B1C8D2F07} _IEvents \"events\"\n"
                            "CoClass {6F1A3C55-9E2B-4D70-8B14-2C5E7A9D0F31} Object \"Object Class\"\n";

TEST(TypeLibDescription, ReadsTheLibraryItsInterfacesAndItsClasses)
{
    TypeLibDescription description;
    ASSERT_EQ(ParseTypeLibDescription(kDescription, description), S_OK);
    EXPECT_EQ(description.strLibId, u"{4B7E2A90-1C3D-4E5F-9A0B-C1D2E3F40516}");
    EXPECT_EQ(description.strName, u"Lib");
    EXPECT_EQ(description.wMajorVerNum, 1);
    EXPECT_EQ(description.wMinorVerNum, 10);
    EXPECT_EQ(description.lcid, 0x0409u);
    // No line names a system kind, so the parsed description carries SYS_LINUX64.
    EXPECT_EQ(description.syskind, SYS_LINUX64);
    EXPECT_EQ(description.strHelpString, u"Lib 1.1 Type Library");
    // Interfaces keep the order of their lines, which is what lets later Implements lines refer to
    // them by index.
    ASSERT_EQ(description.interfaces.size(), 2u);
    EXPECT_EQ(description.interfaces[0].nKind, TypeLibInterfaceKind::Dual);
    EXPECT_EQ(description.interfaces[0].strName, u"IDual");
    EXPECT_EQ(description.interfaces[1].nKind, TypeLibInterfaceKind::DispInterface);
    EXPECT_EQ(description.interfaces[1].strIid, u"{A2D5F803-7E4C-4B19-95AF-3E6B1C8D2F07}");
    EXPECT_EQ(description.interfaces[1].strHelpString, u"events");
    ASSERT_EQ(description.coclasses.size(), 1u);
    EXPECT_EQ(description.coclasses[0].strClsid, u"{6F1A3C55-9E2B-4D70-8B14-2C5E7A9D0F31}");
}

TEST(TypeLibDescription, RefusesMalformedDescriptions)
{
    const std::string header = "vormel-typelib 1\n";
    const std::string library = "Library {4B7E2A90-1C3D-4E5F-9A0B-C1D2E3F40516} Lib\nVersion 1.0\nLCID 0\n";
    // One fault per text, in order: nothing at all, an unknown format version, no Library line, a
    // GUID one digit short, one without braces, one with a non-hex digit, a version without a
    // minor part, a minor above 65535, no LCID, a second Version, an unknown interface kind, an
    // interface without a help string, a quoted name, and an unknown keyword.
    const std::string cases[] = {
        "",
        "vormel-typelib 2\n" + library,
        header + "Version 1.0\nLCID 0\n", // no library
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
    for (const std::string& text : cases) {
        TypeLibDescription description;
        // Each text is parsed into a fresh description, so one case's leftovers cannot affect the
        // next.
        EXPECT_EQ(ParseTypeLibDescription(text, description), TYPE_E_UNSUPFORMAT) << text;
    }
}

// Replaced counts these text lines from 1: the fifth is the Alias, the sixth the dual interface,
// the seventh to fourteenth its three functions and their parameters, the fifteenth the
// dispinterface, the sixteenth the CoClass and the last two its Implements lines. Function fields
// are DISPID, kind, name, help and flags; Param fields are directions, type and name.
const char kMembers[] = "vormel-typelib 1\n"
                        "Library {4B7E2A90-1C3D-4E5F-9A0B-C1D2E3F40516} Lib\n"
                        "Version 1.0\n"
                        "LCID 0\n"
                        "Alias COLOR ULONG\n"
                        "Interface dual {93C4E7A2-5B1F-4A6D-B2E8-0F7C3D1A6E94} IDual \"IDual Interface\"\n"
                        "Function -501 propput Color \"\" bindable requestedit\n"
                        "Param in COLOR clr\n"
                        "Function -0x1F5 propget color \"\" requestedit\n"
                        "Param out,retval COLOR pclr\n"
                        "Function 7 method Find \"Finds it.\"\n"
                        "Param in BSTR what\n"
                        "Param in,out long where\n"
                        "Param out,retval VARIANT_BOOL found\n"
                        "Interface dispinterface {A2D5F803-7E4C-4B19-95AF-3E6B1C8D2F07} _IEvents \"events\"\n"
                        "CoClass {6F1A3C55-9E2B-4D70-8B14-2C5E7A9D0F31} Object \"Object Class\"\n"
                        "Implements default IDual\n"
                        "Implements source,default _IEvents\n";

TEST(TypeLibDescription, ReadsMembersTheirParametersAliasesAndImplementedInterfaces)
{
    TypeLibDescription description;
    // A single text fills aliases, interfaces with their functions and parameters, and classes
    // with their implemented interfaces in one call.
    ASSERT_EQ(ParseTypeLibDescription(kMembers, description), S_OK);
    ASSERT_EQ(description.aliases.size(), 1u);
    EXPECT_EQ(description.aliases[0].strName, u"COLOR");
    EXPECT_EQ(description.aliases[0].nBase, TypeLibBaseType::ULong);
    ASSERT_EQ(description.interfaces.size(), 2u);
    const std::vector<TypeLibFunction>& functions = description.interfaces[0].functions;
    ASSERT_EQ(functions.size(), 3u);
    EXPECT_EQ(functions[0].nDispId, -501);
    EXPECT_EQ(functions[0].nKind, TypeLibInvokeKind::PropertyPut);
    EXPECT_TRUE(functions[0].bBindable && functions[0].bRequestEdit);
    // The put's DISPID is written -501 and the get's -0x1F5, the same value in hex, and the get is
    // named color against Color, so DISPIDs may be hex and property names pair up without regard
    // to case.
    EXPECT_EQ(functions[1].nDispId, -501) << "a property's get and put share its DISPID and name, in any case";
    EXPECT_EQ(functions[1].nKind, TypeLibInvokeKind::PropertyGet);
    EXPECT_TRUE(!functions[1].bBindable && functions[1].bRequestEdit);
    ASSERT_EQ(functions[1].params.size(), 1u);
    // nAlias indexes description.aliases, so 0 is COLOR, and nBase is already resolved through
    // that alias to ULong; a parameter typed with a base type directly carries -1, as the BSTR one
    // shows.
    EXPECT_EQ(functions[1].params[0].type.nAlias, 0);
    EXPECT_EQ(functions[1].params[0].type.nBase, TypeLibBaseType::ULong);
    EXPECT_TRUE(functions[1].params[0].bOut && functions[1].params[0].bRetval && !functions[1].params[0].bIn);
    EXPECT_EQ(functions[2].strHelpString, u"Finds it.");
    ASSERT_EQ(functions[2].params.size(), 3u);
    EXPECT_EQ(functions[2].params[0].strName, u"what");
    EXPECT_EQ(functions[2].params[0].type.nBase, TypeLibBaseType::Bstr);
    EXPECT_EQ(functions[2].params[0].type.nAlias, -1);
    EXPECT_TRUE(functions[2].params[1].bIn && functions[2].params[1].bOut && !functions[2].params[1].bRetval);
    EXPECT_EQ(functions[2].params[2].type.nBase, TypeLibBaseType::Bool);
    EXPECT_TRUE(description.interfaces[1].functions.empty());
    ASSERT_EQ(description.coclasses.size(), 1u);
    const std::vector<TypeLibImplemented>& implemented = description.coclasses[0].implemented;
    ASSERT_EQ(implemented.size(), 2u);
    // nInterface indexes description.interfaces: 0 is IDual and 1 is _IEvents, resolved from the
    // names given on the Implements lines.
    EXPECT_EQ(implemented[0].nInterface, 0u);
    EXPECT_TRUE(implemented[0].bDefault && !implemented[0].bSource);
    EXPECT_EQ(implemented[1].nInterface, 1u);
    EXPECT_TRUE(implemented[1].bDefault && implemented[1].bSource);
}

// A description with the line at that 1-based number replaced.
std::string Replaced(size_t nLine, const std::string& line)
{
    std::string text = kMembers;
    size_t nStart = 0;
    // Each pass moves nStart just past the next newline, so for nLine 1 it stays 0 and for nLine 3
    // it lands after the second newline.
    for (size_t i = 1; i < nLine; ++i)
        nStart = text.find('\n', nStart) + 1;
    // Only the text up to that line's newline is swapped, so a replacement holding newlines
    // inserts several lines where one stood.
    return text.replace(nStart, text.find('\n', nStart) - nStart, line);
}

TEST(TypeLibDescription, RefusesMembersParametersAndClassesThatBreakTheirRules)
{
    // Each text breaks one rule of an otherwise valid description. Cases without a comment share
    // the rule of the one before or are plain syntax faults: a non-numeric DISPID, an unknown kind
    // or flag, a repeated flag or direction, an unknown direction, or a name with a hyphen or
    // leading digit. 0x80000000 and -0x80000001 lie one past each end of the 32-bit signed range.
    const std::string cases[] = {
        Replaced(5, "Alias COLOR OLE_COLOR"),                  // an alias of what is no base type
        Replaced(5, "Alias long ULONG"),                       // a base type's name
        Replaced(5, "Alias COLOR ULONG\nAlias IDual ULONG"),   // a name twice
        Replaced(5, "Alias COLOR ULONG\nAlias idual ULONG"),   // ... in any case
        Replaced(5, "Param in long x"),                        // a parameter of no member
        Replaced(6, "Function 1 method F \"\""),               // a member of no interface
        Replaced(7, "Function 0x80000000 propput Color \"\""), // beyond 32 bits
        Replaced(7, "Function -0x80000001 propput Color \"\""), Replaced(7, "Function x propput Color \"\""),
        Replaced(7, "Function -501 propset Color \"\""), Replaced(7, "Function -501 propput Color \"\" hidden"),
        Replaced(7, "Function -501 propput Color \"\" bindable bindable"),
        Replaced(7, "Function -501 propput Co-lor \"\""),
        Replaced(7, "Function -501 propget Color \"\"\nParam out,retval COLOR p\nFunction -501 propput Color \"\""),
        // the DISPID and kind twice
        Replaced(7, "Function -502 propput Color \"\""), // one name, two DISPIDs
        Replaced(7, "Function 7 propput Color \"\""),    // one DISPID, two names
        Replaced(8, "Param out COLOR clr"),              // a put's parameter is in
        Replaced(8, "Param in COLORS clr"),              // no such type
        Replaced(8, "Param in,in COLOR clr"), Replaced(8, "Param none COLOR clr"), Replaced(8, "Param in COLOR 1clr"),
        Replaced(10, "Param out COLOR pclr"),        // a get's parameter is its retval
        Replaced(13, "Param in long What"),          // one name twice
        Replaced(13, "Param in,retval long where"),  // a retval is out
        Replaced(13, "Param out,retval long where"), // ... and the last one
        Replaced(13, "Param retval long where"),
        Replaced(16, "Interface dual {93C4E7A2-5B1F-4A6D-B2E8-0F7C3D1A6E94} IOther \"e\""), // the IID twice
        Replaced(16, "Implements default IDual"), // a class's entry without a class
        Replaced(17, "Implements default IDual\nImplements IDual"), Replaced(17, "Implements default IOther"),
        Replaced(17, "Implements primary IDual"), Replaced(17, "Implements default IDual extra"),
        Replaced(17, "Implements default,default IDual"),
        Replaced(17, "CoClass {93C4E7A2-5B1F-4A6D-B2E8-0F7C3D1A6E94} Other \"c\""), // the IID as a CLSID
    };
    TypeLibDescription description;
    ASSERT_EQ(ParseTypeLibDescription(kMembers, description), S_OK);
    for (const std::string& text : cases) {
        // Parsing into a copy of the valid result shows that a refused text leaves the output as
        // it was rather than half filled; only the interface count is compared.
        TypeLibDescription refused = description;
        EXPECT_EQ(ParseTypeLibDescription(text, refused), TYPE_E_UNSUPFORMAT) << text;
        EXPECT_EQ(refused.interfaces.size(), description.interfaces.size()) << "unchanged";
    }
}

TEST(TypeLibDescription, BoundsEveryCountAndLength)
{
    const std::string header = "vormel-typelib 1\nLibrary {4B7E2A90-1C3D-4E5F-9A0B-C1D2E3F40516} Lib\nVersion 1.0\n"
                               "LCID 0\n";
    const std::string dual = "Interface dual {93C4E7A2-5B1F-4A6D-B2E8-0F7C3D1A6E94} IDual \"\"\n";
    // Parameter names p0, p1, ... differ because a repeated name is refused, so only the count can
    // make the text fail.
    const auto params = [&](size_t nCount) {
        std::string text = header + dual + "Function 1 method F \"\"\n";
        for (size_t i = 0; i < nCount; ++i)
            text += "Param in long p" + std::to_string(i) + "\n";
        return text;
    };
    // DISPIDs and names both run from 0 with the index, so no two functions share either, which
    // the parser would refuse.
    const auto functions = [&](size_t nCount) {
        std::string text = header + dual;
        for (size_t i = 0; i < nCount; ++i)
            text += "Function " + std::to_string(i) + " method F" + std::to_string(i) + " \"\"\n";
        return text;
    };
    // Aliases T0, T1, ... of long, each counting as one type.
    const auto types = [&](size_t nCount) {
        std::string text = header;
        for (size_t i = 0; i < nCount; ++i)
            text += "Alias T" + std::to_string(i) + " long\n";
        return text;
    };
    // Each dispinterface gets its own IID, built from i + 1 in the first group, because a repeated
    // IID is refused; the one class then implements all of them by name.
    const auto implemented = [&](size_t nCount) {
        std::string text = header;
        for (size_t i = 0; i < nCount; ++i) {
            char szIid[40];
            std::snprintf(szIid, sizeof szIid, "{%08zX-0000-0000-0000-000000000000}", i + 1);
            text += "Interface dispinterface " + std::string(szIid) + " I" + std::to_string(i) + " \"\"\n";
        }
        text += "CoClass {6F1A3C55-9E2B-4D70-8B14-2C5E7A9D0F31} Object \"\"\n";
        for (size_t i = 0; i < nCount; ++i)
            text += "Implements I" + std::to_string(i) + "\n";
        return text;
    };
    const auto named = [&](size_t nLength) {
        // Only the function name's length varies, so the limit under test is the name length
        // alone.
        return header + dual + "Function 1 method " + std::string(nLength, 'F') + " \"\"\n";
    };
    const auto helped = [&](size_t nLength) {
        return header + dual + "Function 1 method F \"" + std::string(nLength, 'h') + "\"\n";
    };
    // The text comes to exactly nSize bytes: the header, the two bytes "# ", nSize minus the
    // header minus 3 filler bytes, and the newline. Because the at-limit case must give S_OK, the
    // parser has to accept this line.
    const auto padded = [&](size_t nSize) {
        std::string text = header;
        return text + "# " + std::string(nSize - text.size() - 3, 'x') + "\n";
    };
    struct Bound {
        const char* pszWhat;
        std::string atLimit;
        std::string beyond;
    };
    // Each bound is checked at its limit, which must parse, and one past it, which must be
    // refused, so an off-by-one in either direction fails a case.
    const Bound bounds[] = {
        {"parameters", params(kMaxTypeLibParams), params(kMaxTypeLibParams + 1)},
        {"functions", functions(kMaxTypeLibFunctions), functions(kMaxTypeLibFunctions + 1)},
        {"types", types(kMaxTypeLibTypes), types(kMaxTypeLibTypes + 1)},
        {"implemented", implemented(kMaxTypeLibImplemented), implemented(kMaxTypeLibImplemented + 1)},
        {"name", named(kMaxTypeLibNameLength), named(kMaxTypeLibNameLength + 1)},
        {"help", helped(kMaxTypeLibHelpLength), helped(kMaxTypeLibHelpLength + 1)},
        {"size", padded(kMaxTypeLibDescriptionSize), padded(kMaxTypeLibDescriptionSize + 1)},
    };
    for (const Bound& bound : bounds) {
        TypeLibDescription description;
        EXPECT_EQ(ParseTypeLibDescription(bound.atLimit, description), S_OK) << bound.pszWhat;
        // The same description object is reused after a successful parse, so a refused text must
        // fail regardless of what the output already holds.
        EXPECT_EQ(ParseTypeLibDescription(bound.beyond, description), TYPE_E_UNSUPFORMAT) << bound.pszWhat;
    }
}

class TypeLibRegistration : public ::testing::Test {
protected:
    // Each test starts from the parsed kDescription. The registration calls work on the file
    // behind m_registry, which some tests overwrite to provoke corruption errors.
    void SetUp() override { ASSERT_EQ(ParseTypeLibDescription(kDescription, m_description), S_OK); }

    ScopedRegistryFile m_registry;
    TypeLibDescription m_description;
};

// Each line is either a key alone, or a key, a value name (@ for the default value) and its data
// after " | ". Version 1.10 shows up as key 1.a because the minor number is written in hex, LCID
// 0x0409 as 409, and the system kind as linux64. The help string is the version key's default
// value, the path is kept as given with its apostrophe and space, and the CoClass gets no keys.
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

TEST_F(TypeLibRegistration, WritesTheLibraryAndItsInterfacesAndRemovesThemAgain)
{
    // A null help directory is written as an empty HELPDIR value, the same as the empty string
    // passed on the second call, which must change nothing.
    ASSERT_EQ(RegisterTypeLib(m_description, u"/opt/lib/it's here.so", nullptr), S_OK);
    EXPECT_EQ(DumpRegistry(), kRegistered);
    ASSERT_EQ(RegisterTypeLib(m_description, u"/opt/lib/it's here.so", u""), S_OK); // again: the same keys
    EXPECT_EQ(DumpRegistry(), kRegistered);
    // Unregistering removes all that this registration wrote but leaves the two parent keys. A
    // second call finds nothing to remove and fails with TYPE_E_REGISTRYACCESS.
    EXPECT_EQ(UnRegisterTypeLib(u"{4B7E2A90-1C3D-4E5F-9A0B-C1D2E3F40516}", 1, 10, 0x409, SYS_LINUX64), S_OK);
    EXPECT_EQ(DumpRegistry(), (Lines{"Interface", "TypeLib"}));
    EXPECT_EQ(UnRegisterTypeLib(u"{4B7E2A90-1C3D-4E5F-9A0B-C1D2E3F40516}", 1, 10, 0x409, SYS_LINUX64),
              TYPE_E_REGISTRYACCESS);
}

TEST_F(TypeLibRegistration, KeepsWhatOtherRegistrationsStillUse)
{
    ASSERT_EQ(RegisterTypeLib(m_description, u"/a.so", nullptr), S_OK);
    // Keeping only the first interface and giving it a new IID lets the test see which interface
    // keys belong to which version.
    TypeLibDescription other = m_description; // another version of the library
    other.wMinorVerNum = 0;
    other.interfaces.resize(1);
    other.interfaces[0].strIid = u"{11111111-2222-3333-4444-555555555555}";
    ASSERT_EQ(RegisterTypeLib(other, u"/b.so", nullptr), S_OK);
    // The same version and LCID under SYS_WIN32 shares the 1.a version key with the linux64
    // registration.
    TypeLibDescription windows = m_description; // the same version for another system kind
    windows.syskind = SYS_WIN32;
    ASSERT_EQ(RegisterTypeLib(windows, u"C:\\a.dll", nullptr), S_OK);

    // The version stays while win32 holds it, and so do its interfaces.
    ASSERT_EQ(UnRegisterTypeLib(u"{4b7e2a90-1c3d-4e5f-9a0b-c1d2e3f40516}", 1, 10, 0x409, SYS_LINUX64), S_OK);
    // The library ID was passed in lower case above and still matched. Only the linux64 key went:
    // the version key and its interfaces stay because win32 is still registered under it.
    Lines dump = DumpRegistry();
    EXPECT_EQ(std::count(dump.begin(), dump.end(), "TypeLib\\{4B7E2A90-1C3D-4E5F-9A0B-C1D2E3F40516}\\1.a\\409\\win32"),
              1);
    EXPECT_EQ(
        std::count(dump.begin(), dump.end(), "TypeLib\\{4B7E2A90-1C3D-4E5F-9A0B-C1D2E3F40516}\\1.a\\409\\linux64"), 0);
    EXPECT_EQ(std::count(dump.begin(), dump.end(), "Interface\\{93C4E7A2-5B1F-4A6D-B2E8-0F7C3D1A6E94}"), 1);

    // Once the version is gone, its interfaces go; the other version and its interface stay.
    ASSERT_EQ(UnRegisterTypeLib(u"{4B7E2A90-1C3D-4E5F-9A0B-C1D2E3F40516}", 1, 10, 0x409, SYS_WIN32), S_OK);
    dump = DumpRegistry();
    // With both system kinds gone, the 1.a key goes and takes IDual's IID with it. Version 1.0 and
    // the interface it lists stay.
    EXPECT_EQ(std::count(dump.begin(), dump.end(), "TypeLib\\{4B7E2A90-1C3D-4E5F-9A0B-C1D2E3F40516}\\1.a"), 0);
    EXPECT_EQ(std::count(dump.begin(), dump.end(), "TypeLib\\{4B7E2A90-1C3D-4E5F-9A0B-C1D2E3F40516}\\1.0"), 1);
    EXPECT_EQ(std::count(dump.begin(), dump.end(), "Interface\\{93C4E7A2-5B1F-4A6D-B2E8-0F7C3D1A6E94}"), 0);
    EXPECT_EQ(std::count(dump.begin(), dump.end(), "Interface\\{11111111-2222-3333-4444-555555555555}"), 1);

    // With the last version removed, only the parent keys remain.
    ASSERT_EQ(UnRegisterTypeLib(u"{4B7E2A90-1C3D-4E5F-9A0B-C1D2E3F40516}", 1, 0, 0x409, SYS_LINUX64), S_OK);
    EXPECT_EQ(DumpRegistry(), (Lines{"Interface", "TypeLib"}));
}

TEST_F(TypeLibRegistration, RefusesBadArgumentsAndReportsRegistryErrors)
{
    // Argument checks come first: a bare GUID fragment, a null ID and a system kind cast from 9
    // each give E_INVALIDARG.
    EXPECT_EQ(UnRegisterTypeLib(u"4B7E2A90", 1, 0, 0, SYS_LINUX64), E_INVALIDARG);
    EXPECT_EQ(UnRegisterTypeLib(nullptr, 1, 0, 0, SYS_LINUX64), E_INVALIDARG);
    EXPECT_EQ(UnRegisterTypeLib(u"{4B7E2A90-1C3D-4E5F-9A0B-C1D2E3F40516}", 1, 0, 0, static_cast<SYSKIND>(9)),
              E_INVALIDARG);
    EXPECT_EQ(RegisterTypeLib(m_description, nullptr, nullptr), E_INVALIDARG);
    // Overwriting the registry file with text makes the later calls fail with
    // ERROR_REGISTRY_CORRUPT wrapped as an HRESULT, and the check that follows shows neither call
    // rewrote the file.
    WriteFileBytes(m_registry.Path(), "not a registry");
    EXPECT_EQ(RegisterTypeLib(m_description, u"/a.so", nullptr), HRESULT_FROM_WIN32(ERROR_REGISTRY_CORRUPT));
    EXPECT_EQ(UnRegisterTypeLib(u"{4B7E2A90-1C3D-4E5F-9A0B-C1D2E3F40516}", 1, 10, 0x409, SYS_LINUX64),
              HRESULT_FROM_WIN32(ERROR_REGISTRY_CORRUPT));
    EXPECT_EQ(m_registry.Contents(), "not a registry");
}

TEST_F(TypeLibRegistration, QueryPathFindsTheHighestFittingVersionAndFallsBackToTheLanguage)
{
    // Four registrations of one library: 1.2 at /old.so and 1.10 at /a.so for 0x409, 1.10 at
    // /neutral.so for LCID 0, and 1.10 at /english.so for LCID 0x9.
    TypeLibDescription older = m_description; // 1.10 at /a.so, locale 0x409
    older.wMinorVerNum = 2;
    ASSERT_EQ(RegisterTypeLib(older, u"/old.so", nullptr), S_OK);
    ASSERT_EQ(RegisterTypeLib(m_description, u"/a.so", nullptr), S_OK);
    TypeLibDescription neutral = m_description; // 1.10 for every language
    neutral.lcid = 0;
    ASSERT_EQ(RegisterTypeLib(neutral, u"/neutral.so", nullptr), S_OK);
    TypeLibDescription english = m_description; // 1.10 for English in general
    english.lcid = 0x9;
    ASSERT_EQ(RegisterTypeLib(english, u"/english.so", nullptr), S_OK);

    struct Case {
        WORD wMajor;
        WORD wMinor;
        LCID lcid;
        const char16_t* pszPath; // null: TYPE_E_LIBNOTREGISTERED
    };
    // A request for 1.0 gets /a.so because 1.10 is the highest minor at or above the one asked.
    // 0x809 has no entry of its own and falls back to its primary language, 0x809 & 0x3FF = 0x9.
    // 0x407 has neither and falls back to LCID 0. 1.11 is above every registered minor.
    const Case cases[] = {
        {1, 0, 0x409, u"/a.so"},                                      // the highest minor version
        {1, 10, 0x409, u"/a.so"},      {1, 3, 0x809, u"/english.so"}, // the primary language
        {1, 0, 0x407, u"/neutral.so"},                                // the neutral locale
        {1, 11, 0x409, nullptr},                                      // no minor version high enough
        {2, 0, 0x409, nullptr},                                       // no such major version
    };
    const std::u16string libId = u"{4b7e2a90-1c3d-4e5f-9a0b-c1d2e3f40516}";
    for (const Case& c : cases) {
        // A preset path makes a successful call that never wrote the path fail the comparison.
        std::u16string path = u"unchanged";
        const HRESULT hr = QueryPathOfRegTypeLib(libId.c_str(), c.wMajor, c.wMinor, c.lcid, path);
        if (c.pszPath == nullptr) {
            EXPECT_EQ(hr, TYPE_E_LIBNOTREGISTERED) << c.wMajor << "." << c.wMinor;
        } else {
            EXPECT_EQ(hr, S_OK) << c.wMajor << "." << c.wMinor;
            EXPECT_EQ(path, c.pszPath) << c.wMajor << "." << c.wMinor;
        }
    }
    std::u16string path;
    // A well-formed but unregistered ID gives TYPE_E_LIBNOTREGISTERED, while text that is no GUID
    // or a null pointer gives E_INVALIDARG.
    EXPECT_EQ(QueryPathOfRegTypeLib(u"{11111111-2222-3333-4444-555555555555}", 1, 0, 0, path), TYPE_E_LIBNOTREGISTERED);
    EXPECT_EQ(QueryPathOfRegTypeLib(u"not a guid", 1, 0, 0, path), E_INVALIDARG);
    EXPECT_EQ(QueryPathOfRegTypeLib(nullptr, 1, 0, 0, path), E_INVALIDARG);
    WriteFileBytes(m_registry.Path(), "not a registry");
    EXPECT_EQ(QueryPathOfRegTypeLib(libId.c_str(), 1, 0, 0, path), HRESULT_FROM_WIN32(ERROR_REGISTRY_CORRUPT));
}

TEST(TypeLibLoading, ReadsResourceTypelibOneFromTheModuleFile)
{
    TypeLibDescription description;
    // The control module's description carries the same library ID as kDescription. The registry
    // test module has resources but none that loads as a type library, and it gives the same
    // TYPE_E_CANTLOADLIBRARY as a missing file or a null path.
    ASSERT_EQ(LoadTypeLibDescription(ToUtf16(CONTROL_RESOURCES_MODULE).c_str(), description), S_OK);
    EXPECT_EQ(description.strLibId, u"{4B7E2A90-1C3D-4E5F-9A0B-C1D2E3F40516}");
    EXPECT_EQ(LoadTypeLibDescription(ToUtf16(REGISTRY_TEST_MODULE).c_str(), description), TYPE_E_CANTLOADLIBRARY);
    EXPECT_EQ(LoadTypeLibDescription(u"/nonexistent/lib.so", description), TYPE_E_CANTLOADLIBRARY);
    EXPECT_EQ(LoadTypeLibDescription(nullptr, description), TYPE_E_CANTLOADLIBRARY);
}

} // namespace
