// The control's resource files (control/resources), compiled into a test module with the resource
// list the control library uses.
#include "platform/registry/registrar.h"
#include "platform/registry/resources.h"
#include "platform/registry/version_info.h"
#include "tests/platform/registry/module_copies.h"
#include "tests/support/control_registry_tree.h"
#include "tests/support/registry_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// The class identifier appears in the CLSID key paths; the app identifier is used for both %APPID%
// and %MODULEGUID% in the register-and-unregister test.
const std::string kClsid = "{6F1A3C55-9E2B-4D70-8B14-2C5E7A9D0F31}";
const std::string kAppId = "{4B7E2A90-1C3D-4E5F-9A0B-C1D2E3F40516}";

// Each test loads the compiled resource module with dlopen and finds its HMODULE by file name. The
// dlopen handle keeps the module mapped, so m_hModule stays valid until TearDown closes it.
class ControlResources : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_pHandle = ::dlopen(CONTROL_RESOURCES_MODULE, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(m_pHandle, nullptr) << ::dlerror();
        // Only the file name is passed, not the full path, and the module table matches it exactly
        // against loaded modules' file names.
        m_hModule = GetModuleHandleW(std::filesystem::path(CONTROL_RESOURCES_MODULE).filename().u16string().c_str());
        ASSERT_NE(m_hModule, nullptr);
    }
    void TearDown() override
    {
        // SetUp can stop at its first assertion with no handle, so only a successful dlopen is
        // closed.
        if (m_pHandle != nullptr)
            ::dlclose(m_pHandle);
    }

    // Returns a resource's raw bytes, or "<error N>" with the last error when the lookup fails, so
    // a test can compare either outcome with one EXPECT_EQ. FindResourceExW takes the type before
    // the name, unlike this helper.
    std::string Resource(LPCWSTR lpName, LPCWSTR lpType, WORD wLanguage) const
    {
        const HRSRC hResource = FindResourceExW(m_hModule, lpType, lpName, wLanguage);
        if (hResource == nullptr)
            return "<error " + std::to_string(GetLastError()) + ">";
        return std::string(static_cast<const char*>(LockResource(LoadResource(m_hModule, hResource))),
                           SizeofResource(m_hModule, hResource));
    }

    void* m_pHandle = nullptr;
    HMODULE m_hModule = nullptr;
};

// The comparison is of the raw resource bytes, so tabs and the CRLF line ends must match exactly,
// not just the keys.
TEST_F(ControlResources, TheAppIdScriptIsElevenLinesWithTabsAndCrLf)
{
    EXPECT_EQ(Resource(MAKEINTRESOURCEW(101), u"REGISTRY", 0x0407), "HKCR\r\n"
                                                                    "{\r\n"
                                                                    "\tNoRemove AppID\r\n"
                                                                    "\t{\r\n"
                                                                    "\t\t'%APPID%' = s 'VormelMP4IPControl'\r\n"
                                                                    "\t\t'VormelMP4IPControl.DLL'\r\n"
                                                                    "\t\t{\r\n"
                                                                    "\t\t\tval AppID = s '%APPID%'\r\n"
                                                                    "\t\t}\r\n"
                                                                    "\t}\r\n"
                                                                    "}\r\n");
}

// The script's writes in the order the registrar makes them, with replacements as %name%.
void ListWrites(const std::vector<ScriptNode>& nodes, const std::string& parent, Lines& writes)
{
    // Replacement pieces are wrapped back in %, so a write shows the script's %APPID% rather than
    // any substituted value.
    auto text = [](const ScriptWord& word) {
        std::string out;
        for (const ScriptWord::Piece& piece : word.pieces)
            out += piece.bReplacement ? "%" + ToUtf8(piece.strText) + "%" : ToUtf8(piece.strText);
        return out;
    };
    // A value node becomes "key | name = data" and has no children. A key node extends the
    // backslash path and is listed before its children, so the depth-first walk gives parents
    // before children.
    for (const ScriptNode& node : nodes) {
        if (node.bValue) {
            writes.push_back(parent + " | " + text(node.name) + " = " + text(*node.data));
            continue;
        }
        // A top-level node has an empty parent and so gets no leading backslash: CLSID and then
        // its child key give "CLSID\child".
        const std::string path = parent.empty() ? text(node.name) : parent + "\\" + text(node.name);
        // Only NoRemove and ForceRemove get a prefix; any other flag prints nothing.
        const char* pszFlag = node.nFlag == ScriptKeyFlag::NoRemove      ? "NoRemove "
                              : node.nFlag == ScriptKeyFlag::ForceRemove ? "ForceRemove "
                                                                         : "";
        // The flag belongs to this node's own key, the last one in the path, even though it is
        // printed before the whole path.
        writes.push_back(pszFlag + path + (node.data ? " = " + text(*node.data) : ""));
        ListWrites(node.children, path, writes);
    }
}

