/*
 * These tests check the Win32-style registry calls (create, open, set, query, enumerate, delete,
 * close) over a store kept in one text file. Keys and value names are found without regard to case
 * but keep the case they were first written in. Values must be REG_SZ, and another predefined root
 * key is refused. At file level, the file is replaced by rename, and any damaged file makes every
 * call fail with ERROR_REGISTRY_CORRUPT while the file stays as it is. The file's location comes
 * from environment variables, and two processes writing at once must not lose each other's keys.
 */
#include "platform/registry/registry_api.h"
#include "platform/registry/registry_file.h"
#include "tests/support/child_process.h"
#include "tests/support/registry_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

class RegistryStore : public ::testing::Test {
protected:
    ScopedRegistryFile m_registry;
};

// The disposition, when asked for, tells whether the key was created or opened.
LONG CreateKey(HKEY hParent, const char16_t* pszPath, CRegKeyHandle& key, DWORD* pdwDisposition = nullptr)
{
    return RegCreateKeyExW(hParent, pszPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.Receive(), pdwDisposition);
}

// The size counts the terminating zero, so "abc" is written as 8 bytes.
LONG SetString(HKEY hKey, const char16_t* pszName, const std::u16string& data)
{
    return RegSetValueExW(hKey, pszName, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                          static_cast<DWORD>((data.size() + 1) * sizeof(char16_t)));
}

// The value's text, or "<error N>".
std::u16string Query(HKEY hKey, const char16_t* pszName)
{
    DWORD cbData = 0;
    DWORD dwType = REG_NONE;
    // The first call passes no buffer, only to learn the size in bytes; the second fills a buffer
    // of that size.
    LONG lResult = RegQueryValueExW(hKey, pszName, nullptr, &dwType, nullptr, &cbData);
    // cbData / 2 units: the 8 bytes of "abc" give 4, the last being the terminating zero that is
    // checked and removed below.
    std::u16string data(cbData / 2, u'\0');
    if (lResult == ERROR_SUCCESS)
        lResult = RegQueryValueExW(hKey, pszName, nullptr, &dwType, reinterpret_cast<BYTE*>(data.data()), &cbData);
    // A failure from either call becomes text such as "<error 2>" for a missing value, so tests
    // compare every result as a string.
    if (lResult != ERROR_SUCCESS)
        return u"<error " + ToUtf16(std::to_string(lResult)) + u">";
    EXPECT_EQ(dwType, REG_SZ);
    EXPECT_EQ(data.back(), u'\0');
    data.pop_back();
    return data;
}

TEST_F(RegistryStore, KeysAreFoundWithoutCaseAndKeepTheCaseTheyWereCreatedIn)
{
    CRegKeyHandle created;
    DWORD dwDisposition = 0;
    ASSERT_EQ(CreateKey(HKEY_CLASSES_ROOT, u"CLSID\\{ABC}\\InprocServer32", created, &dwDisposition), ERROR_SUCCESS);
    EXPECT_EQ(dwDisposition, REG_CREATED_NEW_KEY);
    ASSERT_EQ(SetString(created.Get(), nullptr, u"/lib/x.so"), ERROR_SUCCESS);
    ASSERT_EQ(SetString(created.Get(), u"ThreadingModel", u"apartment"), ERROR_SUCCESS);

    CRegKeyHandle again;
    ASSERT_EQ(CreateKey(HKEY_CLASSES_ROOT, u"clsid\\{abc}", again, &dwDisposition), ERROR_SUCCESS);
    // The path in another case opens the existing key rather than creating a sibling.
    EXPECT_EQ(dwDisposition, REG_OPENED_EXISTING_KEY);
    CRegKeyHandle opened;
    ASSERT_EQ(RegOpenKeyExW(again.Get(), u"INPROCSERVER32", 0, KEY_READ, opened.Receive()), ERROR_SUCCESS);
    EXPECT_EQ(Query(opened.Get(), nullptr), u"/lib/x.so");
    // A null name and an empty name both mean the default value.
    EXPECT_EQ(Query(opened.Get(), u""), u"/lib/x.so");
    EXPECT_EQ(Query(opened.Get(), u"threadingmodel"), u"apartment");
    // A value written again under another case keeps its first name.
    ASSERT_EQ(SetString(opened.Get(), u"THREADINGMODEL", u"both"), ERROR_SUCCESS);

    // The dump keeps CLSID, {ABC} and InprocServer32 as they were created, not the clsid and {abc}
    // used later.
    EXPECT_EQ(DumpRegistry(), (std::vector<std::string>{"CLSID", "CLSID\\{ABC}", "CLSID\\{ABC}\\InprocServer32",
                                                        "CLSID\\{ABC}\\InprocServer32 | @ = /lib/x.so",
                                                        "CLSID\\{ABC}\\InprocServer32 | ThreadingModel = both"}));
    CRegKeyHandle missing;
    EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"CLSID\\{ABD}", 0, KEY_READ, missing.Receive()), ERROR_FILE_NOT_FOUND);
    // A failed open leaves the out handle null.
    EXPECT_EQ(missing.Get(), nullptr);
    EXPECT_EQ(Query(opened.Get(), u"Missing"), u"<error 2>");
}

