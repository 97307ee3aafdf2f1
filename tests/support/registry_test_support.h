#pragma once
// Registry tests: a private registry file for the test, and the whole store as text.

#include <string>
#include <vector>

// Points VORMEL_REGISTRY at a file in a fresh temporary folder for its lifetime.
class ScopedRegistryFile {
public:
    ScopedRegistryFile();
    ~ScopedRegistryFile();
    ScopedRegistryFile(const ScopedRegistryFile&) = delete;
    ScopedRegistryFile& operator=(const ScopedRegistryFile&) = delete;

    const std::string& Folder() const { return m_folder; }
    const std::string& Path() const { return m_path; }
    std::string Contents() const; // the file's bytes; "" when it does not exist

private:
    std::string m_folder;
    std::string m_path;
    std::string m_previous;
    bool m_bHadPrevious = false;
};

// Every key of the store under HKEY_CLASSES_ROOT (UTF-8), one line each in enumeration order:
// "path" for a key and "path | name = data" for each value ("@" for the default value). An
// error reading the store gives one line "error <code>".
std::vector<std::string> DumpRegistry();

std::string ToUtf8(const std::u16string& text);
std::u16string ToUtf16(const std::string& text);

std::string ReadFileBytes(const std::string& path);
void WriteFileBytes(const std::string& path, const std::string& bytes);