// Parses script 103 with the registrar's own parser and checks the flattened writes, including a
// key whose name is itself a replacement.
TEST_F(ControlResources, TheClassScriptWritesTheClassKeysInOrder)
{
    std::vector<ScriptNode> keys;
    // The parser takes UTF-16 text, so the resource bytes are widened with ToUtf16 first.
    ASSERT_EQ(ParseRegistrarScript(ToUtf16(Resource(MAKEINTRESOURCEW(103), u"REGISTRY", 0x0407)), keys), S_OK);
    Lines writes;
    ListWrites(keys, "", writes);
    const std::string c = "CLSID\\" + kClsid;
    EXPECT_EQ(writes, (Lines{
                          "VormelMP4IPControl.VormelIPControl.3 = %FriendlyName%",
                          "VormelMP4IPControl.VormelIPControl.3\\CLSID = " + kClsid,
                          "VormelMP4IPControl.VormelIPControl = %FriendlyName%",
                          "VormelMP4IPControl.VormelIPControl\\CLSID = " + kClsid,
                          "VormelMP4IPControl.VormelIPControl\\CurVer = VormelMP4IPControl.VormelIPControl.3",
                          "NoRemove CLSID",
                          "ForceRemove " + c + " = %FriendlyName%",
                          c + "\\ProgID = VormelMP4IPControl.VormelIPControl.3",
                          c + "\\VersionIndependentProgID = VormelMP4IPControl.VormelIPControl",
                          c + "\\%MODULETYPE% = %MODULE%",
                          c + "\\%MODULETYPE% | ThreadingModel = apartment",
                          "ForceRemove " + c + "\\Control",
                          "ForceRemove " + c + "\\ToolboxBitmap32 = %MODULE%, 1",
                          c + "\\MiscStatus = 0",
                          c + "\\MiscStatus\\1 = 131473",
                          c + " | AppID = %APPID%",
                          c + "\\TypeLib = %MODULEGUID%",
                          c + "\\Version = 1.0",
                      }));
}

TEST_F(ControlResources, BothScriptsRegisterAndUnregisterAsTheControlDoes)
{
    ScopedRegistryFile registry;
    CRegistrar registrar;
    // The path has spaces and a single quote, the script's own string delimiter, so a wrong
    // substitution would break the quoted strings in the expected tree.
    const std::string module = "/opt/vormel/it's a dir/VormelMP4IPControl.so";
    // Every replacement is added before any script runs, because the scripts refer to them as
    // %name%.
    for (const auto& [name, value] : {std::pair<const char16_t*, std::string>{u"Module", module},
                                      {u"Module_Raw", module},
                                      {u"MODULEGUID", kAppId},
                                      {u"MODULETYPE", "InprocServer32"},
                                      {u"APPID", kAppId},
                                      {u"FriendlyName", "VormelMP4IPCameraControl Object"}})
        ASSERT_EQ(registrar.AddReplacement(name, ToUtf16(value).c_str()), S_OK);
    // A subkey left by an older version disappears when the class is registered again.
    ASSERT_EQ(registrar.StringRegister(ToUtf16("HKCR { CLSID { " + kClsid + " { Stale } } }").c_str()), S_OK);
    // Registration runs 101 then 103; unregistration reverses the order, 103 then 101.
    ASSERT_EQ(registrar.ResourceRegister(m_hModule, 101, u"REGISTRY"), S_OK);
    ASSERT_EQ(registrar.ResourceRegister(m_hModule, 103, u"REGISTRY"), S_OK);
    EXPECT_EQ(DumpRegistry(), ControlScriptsTree(module));
    ASSERT_EQ(registrar.ResourceUnregister(m_hModule, 103, u"REGISTRY"), S_OK);
    ASSERT_EQ(registrar.ResourceUnregister(m_hModule, 101, u"REGISTRY"), S_OK);
    // Only AppID and CLSID survive, both marked NoRemove in the scripts; the class key, its Stale
    // subkey and the AppID entries are all gone.
    EXPECT_EQ(DumpRegistry(), (Lines{"AppID", "CLSID"}));
}

