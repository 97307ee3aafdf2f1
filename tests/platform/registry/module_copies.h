#pragma once
// Copies of a test library under names of the test's choosing in a temporary folder, loaded with
// dlopen; the folder and every copy are removed afterwards.

#include "platform/registry/module_table.h"

#include <dlfcn.h>
#include <filesystem>
#include <string>
#include <vector>

class ModuleCopies {
public:
    ModuleCopies()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "vormel-modules-XXXXXX").string();
        if (::mkdtemp(pattern.data()) != nullptr)
            m_folder = std::filesystem::canonical(pattern);
    }
    ~ModuleCopies()
    {
        for (void* pHandle : m_handles)
            ::dlclose(pHandle);
        std::error_code error;
        std::filesystem::remove_all(m_folder, error);
    }
    ModuleCopies(const ModuleCopies&) = delete;
    ModuleCopies& operator=(const ModuleCopies&) = delete;

    const std::filesystem::path& Folder() const { return m_folder; }

    // Copies source to Folder()/relative (creating folders), returns the copy's path.
    std::filesystem::path Copy(const std::string& source, const std::string& relative) const
    {
        const std::filesystem::path target = m_folder / relative;
        std::filesystem::create_directories(target.parent_path());
        std::filesystem::copy_file(source, target, std::filesystem::copy_options::overwrite_existing);
        return target;
    }

    // dlopen of the path, closed with the copies; null on failure.
    void* Load(const std::filesystem::path& path)
    {
        void* pHandle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (pHandle != nullptr)
            m_handles.push_back(pHandle);
        return pHandle;
    }

    // The module handle a loaded test module finds from its own code address.
    static HMODULE SelfOf(void* pHandle)
    {
        const auto self = reinterpret_cast<HMODULE (*)()>(::dlsym(pHandle, "RegistryTestModuleSelf"));
        return self == nullptr ? nullptr : self();
    }

private:
    std::filesystem::path m_folder;
    std::vector<void*> m_handles;
};
