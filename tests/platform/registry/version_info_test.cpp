/*
 * Tests version information. BuildVersionInfo turns a line-based text block into the binary layout
 * that VerQueryValueW walks, and GetFileVersionInfoSizeW and GetFileVersionInfoW read that block
 * out of an ELF module's resource section. The block tests check the fixed part, the translation
 * table, case-insensitive string lookups, and that a refused text leaves the output buffer alone.
 * The file tests read a real module and a renamed copy, then damage one field of the ELF headers
 * or of the resource table in a copy and expect a specific last error. They finally try paths that
 * are no module files at all.
 */
#include "platform/registry/version_block.h"
#include "platform/registry/version_info.h"
#include "tests/platform/registry/module_copies.h"
#include "tests/support/registry_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

const std::string kBlock = "vormel-version 1\n"
                           "FileVersion 1.2.3.4\n"
                           "ProductVersion 5.6.65535.0\n"
                           "FileFlagsMask 0x3F\n"
                           "FileFlags 0\n"
                           "FileOS 0x4\n"
                           "FileType 2\n"
                           "FileSubtype 0\n"
                           "FileDate 0x0000000A0000000B\n";
// The table key is language 0407 followed by code page 04e4, the same pair that opens
// kTranslation.
const std::string kStrings = "StringFileInfo 040704e4\n"
                             "String ProductVersion \"1, 2, 1, 0\"\n"
                             "String Comments \"\"\n";
const std::string kTranslation = "Translation 0x0407 0x04E4 0x0409 0x04B0\n";

std::u16string QueryString(const std::vector<uint8_t>& info, const char16_t* pszQuery)
{
    LPVOID pValue = nullptr;
    UINT nLength = 0;
    if (!VerQueryValueW(info.data(), pszQuery, &pValue, &nLength))
        return u"<none>";
    const auto* pszText = static_cast<const char16_t*>(pValue);
    EXPECT_GT(nLength, 0u);
    EXPECT_EQ(pszText[nLength - 1], u'\0'); // the length counts the terminating zero
    return std::u16string(pszText, nLength - 1);
}

TEST(VersionBlock, AnswersTheRootTheTranslationAndTheStrings)
{
    std::vector<uint8_t> info;
    ASSERT_TRUE(BuildVersionInfo(kBlock + kStrings + kTranslation, info));
    LPVOID pValue = nullptr;
    UINT nLength = 0;
    ASSERT_EQ(VerQueryValueW(info.data(), u"\\", &pValue, &nLength), TRUE);
    ASSERT_EQ(nLength, sizeof(VS_FIXEDFILEINFO));
    VS_FIXEDFILEINFO fixed;
    std::memcpy(&fixed, pValue, sizeof fixed);
    EXPECT_EQ(fixed.dwSignature, VS_FFI_SIGNATURE);
    EXPECT_EQ(fixed.dwFileVersionMS, 0x00010002u);
    EXPECT_EQ(fixed.dwFileVersionLS, 0x00030004u);
    EXPECT_EQ(fixed.dwProductVersionMS, 0x00050006u);
    EXPECT_EQ(fixed.dwProductVersionLS, 0xFFFF0000u);
    EXPECT_EQ(fixed.dwFileFlagsMask, 0x3Fu);
    EXPECT_EQ(fixed.dwFileOS, 4u);
    EXPECT_EQ(fixed.dwFileType, 2u);
    EXPECT_EQ(fixed.dwFileDateMS, 0xAu);
    EXPECT_EQ(fixed.dwFileDateLS, 0xBu);

    // The four words are two language and code page pairs, so the value is 8 bytes.
    ASSERT_EQ(VerQueryValueW(info.data(), u"\\VarFileInfo\\Translation", &pValue, &nLength), TRUE);
    ASSERT_EQ(nLength, 8u);
    WORD translation[4];
    std::memcpy(translation, pValue, sizeof translation);
    EXPECT_EQ(translation[0], 0x0407);
    EXPECT_EQ(translation[1], 0x04E4);
    EXPECT_EQ(translation[3], 0x04B0);

    EXPECT_EQ(QueryString(info, u"\\StringFileInfo\\040704e4\\ProductVersion"), u"1, 2, 1, 0");
    // Lookups ignore the case of both the names and the hex table key.
    EXPECT_EQ(QueryString(info, u"\\stringfileinfo\\040704E4\\productversion"), u"1, 2, 1, 0");
    // A missing leading backslash, a doubled separator and a trailing one are all tolerated.
    EXPECT_EQ(QueryString(info, u"StringFileInfo\\\\040704e4\\ProductVersion\\"), u"1, 2, 1, 0");
    EXPECT_EQ(QueryString(info, u"\\StringFileInfo\\040704e4\\Comments"), u"");
    // The 0409/04b0 pair is listed in kTranslation but has no string table, so it gives no value.
    EXPECT_EQ(QueryString(info, u"\\StringFileInfo\\040904b0\\ProductVersion"), u"<none>");
    EXPECT_EQ(QueryString(info, u"\\StringFileInfo\\040704e4\\CompanyName"), u"<none>");
    // Naming a block rather than a value fails and clears both outputs.
    EXPECT_EQ(VerQueryValueW(info.data(), u"\\StringFileInfo", &pValue, &nLength), FALSE);
    EXPECT_EQ(pValue, nullptr);
    EXPECT_EQ(nLength, 0u);
}

