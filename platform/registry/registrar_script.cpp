/*
 * Turns registration script text into a tree of keys and values in three passes. The tokenizer
 * splits the text into bare words, quoted texts and punctuation, breaking each word into literal
 * pieces and %name% references. CScriptParser then moves a single cursor over the token list and
 * builds ScriptNode trees. ResolveNodes finally substitutes every reference from the replacement
 * map to give ResolvedScriptNode trees. Tokenizing and parsing assign their output only on
 * success.
 */
#include "platform/registry/registrar_script.h"

#include "platform/registry/registry_tree.h"
#include "platform/win32/text_conversion.h"

namespace {

// Nesting beyond this is refused rather than recursed into.
constexpr size_t kMaxDepth = 64;

// Appends text to word, splitting out %name% references.
bool AppendPieces(std::u16string_view text, ScriptWord& word)
{
    // Adjacent literal text is merged into one piece, so a word without references is always a
    // single piece, which IsLiteral needs to recognise keywords. Example: a%X%b%%c gives the
    // literal a, the reference X and the literal b%c.
    auto appendLiteral = [&word](std::u16string_view literal) {
        if (literal.empty())
            return;
        if (word.pieces.empty() || word.pieces.back().bReplacement)
            word.pieces.push_back({false, {}});
        word.pieces.back().strText += literal;
    };
    while (!text.empty()) {
        // When no percent is left, npos makes substr take the whole rest, so the trailing text is
        // appended before returning.
        const size_t nPercent = text.find(u'%');
        appendLiteral(text.substr(0, nPercent));
        if (nPercent == std::u16string_view::npos)
            return true;
        const size_t nClose = text.find(u'%', nPercent + 1);
        if (nClose == std::u16string_view::npos)
            return false;
        // Two adjacent percent signs enclose no name and stand for one literal percent sign.
        if (nClose == nPercent + 1)
            appendLiteral(u"%");
        else
            word.pieces.push_back({true, std::u16string(text.substr(nPercent + 1, nClose - nPercent - 1))});
        text.remove_prefix(nClose + 1);
    }
    return true;
}

bool IsLiteral(const ScriptToken& token, std::u16string_view keyword)
{
    // Only bare words count as keywords: a quoted 'HKCR' or 'val' is ordinary text and can name a
    // key.
    return token.nKind == ScriptTokenKind::Word && token.word.pieces.size() == 1 &&
           !token.word.pieces[0].bReplacement && FoldNameCase(token.word.pieces[0].strText) == FoldNameCase(keyword);
}

bool IsText(const ScriptToken& token)
{
    return token.nKind == ScriptTokenKind::Word || token.nKind == ScriptTokenKind::Quoted;
}

class CScriptParser {
public:
    explicit CScriptParser(const std::vector<ScriptToken>& tokens) : m_tokens(tokens) {}

    bool ParseScript(std::vector<ScriptNode>& keys)
    {
        while (m_nPos < m_tokens.size()) {
            // Each top-level block must start with HKCR or HKEY_CLASSES_ROOT followed by a brace;
            // an empty token list yields no keys and succeeds.
            if (!(IsLiteral(m_tokens[m_nPos], u"HKCR") || IsLiteral(m_tokens[m_nPos], u"HKEY_CLASSES_ROOT")))
                return false;
            ++m_nPos;
            // Values are refused directly under the root, and this body counts as depth 1.
            if (!Take(ScriptTokenKind::OpenBrace) || !ParseBody(keys, false, 1))
                return false;
        }
        return true;
    }

private:
    const ScriptToken* Peek() const { return m_nPos < m_tokens.size() ? &m_tokens[m_nPos] : nullptr; }

    bool Take(ScriptTokenKind nKind)
    {
        if (Peek() == nullptr || Peek()->nKind != nKind)
            return false;
        ++m_nPos;
        return true;
    }

