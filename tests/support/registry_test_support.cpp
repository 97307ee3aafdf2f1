/*
 * Helpers for registry tests. ScopedRegistryFile makes a fresh temporary folder and points
 * VORMEL_REGISTRY at a file named registry inside it; on destruction it restores or unsets the
 * variable and removes the folder. DumpRegistry walks HKEY_CLASSES_ROOT depth first through
 * DumpKey, which writes each key's path, then its values, then recurses into its subkeys.
 */
#include "tests/support/registry_test_support.h"

#include "platform/registry/registry_api.h"
#include "platform/registry/utf8_text.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

ScopedRegistryFile::ScopedRegistryFile()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "vormel-registry-XXXXXX").string();
    // mkdtemp rewrites the XXXXXX in pattern's own buffer, so pattern then names the created
    // folder.
    if (::mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    m_folder = pattern;
    m_path = m_folder + "/registry";
    // The earlier value is saved so the destructor can put it back.
    if (const char* pszPrevious = std::getenv("VORMEL_REGISTRY")) {
        m_bHadPrevious = true;
        m_previous = pszPrevious;
    }
    ::setenv("VORMEL_REGISTRY", m_path.c_str(), 1);
}

ScopedRegistryFile::~ScopedRegistryFile()
{
    if (m_bHadPrevious)
        ::setenv("VORMEL_REGISTRY", m_previous.c_str(), 1);
    else
        ::unsetenv("VORMEL_REGISTRY");
    std::error_code error;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(m_folder, error);
}

std::string ScopedRegistryFile::Contents() const { return ReadFileBytes(m_path); }

std::string ToUtf8(const std::u16string& text)
{
    std::string bytes;
    // A failed conversion gives a visible marker rather than an empty string, so bad data stands
    // out in a dump.
    return Utf16ToUtf8(text, bytes) ? bytes : "<not UTF-16>";
}

std::u16string ToUtf16(const std::string& text)
{
    std::u16string wide;
    return Utf8ToUtf16(text, wide) ? wide : u"<not UTF-8>";
}

namespace {

LONG DumpKey(HKEY hKey, const std::string& path, std::vector<std::string>& lines)
{
    if (!path.empty())
        lines.push_back(path);
    for (DWORD i = 0;; ++i) {
        char16_t szName[256];
        DWORD cchName = 256;
        DWORD cbData = 0;
        // With no data buffer, this first call only reports the data size in bytes through cbData.
        LONG lResult = RegEnumValueW(hKey, i, szName, &cchName, nullptr, nullptr, nullptr, &cbData);
        if (lResult == ERROR_NO_MORE_ITEMS)
            break;
        if (lResult != ERROR_SUCCESS)
            return lResult;
        std::u16string data(cbData / 2, u'\0');
        // The first call overwrote cchName with the name's length, so it is reset to the buffer
        // size.
        cchName = 256;
        lResult = RegEnumValueW(hKey, i, szName, &cchName, nullptr, nullptr, reinterpret_cast<BYTE*>(data.data()),
                                &cbData);
        if (lResult != ERROR_SUCCESS)
            return lResult;
        // The stored text is taken to end in a NUL, which is dropped: cbData 8 gives four UTF-16
        // units and three characters.
        data.resize(cbData / 2 - 1);
        const std::u16string name(szName, cchName);
        // The default value has an empty name and is written as "@".
        lines.push_back(path + " | " + (name.empty() ? "@" : ToUtf8(name)) + " = " + ToUtf8(data));
    }
    for (DWORD i = 0;; ++i) {
        char16_t szName[256];
        DWORD cchName = 256;
        LONG lResult = RegEnumKeyExW(hKey, i, szName, &cchName, nullptr, nullptr, nullptr, nullptr);
        if (lResult == ERROR_NO_MORE_ITEMS)
            return ERROR_SUCCESS;
        if (lResult != ERROR_SUCCESS)
            return lResult;
        CRegKeyHandle subkey;
        if ((lResult = RegOpenKeyExW(hKey, szName, 0, KEY_READ, subkey.Receive())) != ERROR_SUCCESS)
            return lResult;
        const std::string name = ToUtf8(std::u16string(szName, cchName));
        // Child paths are joined with a backslash; the root's path is empty, so the root gets no
        // line and top-level keys have no leading separator. The first error stops the walk and
        // travels back up.
        if ((lResult = DumpKey(subkey.Get(), path.empty() ? name : path + "\\" + name, lines)) != ERROR_SUCCESS)
            return lResult;
    }
}

} // namespace

std::vector<std::string> DumpRegistry()
{
    std::vector<std::string> lines;
    const LONG lResult = DumpKey(HKEY_CLASSES_ROOT, "", lines);
    if (lResult != ERROR_SUCCESS)
        return {"error " + std::to_string(lResult)};
    return lines;
}

std::string ReadFileBytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    // When the file cannot be opened, nothing is copied and the result is "".
    bytes << file.rdbuf();
    return bytes.str();
}

void WriteFileBytes(const std::string& path, const std::string& bytes)
{
    // trunc replaces any earlier contents.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}