TEST(VersionBlock, ABlockWithoutTranslationOrProductVersionSaysSo)
{
    std::vector<uint8_t> info;
    LPVOID pValue = nullptr;
    UINT nLength = 0;
    ASSERT_TRUE(BuildVersionInfo(kBlock + kStrings, info));
    // Each part is optional: without a Translation line there is no translation value, a table
    // lacking ProductVersion answers none for it, and a block of fixed data alone still answers
    // the root.
    EXPECT_EQ(VerQueryValueW(info.data(), u"\\VarFileInfo\\Translation", &pValue, &nLength), FALSE);
    ASSERT_TRUE(BuildVersionInfo(kBlock + "StringFileInfo 040704e4\nString FileVersion \"1\"\n" + kTranslation, info));
    EXPECT_EQ(QueryString(info, u"\\StringFileInfo\\040704e4\\ProductVersion"), u"<none>");
    ASSERT_TRUE(BuildVersionInfo(kBlock, info));
    EXPECT_EQ(VerQueryValueW(info.data(), u"\\", &pValue, &nLength), TRUE);
}

TEST(VersionBlock, RefusesMalformedBlocks)
{
    // Erases the first occurrence of a line taken from kBlock, giving a block that lacks one
    // field.
    auto without = [](const std::string& line) {
        std::string text = kBlock;
        text.erase(text.find(line), line.size());
        return text;
    };
    // Each text breaks one rule: empty text, an unknown format version, or a required field
    // missing or given twice. Others give a version with three or five parts, a part above 65535
    // or an empty one, or a FileType above 32 bits. The rest give a String before any table, a
    // table key that is too short or not hex, one string repeated in another case, a quoted name,
    // a Translation with a single word or a word above 16 bits, a second Translation, or an
    // unknown keyword.
    const std::string cases[] = {
        "",
        "vormel-version 2\n",
        without("FileOS 0x4\n"),
        without("FileVersion 1.2.3.4\n"),
        kBlock + "FileOS 0x4\n",
        without("FileVersion 1.2.3.4\n") + "FileVersion 1.2.3\n",
        without("FileVersion 1.2.3.4\n") + "FileVersion 1.2.3.4.5\n",
        without("FileVersion 1.2.3.4\n") + "FileVersion 1.2.3.65536\n",
        without("FileVersion 1.2.3.4\n") + "FileVersion 1..3.4\n",
        without("FileType 2\n") + "FileType 0x100000000\n",
        kBlock + "String ProductVersion \"1\"\n", // no table yet
        kBlock + "StringFileInfo 0407\n",
        kBlock + "StringFileInfo 040704eg\n",
        kBlock + kStrings + "String productversion \"2\"\n", // the same string twice
        kBlock + "StringFileInfo 040704e4\nString \"a\\\\b\" \"x\"\n",
        kBlock + "Translation 0x0407\n",
        kBlock + "Translation 0x0407 0x10000\n",
        kBlock + kTranslation + kTranslation,
        kBlock + "Unknown 1\n",
    };
    for (const std::string& text : cases) {
        // The buffer starts as {1, 2, 3} so a refused build is seen to leave it untouched.
        std::vector<uint8_t> info = {1, 2, 3};
        EXPECT_FALSE(BuildVersionInfo(text, info)) << text;
        EXPECT_EQ(info, (std::vector<uint8_t>{1, 2, 3}));
    }
}