// Reads the version block by file path through GetFileVersionInfoSizeW, GetFileVersionInfoW and
// VerQueryValueW, the way a Windows client would.
TEST_F(ControlResources, TheVersionBlockHoldsTheControlsVersion)
{
    const std::u16string path = ToUtf16(CONTROL_RESOURCES_MODULE);
    // A size of 0 means there is no version info. The next assertion catches that before
    // GetFileVersionInfoW is called with an empty buffer.
    std::vector<uint8_t> info(GetFileVersionInfoSizeW(path.c_str(), nullptr));
    ASSERT_FALSE(info.empty());
    ASSERT_EQ(GetFileVersionInfoW(path.c_str(), 0, static_cast<DWORD>(info.size()), info.data()), TRUE);
    LPVOID pValue = nullptr;
    UINT nLength = 0;
    ASSERT_EQ(VerQueryValueW(info.data(), u"\\", &pValue, &nLength), TRUE);
    VS_FIXEDFILEINFO fixed;
    // The struct is copied out with memcpy, so its fields are read without assuming anything about
    // the pointer's alignment.
    std::memcpy(&fixed, pValue, sizeof fixed);
    // Each DWORD holds two 16-bit parts, high then low. 0x00010002 is 1.2 and 0x00010000 is 1.0,
    // which matches the strings "1, 2, 1, 0" below.
    EXPECT_EQ(fixed.dwFileVersionMS, 0x00010002u);
    EXPECT_EQ(fixed.dwFileVersionLS, 0x00010000u);
    EXPECT_EQ(fixed.dwProductVersionMS, 0x00010002u);
    EXPECT_EQ(fixed.dwProductVersionLS, 0x00010000u);
    EXPECT_EQ(fixed.dwFileFlagsMask, 0x3Fu);
    EXPECT_EQ(fixed.dwFileFlags, 0u);
    EXPECT_EQ(fixed.dwFileOS, 0x4u);
    EXPECT_EQ(fixed.dwFileType, 2u);
    EXPECT_EQ(fixed.dwFileSubtype, 0u);
    // OR-ing the two date halves lets one check require both to be zero.
    EXPECT_EQ(fixed.dwFileDateMS | fixed.dwFileDateLS, 0u);
    ASSERT_EQ(VerQueryValueW(info.data(), u"\\VarFileInfo\\Translation", &pValue, &nLength), TRUE);
    // One translation entry is two WORDs, language then code page, so 4 bytes. Written in hex, the
    // pair forms the block name 040704e4 queried below.
    ASSERT_EQ(nLength, 4u);
    WORD translation[2];
    std::memcpy(translation, pValue, sizeof translation);
    EXPECT_EQ(translation[0], 0x0407);
    EXPECT_EQ(translation[1], 0x04E4);
    const std::pair<const char16_t*, const char16_t*> strings[] = {
        {u"Comments", u"Vormel IP Camera ActiveX Control"},
        {u"CompanyName", u"Vormel"},
        {u"FileDescription", u"IP Camera ActiveX Control"},
        {u"FileVersion", u"1, 2, 1, 0"},
        {u"InternalName", u"VormelMP4IPControl.dll"},
        {u"LegalCopyright", u"Copyright (C) Vormel"},
        {u"OriginalFilename", u"VormelMP4IPControl.dll"},
        {u"ProductName", u"Vormel IP Camera ActiveX Control"},
        {u"ProductVersion", u"1, 2, 1, 0"},
    };
    for (const auto& [name, expected] : strings) {
        const std::u16string query = std::u16string(u"\\StringFileInfo\\040704e4\\") + name;
        ASSERT_EQ(VerQueryValueW(info.data(), query.c_str(), &pValue, &nLength), TRUE) << ToUtf8(name);
        // nLength counts UTF-16 units including the terminator, so one unit is dropped before
        // comparing.
        EXPECT_EQ(std::u16string(static_cast<const char16_t*>(pValue), nLength - 1), expected);
    }
}

TEST_F(ControlResources, TheOtherResourcesHaveTheirLanguagesAndContents)
{
    const std::string bitmap = Resource(MAKEINTRESOURCEW(102), RT_BITMAP, 0x0407);
    // 14 + 40 + 16 * 4 + 16 * 8 = 246.
    ASSERT_EQ(bitmap.size(), 246u); // file header, info header, 16 colours, 16 rows of 8 bytes
    // Reads a 32-bit field at a byte offset. The info header starts at byte 14, so the width is at
    // 18 and the height at 22. The bits-per-pixel byte is at 28, after the 2-byte planes count at
    // 26.
    auto u32 = [&bitmap](size_t nOffset) {
        uint32_t nValue;
        std::memcpy(&nValue, bitmap.data() + nOffset, 4);
        return nValue;
    };
    EXPECT_EQ(bitmap.substr(0, 2), "BM");
    EXPECT_EQ(u32(18), 16u);  // width
    EXPECT_EQ(u32(22), 16u);  // height
    EXPECT_EQ(bitmap[28], 4); // bits per pixel
    EXPECT_EQ(Resource(MAKEINTRESOURCEW(100), RT_STRING, 0x0407), "VormelMP4IPControl");
    // The manifest and the type library are stored under language 0x0409, the other resources
    // under 0x0407.
    const std::string manifest = Resource(MAKEINTRESOURCEW(2), RT_MANIFEST, 0x0409);
    EXPECT_NE(
        manifest.find("<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">\r\n</assembly>"),
        std::string::npos);
    EXPECT_NE(
        Resource(MAKEINTRESOURCEW(1), u"TYPELIB", 0x0409).find("HelpString \"VormelMP4IPControl 1.1 Type Library\""),
        std::string::npos);
    // The raw version resource is text whose first 16 bytes are a format name and number. It is
    // not the block that VerQueryValueW read in the version test.
    EXPECT_EQ(Resource(MAKEINTRESOURCEW(1), RT_VERSION, 0x0407).substr(0, 16), "vormel-version 1");
    // Asking for the type library under 0x0407 must fail, not fall back to the 0x0409 copy.
    EXPECT_EQ(Resource(MAKEINTRESOURCEW(1), u"TYPELIB", 0x0407), "<error 1815>");
}

} // namespace
