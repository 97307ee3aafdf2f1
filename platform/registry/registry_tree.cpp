/*
 * Implements the name rules and lookups of the in-memory tree. Every map is keyed by FoldNameCase
 * of the name, so lookup, creation, deletion and value setting ignore case. The spelling given
 * when a key or value was first created is kept in strName.
 */
#include "platform/registry/registry_tree.h"

std::u16string FoldNameCase(std::u16string_view name)
{
    std::u16string folded(name);
    for (char16_t& ch : folded) {
        // The range 0xE0 to 0xFE, without 0xF7, is shifted down by 0x20, so u"é" (0xE9) folds to
        // u"É" (0xC9); 0xFF is left alone because its upper case lies outside Latin-1.
        if ((ch >= u'a' && ch <= u'z') || (ch >= 0xE0 && ch <= 0xFE && ch != 0xF7))
            ch = static_cast<char16_t>(ch - 0x20);
    }
    return folded;
}

bool IsValidKeyName(std::u16string_view name)
{
    // The length is counted in UTF-16 units, not characters.
    return !name.empty() && name.size() <= 255 && name.find(u'\\') == std::u16string_view::npos;
}

RegistryKey* RegistryKey::FindSubkey(std::u16string_view name) const
{
    const auto it = subkeys.find(FoldNameCase(name));
    return it == subkeys.end() ? nullptr : it->second.get();
}

RegistryKey* RegistryKey::FindDescendant(std::span<const std::u16string> names)
{
    RegistryKey* pKey = this;
    // The walk stops at the first missing name, and null is returned.
    for (size_t i = 0; i < names.size() && pKey != nullptr; ++i)
        pKey = pKey->FindSubkey(names[i]);
    return pKey;
}

RegistryKey& RegistryKey::CreateSubkey(std::u16string_view name, bool* pbCreated)
{
    // operator[] inserts an empty pointer for a new name, so that pointer being null is what tells
    // a new key from an existing one, which keeps its original name.
    std::unique_ptr<RegistryKey>& pKey = subkeys[FoldNameCase(name)];
    if (pbCreated != nullptr)
        *pbCreated = pKey == nullptr;
    if (pKey == nullptr) {
        pKey = std::make_unique<RegistryKey>();
        pKey->strName = name;
    }
    return *pKey;
}

// The unique_ptr owns the whole subtree, so erasing it deletes every key below it too.
bool RegistryKey::DeleteSubkey(std::u16string_view name) { return subkeys.erase(FoldNameCase(name)) != 0; }

const RegistryValue* RegistryKey::FindValue(std::u16string_view name) const
{
    const auto it = values.find(FoldNameCase(name));
    return it == values.end() ? nullptr : &it->second;
}

void RegistryKey::SetValue(std::u16string_view name, std::u16string_view data)
{
    RegistryValue& value = values[FoldNameCase(name)];
    if (value.strName.empty())
        value.strName = name; // an existing value keeps the case of its name
    value.strData = data;
}
