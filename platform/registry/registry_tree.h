#pragma once
// The registry in memory: keys with string values. Key and value names are compared without case
// (ASCII and Latin-1 letters) and kept in the case in which they were created.

#include <map>
#include <memory>
#include <span>
#include <string>
#include <string_view>

// The form in which names are compared: letters of ASCII and Latin-1 in upper case.
std::u16string FoldNameCase(std::u16string_view name);

// A key name is 1 to 255 units and holds no backslash (the separator of key paths).
bool IsValidKeyName(std::u16string_view name);

struct RegistryValue {
    std::u16string strName; // "" is the key's default value
    std::u16string strData;
};

struct RegistryKey {
    std::u16string strName;
    std::map<std::u16string, RegistryValue> values;                 // by folded name
    std::map<std::u16string, std::unique_ptr<RegistryKey>> subkeys; // by folded name

    RegistryKey* FindSubkey(std::u16string_view name) const;
    // The key reached through the subkeys named in turn (this key for none); null when one is missing.
    RegistryKey* FindDescendant(std::span<const std::u16string> names);
    // The existing subkey of that name, or a new one with the name as given.
    RegistryKey& CreateSubkey(std::u16string_view name, bool* pbCreated = nullptr);
    bool DeleteSubkey(std::u16string_view name);

    const RegistryValue* FindValue(std::u16string_view name) const;
    void SetValue(std::u16string_view name, std::u16string_view data);
};