std::u16string Wide(const std::filesystem::path& path) { return ToUtf16(path.string()); }

TEST(VersionInfoFile, IsReadFromTheModuleFileUnderAnyName)
{
    ModuleCopies copies;
    // The same checks run on the built module and on a copy whose name contains a space, so
    // reading does not depend on the file's name.
    for (const std::string& name :
         {std::string(CONTROL_RESOURCES_MODULE), copies.Copy(CONTROL_RESOURCES_MODULE, "renamed copy.so").string()}) {
        const std::u16string path = ToUtf16(name);
        // dwHandle starts nonzero so the size call is seen to set it to 0.
        DWORD dwHandle = 7;
        const DWORD nSize = GetFileVersionInfoSizeW(path.c_str(), &dwHandle);
        ASSERT_GT(nSize, 0u) << name;
        EXPECT_EQ(dwHandle, 0u);
        std::vector<uint8_t> info(nSize);
        ASSERT_EQ(GetFileVersionInfoW(path.c_str(), 0, nSize, info.data()), TRUE);
        EXPECT_EQ(QueryString(info, u"\\StringFileInfo\\040704e4\\ProductVersion"), u"1, 2, 1, 0");
        SetLastError(0);
        // A buffer one byte smaller than the reported size is refused with
        // ERROR_INSUFFICIENT_BUFFER.
        EXPECT_EQ(GetFileVersionInfoW(path.c_str(), 0, nSize - 1, info.data()), FALSE);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    }
}

// Writes little-endian: byte i takes bits 8i to 8i+7 of the value.
void PutU64(std::string& bytes, size_t nOffset, uint64_t nValue)
{
    for (int i = 0; i < 8; ++i)
        bytes[nOffset + i] = static_cast<char>(nValue >> (8 * i));
}

void PutU32(std::string& bytes, size_t nOffset, uint32_t nValue)
{
    for (int i = 0; i < 4; ++i)
        bytes[nOffset + i] = static_cast<char>(nValue >> (8 * i));
}

// Reads nBytes little-endian bytes starting from the highest, each shift making room for the next
// lower one; bytes 0x34 0x12 with nBytes 2 give 0x1234.
uint64_t GetU(const std::string& bytes, size_t nOffset, int nBytes)
{
    uint64_t nValue = 0;
    for (int i = nBytes - 1; i >= 0; --i)
        nValue = nValue << 8 | static_cast<uint8_t>(bytes[nOffset + i]);
    return nValue;
}

// The file offset of the resource section's header, found through the section names.
size_t ResourceSectionHeader(const std::string& bytes)
{
    // These are ELF64 header fields: offset 40 holds the section-header table's file offset, 60
    // the section count and 62 the index of the section-name table. Section headers are 64 bytes
    // long, and a section's file offset sits 24 bytes into its header.
    const size_t nSectionTable = GetU(bytes, 40, 8);
    const size_t nCount = GetU(bytes, 60, 2);
    const size_t nNames = GetU(bytes, nSectionTable + GetU(bytes, 62, 2) * 64 + 24, 8);
    for (size_t i = 0; i < nCount; ++i) {
        const size_t nHeader = nSectionTable + i * 64;
        // A section header's first four bytes are its name's offset into the name table.
        if (std::strcmp(bytes.c_str() + nNames + GetU(bytes, nHeader, 4), "vormel_rsrc") == 0)
            return nHeader;
    }
    // ADD_FAILURE lets the test go on, and the caller gets offset 0.
    ADD_FAILURE() << "no resource section";
    return 0;
}

// One way to break a copy of the module: a name for the test, the last error
// GetFileVersionInfoSizeW must then give, and a function that edits the bytes, given the resource
// table's offset and the resource section header's offset.
struct Damage {
    const char* pszName;
    DWORD dwError;
    void (*apply)(std::string& bytes, size_t nTable, size_t nSection);
};

// Lets gtest print a parameter by its name instead of its raw bytes.
void PrintTo(const Damage& test, std::ostream* pOut) { *pOut << test.pszName; }

