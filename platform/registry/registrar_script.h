#pragma once
// The text registrar's script language, read without touching the registry: a tokenizer, a parser
// into a tree and the substitution of %name% replacements (see README.md for the grammar).
// Replacements are substituted into the tokens after tokenising, so a replacement value is
// never read as script, whatever quotes or braces it holds.

#include "platform/win32/win_error.h"
#include "platform/win32/win_types.h"

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// What a malformed script gives (before anything is written).
inline constexpr HRESULT REGISTRAR_E_MALFORMED_SCRIPT = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);

// A name or value as written: literal pieces and %name% references in order.
struct ScriptWord {
    struct Piece {
        bool bReplacement = false; // strText is then the replacement's name
        std::u16string strText;
        bool operator==(const Piece&) const = default;
    };
    std::vector<Piece> pieces;
    bool operator==(const ScriptWord&) const = default;
};

enum class ScriptTokenKind { Word, Quoted, OpenBrace, CloseBrace, Equals };

struct ScriptToken {
    ScriptTokenKind nKind = ScriptTokenKind::Word;
    ScriptWord word; // Word and Quoted only
};

// Bare words are runs of anything but white space and "'"; the words "{", "}" and "=" are the
// punctuation. Quoted text is '...' with '' for a quote. In both, %name% is a reference and %%
// a percent sign. false for an unclosed quote or reference, a quote inside a bare word, a quoted
// text not followed by white space or the end, or a zero unit.
bool TokenizeRegistrarScript(std::u16string_view script, std::vector<ScriptToken>& tokens);

enum class ScriptKeyFlag { None, NoRemove, ForceRemove };

// One key or named value of a script, with its replacements still as references (Word = ScriptWord)
// or substituted (Word = std::u16string).
template <typename Word>
struct ScriptNodeOf {
    bool bValue = false; // `val name = s 'data'`; otherwise a key
    ScriptKeyFlag nFlag = ScriptKeyFlag::None;
    Word name;
    std::optional<Word> data;           // a key's default value or a named value's data
    std::vector<ScriptNodeOf> children; // a key's named values and subkeys in script order
};
using ScriptNode = ScriptNodeOf<ScriptWord>;
using ResolvedScriptNode = ScriptNodeOf<std::u16string>;

// The keys of every HKCR block, in order. S_OK or REGISTRAR_E_MALFORMED_SCRIPT.
HRESULT ParseRegistrarScript(std::u16string_view script, std::vector<ScriptNode>& keys);

// Replacement values by name folded as registry names are (FoldNameCase).
using ScriptReplacements = std::map<std::u16string, std::u16string>;

// Substitutes every reference: E_FAIL for a name without a replacement,
// REGISTRAR_E_MALFORMED_SCRIPT for a key name that is not a valid key name afterwards.
HRESULT ResolveRegistrarScript(const std::vector<ScriptNode>& keys, const ScriptReplacements& replacements,
                               std::vector<ResolvedScriptNode>& resolved);