    bool TakeText(ScriptWord& word)
    {
        if (Peek() == nullptr || !IsText(*Peek()))
            return false;
        word = m_tokens[m_nPos++].word;
        return true;
    }

    // "= s <text>": the only value type is the string.
    bool TakeStringData(ScriptWord& data)
    {
        // The type word must be a bare s in any case; the data after it may be bare or quoted.
        if (!Take(ScriptTokenKind::Equals) || Peek() == nullptr || !IsLiteral(*Peek(), u"s"))
            return false;
        ++m_nPos;
        return TakeText(data);
    }

    // Entries up to and including the closing brace.
    bool ParseBody(std::vector<ScriptNode>& nodes, bool bValuesAllowed, size_t nDepth)
    {
        // Depth grows by one per nested brace, so recursion stops at kMaxDepth levels and the
        // whole script fails.
        if (nDepth > kMaxDepth)
            return false;
        while (true) {
            const ScriptToken* pToken = Peek();
            // Running out of tokens before the closing brace means an unclosed block.
            if (pToken == nullptr)
                return false;
            if (pToken->nKind == ScriptTokenKind::CloseBrace) {
                ++m_nPos;
                return true;
            }
            ScriptNode node;
            if (IsLiteral(*pToken, u"val")) {
                ++m_nPos;
                node.bValue = true;
                node.data.emplace();
                // A val entry needs a name followed by = s and text, and is refused where
                // bValuesAllowed is false.
                if (!bValuesAllowed || !TakeText(node.name) || !TakeStringData(*node.data))
                    return false;
            } else if (!ParseKey(node, nDepth)) {
                return false;
            }
            nodes.push_back(std::move(node));
        }
    }

    bool ParseKey(ScriptNode& node, size_t nDepth)
    {
        // Peek cannot be null here because ParseBody has just checked the current token. At most
        // one flag precedes the name, so a bare NoRemove or ForceRemove is never itself taken as a
        // key name.
        if (IsLiteral(*Peek(), u"NoRemove")) {
            node.nFlag = ScriptKeyFlag::NoRemove;
            ++m_nPos;
        } else if (IsLiteral(*Peek(), u"ForceRemove")) {
            node.nFlag = ScriptKeyFlag::ForceRemove;
            ++m_nPos;
        }
        if (!TakeText(node.name))
            return false;
        // The default value and the subkey body are both optional: a key may be just a name.
        if (Peek() != nullptr && Peek()->nKind == ScriptTokenKind::Equals) {
            node.data.emplace();
            if (!TakeStringData(*node.data))
                return false;
        }
        if (Peek() != nullptr && Peek()->nKind == ScriptTokenKind::OpenBrace) {
            ++m_nPos;
            return ParseBody(node.children, true, nDepth + 1);
        }
        return true;
    }

    const std::vector<ScriptToken>& m_tokens;
    size_t m_nPos = 0;
};

HRESULT Substitute(const ScriptWord& word, const ScriptReplacements& replacements, std::u16string& text)
{
    // Literal pieces are copied as they are and references are replaced by their values, which are
    // not scanned again, so a value containing percent signs or quotes stays plain text.
    text.clear();
    for (const ScriptWord::Piece& piece : word.pieces) {
        if (!piece.bReplacement) {
            text += piece.strText;
            continue;
        }
        const auto it = replacements.find(FoldNameCase(piece.strText));
        // A reference without a replacement fails the whole resolution with E_FAIL.
        if (it == replacements.end())
            return E_FAIL;
        text += it->second;
    }
    return S_OK;
}

HRESULT ResolveNodes(const std::vector<ScriptNode>& nodes, const ScriptReplacements& replacements,
                     std::vector<ResolvedScriptNode>& resolved)
{
    resolved.clear();
    for (const ScriptNode& node : nodes) {
        // The output node is added before its parts are resolved, so after a failure resolved may
        // hold a partial tree.
        ResolvedScriptNode& out = resolved.emplace_back();
        out.bValue = node.bValue;
        out.nFlag = node.nFlag;
        HRESULT hr = Substitute(node.name, replacements, out.name);
        if (SUCCEEDED(hr) && node.data.has_value())
            hr = Substitute(*node.data, replacements, out.data.emplace());
        if (SUCCEEDED(hr))
            hr = ResolveNodes(node.children, replacements, out.children);
        if (FAILED(hr))
            return hr;
        // Key names are checked only after substitution, since a replacement can make them empty
        // or otherwise invalid. Value names are not checked, and an empty one stands for the
        // default value.
        if (!out.bValue && !IsValidKeyName(out.name))
            return REGISTRAR_E_MALFORMED_SCRIPT;
    }
    return S_OK;
}

} // namespace