class VersionInfoDamagedFile : public ::testing::TestWithParam<Damage> {};

TEST_P(VersionInfoDamagedFile, GivesAnErrorAndNoVersion)
{
    ModuleCopies copies;
    // The module is read and damaged in memory, and only the copy is written, so the built file
    // stays intact for the other tests.
    std::string bytes = ReadFileBytes(CONTROL_RESOURCES_MODULE);
    ASSERT_GT(bytes.size(), 4096u);
    const size_t nSection = ResourceSectionHeader(bytes);
    // The section header's file-offset field gives where the resource table starts, and the table
    // must open with VRSC before any damage to it means anything.
    const size_t nTable = GetU(bytes, nSection + 24, 8);
    ASSERT_EQ(bytes.substr(nTable, 4), "VRSC");
    GetParam().apply(bytes, nTable, nSection);
    const std::filesystem::path path = copies.Folder() / "damaged.so";
    WriteFileBytes(path.string(), bytes);
    // The last error is reset so a stale code cannot satisfy the check.
    SetLastError(0);
    EXPECT_EQ(GetFileVersionInfoSizeW(Wide(path).c_str(), nullptr), 0u);
    EXPECT_EQ(GetLastError(), GetParam().dwError);
    std::vector<uint8_t> info(4096);
    // GetFileVersionInfoW must refuse the same file even with an ample buffer.
    EXPECT_EQ(GetFileVersionInfoW(Wide(path).c_str(), 0, static_cast<DWORD>(info.size()), info.data()), FALSE);
}

// kHuge + 16 wraps to 0 in 64 bits, so these cases hold only if the bounds checks still hold when
// offset plus size wraps around.
const uint64_t kHuge = 0xFFFFFFFFFFFFFFF0ull;

// Each case edits one field: the file's length, the ELF identity or class byte, the section
// table's offset, count, entry size or name index, the resource section's offset, size or name, or
// the resource table's magic, sizes, entry offsets or version text. ELF layout faults give
// ERROR_BAD_FORMAT, a missing resource section gives ERROR_RESOURCE_DATA_NOT_FOUND, and a broken
// table gives ERROR_INVALID_DATA. The last lambda names each case by pszName.
INSTANTIATE_TEST_SUITE_P(
    Files, VersionInfoDamagedFile,
    ::testing::Values(Damage{"CutToItsHeader", ERROR_BAD_FORMAT, [](std::string& b, size_t, size_t) { b.resize(64); }},
                      Damage{"CutBeforeTheSectionHeaders", ERROR_BAD_FORMAT,
                             [](std::string& b, size_t, size_t) { b.resize(GetU(b, 40, 8) + 100); }},
                      Damage{"NotElf", ERROR_BAD_FORMAT, [](std::string& b, size_t, size_t) { b[1] = 'X'; }},
                      Damage{"ThirtyTwoBit", ERROR_BAD_FORMAT, [](std::string& b, size_t, size_t) { b[4] = 1; }},
                      Damage{"SectionTableBeyondTheFile", ERROR_BAD_FORMAT,
                             [](std::string& b, size_t, size_t) { PutU64(b, 40, kHuge); }},
                      Damage{"SectionCountBeyondTheFile", ERROR_BAD_FORMAT,
                             [](std::string& b, size_t, size_t) { b[60] = b[61] = '\xFE'; }},
                      Damage{"ShortSectionHeaders", ERROR_BAD_FORMAT,
                             [](std::string& b, size_t, size_t) {
                                 // Offset 58 is the section-header entry size; 32 is below the 64
                                 // bytes each 64-bit header needs.
                                 b[58] = 32;
                                 b[59] = 0;
                             }},
                      Damage{"NameTableIndexOutOfRange", ERROR_BAD_FORMAT,
                             [](std::string& b, size_t, size_t) { b[62] = b[63] = '\xFE'; }},
                      Damage{"ExtendedCountOfZero", ERROR_BAD_FORMAT,
                             [](std::string& b, size_t, size_t) { b[60] = b[61] = 0; }},
                      Damage{"SectionBeyondTheFile", ERROR_BAD_FORMAT,
                             [](std::string& b, size_t, size_t s) { PutU64(b, s + 24, kHuge); }},
                      Damage{"SectionSizeBeyondTheFile", ERROR_BAD_FORMAT,
                             [](std::string& b, size_t, size_t s) { PutU64(b, s + 32, kHuge); }},
                      Damage{"NoResourceSection", ERROR_RESOURCE_DATA_NOT_FOUND,
                             [](std::string& b, size_t, size_t s) { PutU32(b, s, 0); }},
                      Damage{"TableMagic", ERROR_INVALID_DATA, [](std::string& b, size_t t, size_t) { b[t] = 'X'; }},
                      Damage{"TableSizeBeyondItsSection", ERROR_INVALID_DATA,
                             [](std::string& b, size_t t, size_t) { PutU32(b, t + 12, 0x7FFFFFFF); }},
                      Damage{"EntryCountBeyondTheTable", ERROR_INVALID_DATA,
                             [](std::string& b, size_t t, size_t) { PutU32(b, t + 8, 0x10000000); }},
                      Damage{"DataBeyondTheTable", ERROR_INVALID_DATA,
                             [](std::string& b, size_t t, size_t) { PutU32(b, t + 16 + 12, 0xFFFFFFF0); }},
                      // The last entry comes after the version block's: the whole table is refused all the same.
                      Damage{"LastEntryDataBeyondTheTable", ERROR_INVALID_DATA,
                             [](std::string& b, size_t t, size_t) { PutU32(b, t + 16 + 6 * 20 + 12, 0xFFFFFFF0); }},
                      Damage{"DataSizeBeyondTheTable", ERROR_INVALID_DATA,
                             [](std::string& b, size_t t, size_t) { PutU32(b, t + 16 + 16, 0xFFFFFFF0); }},
                      Damage{"NameOffsetBeyondTheTable", ERROR_INVALID_DATA,
                             [](std::string& b, size_t t, size_t) { PutU32(b, t + 16, 0xFFFFFFF0); }},
                      Damage{"VersionText", ERROR_INVALID_DATA,
                             [](std::string& b, size_t t, size_t) { b[b.find("FileVersion 1.2.1.0", t)] = 'X'; }}),
    [](const ::testing::TestParamInfo<Damage>& info) { return info.param.pszName; });

