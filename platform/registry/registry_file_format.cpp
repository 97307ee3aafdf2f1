/*
 * Turns a RegistryKey tree into line records and back again. FormatKey walks the tree depth first
 * and writes each key as its full path of original-case names, then its values, then its subkeys,
 * so every parent comes before its children; the root has no record. ParseRegistryText depends on
 * that order: it builds a fresh tree, resolves each path through keys already read, and moves the
 * tree into root only when every record checks out.
 */
#include "platform/registry/registry_file_format.h"

#include "platform/registry/record_text.h"

#include <span>
#include <vector>

namespace {

void FormatKey(const RegistryKey& key, std::vector<const std::u16string*>& path, std::string& out)
{
    // The root is the empty path and gets no key record, so a value stored on the root is not
    // written.
    if (!path.empty()) {
        out += "key";
        for (const std::u16string* pName : path) {
            out += ' ';
            out += QuoteField(*pName);
        }
        out += '\n';
        // Both maps are ordered by folded name, so the same tree always gives the same text.
        for (const auto& [folded, value] : key.values) {
            out += "value ";
            out += QuoteField(value.strName);
            out += ' ';
            out += QuoteField(value.strData);
            out += '\n';
        }
    }
    for (const auto& [folded, pSubkey] : key.subkeys) {
        // path holds pointers to the names, which stay valid while the recursion below runs.
        path.push_back(&pSubkey->strName);
        FormatKey(*pSubkey, path, out);
        path.pop_back();
    }
}

} // namespace

std::string FormatRegistryText(const RegistryKey& root)
{
    std::string out = "vormel-registry 1\n";
    std::vector<const std::u16string*> path;
    FormatKey(root, path, out);
    out += "end\n";
    return out;
}

bool ParseRegistryText(std::string_view text, RegistryKey& root)
{
    std::vector<TextRecord> records;
    // At least the header and the end record must be present.
    if (!ParseFormatRecords(text, u"vormel-registry", records) || records.size() < 2)
        return false;
    const std::vector<std::u16string>& last = records.back().fields;
    if (last.size() != 1 || last[0] != u"end")
        return false;

    RegistryKey parsed;
    RegistryKey* pCurrent = nullptr;
    // Only the records between the header and the end record are read.
    for (size_t i = 1; i + 1 < records.size(); ++i) {
        const std::vector<std::u16string>& fields = records[i].fields;
        if (fields[0] == u"key" && fields.size() >= 2) {
            // A parent is written before its subkeys.
            RegistryKey* pParent = parsed.FindDescendant(std::span(fields).subspan(1, fields.size() - 2));
            const std::u16string& name = fields.back();
            // A record whose parent has not appeared yet, or that repeats an existing key in any
            // case, makes the whole file invalid.
            if (pParent == nullptr || !IsValidKeyName(name) || pParent->FindSubkey(name) != nullptr)
                return false;
            pCurrent = &pParent->CreateSubkey(name);
        } else if (fields[0] == u"value" && fields.size() == 3) {
            // Values attach to the most recent key; a value before any key, or a second value with
            // the same folded name, is rejected.
            if (pCurrent == nullptr || pCurrent->FindValue(fields[1]) != nullptr)
                return false;
            pCurrent->SetValue(fields[1], fields[2]);
        } else {
            return false;
        }
    }
    root = std::move(parsed);
    return true;
}