bool TokenizeRegistrarScript(std::u16string_view script, std::vector<ScriptToken>& tokens)
{
    std::vector<ScriptToken> parsed;
    size_t nPos = 0;
    while (true) {
        while (nPos < script.size() && IsAsciiSpace(script[nPos]))
            ++nPos;
        if (nPos == script.size())
            break;
        ScriptToken token;
        // Inside quotes a doubled quote stands for one quote, so 'it''s' yields it's; reaching the
        // end before the closing quote fails the script.
        if (script[nPos] == u'\'') {
            std::u16string text;
            size_t i = nPos + 1;
            while (true) {
                if (i == script.size())
                    return false;
                if (script[i] == u'\'') {
                    if (i + 1 < script.size() && script[i + 1] == u'\'') {
                        text.push_back(u'\'');
                        i += 2;
                        continue;
                    }
                    break;
                }
                text.push_back(script[i++]);
            }
            nPos = i + 1;
            // The closing quote must be followed by white space or the end, so 'a'b is refused
            // rather than read as two tokens.
            if (nPos < script.size() && !IsAsciiSpace(script[nPos]))
                return false;
            token.nKind = ScriptTokenKind::Quoted;
            // Zero units are refused in quoted text just as in bare words, and a bad %name% inside
            // quotes fails the same way.
            if (text.find(u'\0') != std::u16string::npos || !AppendPieces(text, token.word))
                return false;
        } else {
            const size_t nStart = nPos;
            while (nPos < script.size() && !IsAsciiSpace(script[nPos])) {
                // A quote inside a bare word, as in ab'c, fails the whole script.
                if (script[nPos] == u'\'' || script[nPos] == u'\0')
                    return false;
                ++nPos;
            }
            const std::u16string_view text = script.substr(nStart, nPos - nStart);
            // Punctuation is recognised only as a whole bare word, so {x is an ordinary word and a
            // quoted '{' is text.
            if (text == u"{")
                token.nKind = ScriptTokenKind::OpenBrace;
            else if (text == u"}")
                token.nKind = ScriptTokenKind::CloseBrace;
            else if (text == u"=")
                token.nKind = ScriptTokenKind::Equals;
            else if (!AppendPieces(text, token.word))
                return false;
        }
        parsed.push_back(std::move(token));
    }
    // tokens is replaced only when the whole script has tokenised; on failure it keeps what the
    // caller passed.
    tokens = std::move(parsed);
    return true;
}

HRESULT ParseRegistrarScript(std::u16string_view script, std::vector<ScriptNode>& keys)
{
    std::vector<ScriptToken> tokens;
    if (!TokenizeRegistrarScript(script, tokens))
        return REGISTRAR_E_MALFORMED_SCRIPT;
    std::vector<ScriptNode> parsed;
    if (!CScriptParser(tokens).ParseScript(parsed))
        return REGISTRAR_E_MALFORMED_SCRIPT;
    keys = std::move(parsed);
    return S_OK;
}

HRESULT ResolveRegistrarScript(const std::vector<ScriptNode>& keys, const ScriptReplacements& replacements,
                               std::vector<ResolvedScriptNode>& resolved)
{
    return ResolveNodes(keys, replacements, resolved);
}