TEST(VersionInfoFile, PathsThatAreNoModuleFilesAreErrorsWithoutWaiting)
{
    ModuleCopies copies;
    const std::filesystem::path fifo = copies.Folder() / "fifo";
    // Opening a FIFO for reading waits for a writer, so expecting ERROR_CANTREAD for it means the
    // reader must refuse what is no regular file before reading.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::filesystem::path text = copies.Folder() / "text.so";
    // The text is longer than an ELF header, so the ERROR_BAD_FORMAT expected for it comes from
    // its content and not its size.
    WriteFileBytes(text.string(), "not an ELF file at all, but long enough to hold an ELF header's sixty-four bytes");
    const std::filesystem::path empty = copies.Folder() / "empty.so";
    WriteFileBytes(empty.string(), "");
    const struct {
        std::u16string path;
        DWORD dwError;
    } cases[] = {
        {u"/nonexistent/module.so", ERROR_FILE_NOT_FOUND},
        {Wide(copies.Folder()), ERROR_CANTREAD},
        {Wide(fifo), ERROR_CANTREAD},
        {Wide(text), ERROR_BAD_FORMAT},
        {Wide(empty), ERROR_BAD_FORMAT},
        {ToUtf16(REGISTRY_WRITER), ERROR_RESOURCE_DATA_NOT_FOUND}, // an ELF file without resources
        {ToUtf16(REGISTRY_TEST_MODULE), ERROR_SUCCESS},            // resources with a version
        {u"", ERROR_FILE_NOT_FOUND},
    };
    for (const auto& test : cases) {
        SetLastError(0);
        const DWORD nSize = GetFileVersionInfoSizeW(test.path.c_str(), nullptr);
        // A nonzero size counts as ERROR_SUCCESS, so one comparison covers both the failing paths
        // and the module that has a version.
        EXPECT_EQ(nSize == 0 ? GetLastError() : static_cast<DWORD>(ERROR_SUCCESS), test.dwError) << ToUtf8(test.path);
    }
    // A null path must give size 0; its last error is not checked.
    EXPECT_EQ(GetFileVersionInfoSizeW(nullptr, nullptr), 0u);
}

} // namespace