TEST_F(RegistryStore, QueriesReportSizesAndShortBuffersAsWindowsDoes)
{
    CRegKeyHandle key;
    ASSERT_EQ(CreateKey(HKEY_CLASSES_ROOT, u"Sizes", key), ERROR_SUCCESS);
    ASSERT_EQ(SetString(key.Get(), u"v", u"abc"), ERROR_SUCCESS);
    DWORD cbData = 0;
    EXPECT_EQ(RegQueryValueExW(key.Get(), u"v", nullptr, nullptr, nullptr, &cbData), ERROR_SUCCESS);
    // Three characters plus the terminator make 4 units, 8 bytes.
    EXPECT_EQ(cbData, 8u);
    char16_t sz[4] = {u'x', u'x', u'x', u'x'};
    cbData = 6;
    // A 6-byte buffer is too short: the call reports the 8 bytes it needs and writes nothing, so
    // sz[0] stays 'x'.
    EXPECT_EQ(RegQueryValueExW(key.Get(), u"v", nullptr, nullptr, reinterpret_cast<BYTE*>(sz), &cbData),
              ERROR_MORE_DATA);
    EXPECT_EQ(cbData, 8u);
    EXPECT_EQ(sz[0], u'x');
    // A data buffer with no size pointer is refused.
    EXPECT_EQ(RegQueryValueExW(key.Get(), u"v", nullptr, nullptr, reinterpret_cast<BYTE*>(sz), nullptr),
              ERROR_INVALID_PARAMETER);
    // Data is cut at its first zero; an odd byte is dropped.
    const char16_t withZero[] = u"ab\0cd";
    ASSERT_EQ(RegSetValueExW(key.Get(), u"z", 0, REG_SZ, reinterpret_cast<const BYTE*>(withZero), sizeof withZero),
              ERROR_SUCCESS);
    EXPECT_EQ(Query(key.Get(), u"z"), u"ab");
    ASSERT_EQ(RegSetValueExW(key.Get(), u"odd", 0, REG_SZ, reinterpret_cast<const BYTE*>(u"xy"), 3), ERROR_SUCCESS);
    EXPECT_EQ(Query(key.Get(), u"odd"), u"x");
    // A non-string type is refused even when the bytes could form a string.
    EXPECT_EQ(RegSetValueExW(key.Get(), u"n", 0, 4 /* REG_DWORD */, reinterpret_cast<const BYTE*>(u"xy"), 4),
              ERROR_NOT_SUPPORTED);
    // Values cannot be set on the predefined root itself.
    EXPECT_EQ(SetString(HKEY_CLASSES_ROOT, u"rootvalue", u"x"), ERROR_ACCESS_DENIED);

    char16_t szName[4];
    DWORD cchName = 4;
    // Three values exist, v, z and odd, in that order of creation; index 0 returns odd, so
    // enumeration does not follow creation order.
    EXPECT_EQ(RegEnumValueW(key.Get(), 0, szName, &cchName, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(std::u16string(szName, cchName), u"odd");
    cchName = 1;
    // A one-character buffer cannot hold even a one-letter name with its terminator.
    EXPECT_EQ(RegEnumValueW(key.Get(), 1, szName, &cchName, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    // Index 3 is past the three values.
    EXPECT_EQ(RegEnumValueW(key.Get(), 3, szName, &cchName, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
    // Sizes has no subkeys, so the first index is already past the end.
    EXPECT_EQ(RegEnumKeyExW(key.Get(), 0, szName, &cchName, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);
}

TEST_F(RegistryStore, DeletionFollowsTheRulesOfEachCall)
{
    CRegKeyHandle key;
    ASSERT_EQ(CreateKey(HKEY_CLASSES_ROOT, u"Tree\\A\\B", key), ERROR_SUCCESS);
    CRegKeyHandle tree;
    ASSERT_EQ(CreateKey(HKEY_CLASSES_ROOT, u"Tree", tree), ERROR_SUCCESS);
    ASSERT_EQ(SetString(tree.Get(), nullptr, u"top"), ERROR_SUCCESS);
    // Tree now holds A\B, C and the default value "top".
    ASSERT_EQ(CreateKey(HKEY_CLASSES_ROOT, u"Tree\\C", key), ERROR_SUCCESS);

    EXPECT_EQ(RegDeleteKeyW(tree.Get(), u"A"), ERROR_ACCESS_DENIED); // it has a subkey
    // A multi-level path is matched without case; deleting it again finds nothing.
    EXPECT_EQ(RegDeleteKeyW(tree.Get(), u"a\\b"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteKeyW(tree.Get(), u"A\\B"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteKeyW(tree.Get(), nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegDeleteTreeW(tree.Get(), u"Missing"), ERROR_FILE_NOT_FOUND);
    // A null subkey empties the key and keeps it.
    EXPECT_EQ(RegDeleteTreeW(tree.Get(), nullptr), ERROR_SUCCESS);
    // A, C and the default value "top" are gone; only the empty Tree remains.
    EXPECT_EQ(DumpRegistry(), (std::vector<std::string>{"Tree"}));
    // A handle to a deleted key says so.
    EXPECT_EQ(RegDeleteTreeW(HKEY_CLASSES_ROOT, u"TREE"), ERROR_SUCCESS);
    EXPECT_EQ(SetString(tree.Get(), nullptr, u"again"), ERROR_KEY_DELETED);
    // 1018 is ERROR_KEY_DELETED, which a read through the stale handle also gets.
    EXPECT_EQ(Query(tree.Get(), nullptr), u"<error 1018>");
    EXPECT_EQ(DumpRegistry(), std::vector<std::string>{});
}

TEST_F(RegistryStore, HandlesAndNamesAreChecked)
{
    CRegKeyHandle key;
    const std::u16string tooLong(256, u'k');
    // An empty segment, a leading or trailing backslash and a 256-character name are invalid; 255
    // characters is still accepted.
    for (const char16_t* pszPath : {u"A\\\\B", u"\\A", u"A\\", tooLong.c_str()}) {
        CRegKeyHandle bad;
        EXPECT_EQ(CreateKey(HKEY_CLASSES_ROOT, pszPath, bad), ERROR_INVALID_PARAMETER) << ToUtf8(pszPath);
    }
    ASSERT_EQ(CreateKey(HKEY_CLASSES_ROOT, std::u16string(255, u'k').c_str(), key), ERROR_SUCCESS);
    const HKEY hForeign = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x80000002u)); // another predefined key
    CRegKeyHandle other;
    EXPECT_EQ(RegOpenKeyExW(hForeign, u"Software", 0, KEY_READ, other.Receive()), ERROR_INVALID_HANDLE);
    HKEY hClosed = nullptr;
    // A null subkey opens a new handle to the root itself; it can be closed once, and after that
    // both closing and using it report ERROR_INVALID_HANDLE.
    ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, nullptr, 0, KEY_READ, &hClosed), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(hClosed), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(hClosed), ERROR_INVALID_HANDLE);
    EXPECT_EQ(SetString(hClosed, nullptr, u"x"), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryStore, AnyTextRoundTripsThroughTheFile)
{
    const std::u16string texts[] = {
        u"it's \"quoted\" and \\back\\slashed",
        u"line one\nline two\r\n\ttabbed",
        u"caf\u00E9 \u20AC \U0001F3A5 \u65E5\u672C",
        u"\x01\x1F\x7F control",
        std::u16string(u"lone \xD800 high and \xDC00 low"),
        u"",
        u"  leading and trailing spaces  ",
        u"# not a comment",
    };
    // Key names take the same texts without backslashes, their separator.
    auto keyName = [&texts](size_t i) {
        // The index prefix keeps every name non-empty and distinct, including the one built from
        // the empty text.
        std::u16string name = ToUtf16(std::to_string(i)) + u" " + texts[i];
        std::replace(name.begin(), name.end(), u'\\', u'/');
        return name;
    };
    CRegKeyHandle key;
    ASSERT_EQ(CreateKey(HKEY_CLASSES_ROOT, u"Texts", key), ERROR_SUCCESS);
    for (size_t i = 0; i < std::size(texts); ++i) {
        CRegKeyHandle subkey;
        ASSERT_EQ(CreateKey(key.Get(), keyName(i).c_str(), subkey), ERROR_SUCCESS) << i;
        // Each text serves as both the value's name and its data.
        ASSERT_EQ(SetString(subkey.Get(), texts[i].c_str(), texts[i]), ERROR_SUCCESS) << i;
    }
    for (size_t i = 0; i < std::size(texts); ++i) {
        CRegKeyHandle subkey;
        const std::u16string name = keyName(i);
        ASSERT_EQ(RegOpenKeyExW(key.Get(), name.c_str(), 0, KEY_READ, subkey.Receive()), ERROR_SUCCESS) << i;
        EXPECT_EQ(Query(subkey.Get(), texts[i].c_str()), texts[i]) << i;
    }
    // One key or value a line, whatever the text holds.
    const std::string contents = m_registry.Contents();
    // A header, the Texts key and the end line make 3 lines, plus a key line and a value line for
    // each text, so newlines inside the texts must be escaped.
    EXPECT_EQ(std::count(contents.begin(), contents.end(), '\n'),
              static_cast<std::ptrdiff_t>(3 + 2 * std::size(texts)));
    // Non-ASCII text is stored as its UTF-8 bytes, not escaped.
    EXPECT_NE(contents.find("\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xA5"), std::string::npos);
}

TEST_F(RegistryStore, TheFileIsReplacedAsAWholeAndNoTemporaryFileStays)
{
    CRegKeyHandle key;
    ASSERT_EQ(CreateKey(HKEY_CLASSES_ROOT, u"First", key), ERROR_SUCCESS);
    struct stat before {};
    ASSERT_EQ(::stat(m_registry.Path().c_str(), &before), 0);
    ASSERT_EQ(SetString(key.Get(), nullptr, u"value"), ERROR_SUCCESS);
    struct stat after {};
    ASSERT_EQ(::stat(m_registry.Path().c_str(), &after), 0);
    EXPECT_NE(before.st_ino, after.st_ino); // renamed over, never rewritten in place
    // The format is a version header, one key record per key with its path parts quoted
    // separately, one value record with its name and data, and an end line.
    EXPECT_EQ(m_registry.Contents(), "vormel-registry 1\nkey \"First\"\nvalue \"\" \"value\"\nend\n");
    // registry.lock is expected to stay; any other entry would be a leftover temporary file.
    for (const auto& entry : std::filesystem::directory_iterator(m_registry.Folder()))
        EXPECT_TRUE(entry.path().filename() == "registry" || entry.path().filename() == "registry.lock")
            << entry.path();
    // Writing what is already there leaves the file alone.
    ASSERT_EQ(SetString(key.Get(), nullptr, u"value"), ERROR_SUCCESS);
    struct stat unchanged {};
    ASSERT_EQ(::stat(m_registry.Path().c_str(), &unchanged), 0);
    EXPECT_EQ(unchanged.st_ino, after.st_ino);
}

struct DamagedFile {
    const char* pszName;
    std::string contents;
};

void PrintTo(const DamagedFile& test, std::ostream* pOut) { *pOut << test.pszName; }

class RegistryDamagedFile : public RegistryStore, public ::testing::WithParamInterface<DamagedFile> {};

TEST_P(RegistryDamagedFile, IsAnErrorForEveryCallAndIsLeftAsItIs)
{
    WriteFileBytes(m_registry.Path(), GetParam().contents);
    CRegKeyHandle key;
    EXPECT_EQ(CreateKey(HKEY_CLASSES_ROOT, u"New", key), ERROR_REGISTRY_CORRUPT);
    EXPECT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, u"A", 0, KEY_READ, key.Receive()), ERROR_REGISTRY_CORRUPT);
    EXPECT_EQ(RegDeleteTreeW(HKEY_CLASSES_ROOT, u"A"), ERROR_REGISTRY_CORRUPT);
    char16_t szName[256];
    DWORD cchName = 256;
    EXPECT_EQ(RegEnumKeyExW(HKEY_CLASSES_ROOT, 0, szName, &cchName, nullptr, nullptr, nullptr, nullptr),
              ERROR_REGISTRY_CORRUPT);
    // ERROR_REGISTRY_CORRUPT is 1015, 0x3F7, and HRESULT_FROM_WIN32 puts the failure and Win32
    // facility bits in front, giving 0x800703F7.
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_REGISTRY_CORRUPT), static_cast<HRESULT>(0x800703F7u));
    EXPECT_EQ(m_registry.Contents(), GetParam().contents);
}

// A well-formed file: key A with default value x and subkey A\B; the damaged cases below cut or
// alter it.
const std::string kWhole = "vormel-registry 1\nkey \"A\"\nvalue \"\" \"x\"\nkey \"A\" \"B\"\nend\n";

// CutInsideARecord keeps 30 bytes: the 18-byte header line and the 8-byte key "A" line, then
// "valu". SubkeyBeforeItsParent and DuplicateKeyInOtherCase show that a parent must come first and
// that names may not collide without case.
INSTANTIATE_TEST_SUITE_P(
    Files, RegistryDamagedFile,
    ::testing::Values(DamagedFile{"Empty", ""}, DamagedFile{"CutBeforeEnd", kWhole.substr(0, kWhole.find("end"))},
                      DamagedFile{"CutInsideARecord", kWhole.substr(0, 30)},
                      DamagedFile{"WrongHeader", "vormel-registry 2\nend\n"},
                      DamagedFile{"RecordAfterEnd", kWhole + "key \"C\"\n"},
                      DamagedFile{"SubkeyBeforeItsParent", "vormel-registry 1\nkey \"A\" \"B\"\nend\n"},
                      DamagedFile{"DuplicateKeyInOtherCase", "vormel-registry 1\nkey \"A\"\nkey \"a\"\nend\n"},
                      DamagedFile{"DuplicateValue",
                                  "vormel-registry 1\nkey \"A\"\nvalue \"v\" \"1\"\nvalue \"V\" \"2\"\nend\n"},
                      DamagedFile{"ValueBeforeAnyKey", "vormel-registry 1\nvalue \"v\" \"1\"\nend\n"},
                      DamagedFile{"UnclosedQuote", "vormel-registry 1\nkey \"A\nend\n"},
                      DamagedFile{"BadEscape", "vormel-registry 1\nkey \"A\\q\"\nend\n"},
                      DamagedFile{"BackslashInAName", "vormel-registry 1\nkey \"A\\\\B\"\nend\n"},
                      DamagedFile{"NotUtf8", "vormel-registry 1\nkey \"\xC3\x28\"\nend\n"},
                      DamagedFile{"ZeroByte", std::string("vormel-registry 1\nkey \"A\0\"\nend\n", 32)},
                      DamagedFile{"UnknownRecord", "vormel-registry 1\nkeys \"A\"\nend\n"}),
    [](const ::testing::TestParamInfo<DamagedFile>& info) { return info.param.pszName; });

TEST(RegistryFileLocation, ComesFromTheEnvironmentWithTheUsersDataFolderAsDefault)
{
    ScopedRegistryFile scoped; // restores VORMEL_REGISTRY
    const std::string xdg = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
    const bool bHadXdg = std::getenv("XDG_DATA_HOME") != nullptr;
    // With VORMEL_REGISTRY as the scoped file leaves it, the path is the scoped file's.
    EXPECT_EQ(RegistryFilePath(), scoped.Path());

    ::unsetenv("VORMEL_REGISTRY");
    ::setenv("XDG_DATA_HOME", scoped.Folder().c_str(), 1);
    // Without VORMEL_REGISTRY, an absolute XDG_DATA_HOME gives <XDG_DATA_HOME>/vormel/registry.
    EXPECT_EQ(RegistryFilePath(), scoped.Folder() + "/vormel/registry");
    CRegKeyHandle key;
    ASSERT_EQ(CreateKey(HKEY_CLASSES_ROOT, u"Default", key), ERROR_SUCCESS); // creates the folder
    EXPECT_TRUE(std::filesystem::exists(scoped.Folder() + "/vormel/registry"));

    ::setenv("XDG_DATA_HOME", "relative/ignored", 1);
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    // A relative XDG_DATA_HOME is ignored and $HOME/.local/share is used instead; with no HOME the
    // path is empty.
    EXPECT_EQ(RegistryFilePath(), home.empty() ? "" : home + "/.local/share/vormel/registry");
    // XDG_DATA_HOME is put back as it was, unset included, so later tests see the original
    // environment.
    if (bHadXdg)
        ::setenv("XDG_DATA_HOME", xdg.c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
}

TEST_F(RegistryStore, TwoProcessesWritingAtOnceBothKeepEveryChange)
{
    constexpr int kKeys = 40;
    // Both children run the same writer at once, each writing kKeys keys under its own name.
    ChildProcess first({REGISTRY_WRITER, "first", std::to_string(kKeys)});
    ChildProcess second({REGISTRY_WRITER, "second", std::to_string(kKeys)});
    ASSERT_TRUE(first.Started() && second.Started());
    EXPECT_EQ(first.Wait(), 0) << first.Output();
    EXPECT_EQ(second.Wait(), 0) << second.Output();
    const std::vector<std::string> dump = DumpRegistry();
    for (const char* pszName : {"first", "second"}) {
        for (int i = 0; i < kKeys; ++i) {
            const std::string path = std::string("Concurrent\\") + pszName + "\\" + std::to_string(i);
            // Every write replaces the whole file, so a write based on a stale read would drop the
            // other process's keys; all 80 must be present with their writer's name as default
            // value.
            EXPECT_NE(std::find(dump.begin(), dump.end(), path + " | @ = " + pszName), dump.end()) << path;
        }
    }
}

} // namespace
