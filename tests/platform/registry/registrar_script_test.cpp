/*
 * These tests check the registrar script in three stages: tokenising UTF-16 text, parsing the
 * tokens into a tree of keys, values and flags, and resolving %NAME% replacements into plain text.
 * The Describe helpers render each stage's output as a short string, so every case is one input
 * and one expected string in a table. A table entry with a null expectation lists input that must
 * be refused. A refused parse gives REGISTRAR_E_MALFORMED_SCRIPT, and an unknown replacement at
 * resolve time gives E_FAIL.
 */
#include "platform/registry/registrar_script.h"
#include "platform/registry/registry_tree.h"
#include "tests/support/registry_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Replacement pieces render as <NAME> and literal text doubles each '%', so a literal percent
// cannot be mistaken for a replacement; the tokenizer reads '%%' as one literal '%', which renders
// back as "%%".
std::string Describe(const ScriptWord& word)
{
    std::string text;
    for (const ScriptWord::Piece& piece : word.pieces) {
        std::string part = ToUtf8(piece.strText);
        if (piece.bReplacement) {
            text += "<" + part + ">";
            continue;
        }
        for (const char ch : part)
            text += ch == '%' ? std::string("%%") : std::string(1, ch);
    }
    return text;
}

// Tokens are joined by single spaces: words as W(...), quoted texts as Q(...), and braces and '='
// as themselves.
std::string Describe(const std::vector<ScriptToken>& tokens)
{
    std::string text;
    for (const ScriptToken& token : tokens) {
        if (!text.empty())
            text += ' ';
        switch (token.nKind) {
        case ScriptTokenKind::Word:
            text += "W(" + Describe(token.word) + ")";
            break;
        case ScriptTokenKind::Quoted:
            text += "Q(" + Describe(token.word) + ")";
            break;
        case ScriptTokenKind::OpenBrace:
            text += "{";
            break;
        case ScriptTokenKind::CloseBrace:
            text += "}";
            break;
        case ScriptTokenKind::Equals:
            text += "=";
            break;
        }
    }
    return text;
}

// The render function turns a name or data into text, so the same layout serves parsed nodes
// (ScriptWord) and resolved nodes (u16string). A value gets "val " and its flag is never shown; a
// key shows NoRemove or ForceRemove; data goes in brackets and children in braces, recursing for
// each level.
template <typename Node, typename Render>
std::string DescribeNodes(const std::vector<Node>& nodes, Render render)
{
    std::string text;
    for (const Node& node : nodes) {
        if (!text.empty())
            text += ' ';
        if (node.bValue)
            text += "val ";
        else if (node.nFlag == ScriptKeyFlag::NoRemove)
            text += "NoRemove ";
        else if (node.nFlag == ScriptKeyFlag::ForceRemove)
            text += "ForceRemove ";
        text += render(node.name);
        if (node.data)
            text += " = [" + render(*node.data) + "]";
        if (!node.children.empty())
            text += " {" + DescribeNodes(node.children, render) + "}";
    }
    return text;
}

struct TokenCase {
    std::u16string script;
    const char* pszTokens; // null: the script does not tokenise
};

TEST(RegistrarScript, TokensAreBareWordsQuotedTextsBracesAndEquals)
{
    // Inside quotes '' is one quote and %% one literal percent, and %NAME% becomes a replacement
    // piece both in quoted text and inside bare words.
    const TokenCase cases[] = {
        {u"HKCR\r\n{\r\n\tNoRemove AppID\r\n}", "W(HKCR) { W(NoRemove) W(AppID) }"},
        {u"'%APPID%' = s 'VormelMP4IPControl'", "Q(<APPID>) = W(s) Q(VormelMP4IPControl)"},
        {u"{6F1A3C55-9E2B-4D70-8B14-2C5E7A9D0F31} = s 'x'", "W({6F1A3C55-9E2B-4D70-8B14-2C5E7A9D0F31}) = W(s) Q(x)"},
        {u"'it''s' '' ''''", "Q(it's) Q() Q(')"},
        {u"'a b { } = %%' 100%%", "Q(a b { } = %%) W(100%%)"},
        {u"%MODULETYPE%=s", "W(<MODULETYPE>=s)"}, // '=' is a token only on its own
        {u"'%Module%, 1' pre%X%post", "Q(<Module>, 1) W(pre<X>post)"},
        {u"{}", "W({})"},
        {u"", ""},
        {u"'unclosed", nullptr},
        {u"'a'b", nullptr},  // quoted text runs into a word
        {u"ab'c'", nullptr}, // a quote inside a word
        {u"'%unclosed'", nullptr},
        {u"%x", nullptr},
        {std::u16string(u"a\0b", 3), nullptr},
    };
    // A script that fails to tokenise must be refused outright; only on success are the tokens
    // compared.
    for (const TokenCase& test : cases) {
        std::vector<ScriptToken> tokens;
        const bool bOk = TokenizeRegistrarScript(test.script, tokens);
        ASSERT_EQ(bOk, test.pszTokens != nullptr) << ToUtf8(test.script);
        if (bOk) {
            EXPECT_EQ(Describe(tokens), test.pszTokens) << ToUtf8(test.script);
        }
    }
}

struct ParseCase {
    std::u16string script;
    const char* pszTree; // null: malformed
};

TEST(RegistrarScript, ParsesKeysFlagsDefaultsAndNamedValuesInOrder)
{
    // The lower-case cases show that hkcr, noremove, forceremove, val and the type letter are
    // matched without case; only the HKCR root is accepted.
    const ParseCase cases[] = {
        {u"HKCR { A }", "A"},
        {u"HKEY_CLASSES_ROOT { 'A' = s 'x' }", "A = [x]"},
        {u"hkcr { noremove A { forceremove B = S 'b' { VAL n = s 'v' } } }",
         "NoRemove A {ForceRemove B = [b] {val n = [v]}}"},
        {u"HKCR { A { val x = s '1' B val y = s '2' C = s 'c' } }", "A {val x = [1] B val y = [2] C = [c]}"},
        {u"HKCR { A } HKCR { B }", "A B"},
        {u"HKCR { 'NoRemove' 'val' = s 'v' }", "NoRemove val = [v]"}, // quoted words are names
        {u"HKCR { %NAME% = s '%VALUE%' { val %N% = s %V% } }", "<NAME> = [<VALUE>] {val <N> = [<V>]}"},
        {u"HKCR { }", ""},
        {u"", ""},
        {u"HKLM { A }", nullptr},
        {u"HKCR A", nullptr},
        {u"HKCR { A ", nullptr},
        {u"HKCR { A } }", nullptr},
        {u"HKCR { val x = s 'v' }", nullptr}, // no values on the root
        {u"HKCR { A = 'x' }", nullptr},       // the type is missing
        {u"HKCR { A = d '1' }", nullptr},     // only strings
        {u"HKCR { A = s }", nullptr},
        {u"HKCR { A = s { } }", nullptr},
        {u"HKCR { A { val = s 'x' } }", nullptr},
        {u"HKCR { NoRemove { } }", nullptr},
        {u"HKCR { ForceRemove }", nullptr},
    };
    for (const ParseCase& test : cases) {
        std::vector<ScriptNode> keys;
        const HRESULT hr = ParseRegistrarScript(test.script, keys);
        if (test.pszTree == nullptr) {
            EXPECT_EQ(hr, REGISTRAR_E_MALFORMED_SCRIPT) << ToUtf8(test.script);
            continue;
        }
        ASSERT_EQ(hr, S_OK) << ToUtf8(test.script);
        EXPECT_EQ(DescribeNodes(keys, [](const ScriptWord& word) { return Describe(word); }), test.pszTree)
            << ToUtf8(test.script);
    }
}

TEST(RegistrarScript, DeepNestingIsRefusedInsteadOfRecursedInto)
{
    std::u16string script = u"HKCR {";
    // Sixty-four K keys plus HKCR's own brace make 65 open braces, which is refused; with 63 K
    // keys, substr(2) drops one " }" and the resulting 64 levels are accepted.
    for (int i = 0; i < 64; ++i)
        script += u" K {";
    std::u16string closing;
    for (int i = 0; i < 65; ++i)
        closing += u" }";
    std::vector<ScriptNode> keys;
    EXPECT_EQ(ParseRegistrarScript(script + u" X" + closing, keys), REGISTRAR_E_MALFORMED_SCRIPT);
    script = u"HKCR {";
    for (int i = 0; i < 63; ++i)
        script += u" K {";
    EXPECT_EQ(ParseRegistrarScript(script + u" X" + closing.substr(2), keys), S_OK);
    std::u16string deep = u"HKCR {";
    // A hundred thousand unclosed levels must end in the same error, not a crash.
    for (int i = 0; i < 100000; ++i)
        deep += u" K {";
    EXPECT_EQ(ParseRegistrarScript(deep, keys), REGISTRAR_E_MALFORMED_SCRIPT);
}

TEST(RegistrarScript, ReplacementsAreSubstitutedAfterTokenisingAndMatchedWithoutCase)
{
    std::vector<ScriptNode> keys;
    ASSERT_EQ(ParseRegistrarScript(u"HKCR { '%AppId%' = s '%module%' { val Path = s 'at %MODULE%.' } 'a%%b' }", keys),
              S_OK);
    ScriptReplacements replacements;
    // Names are stored folded by FoldNameCase, so %AppId%, %module% and %MODULE% in the script all
    // find these entries.
    replacements[FoldNameCase(u"APPID")] = u"{GUID}";
    replacements[FoldNameCase(u"Module")] = u"/tmp/it's a 'dir'/} { = %APPID%/lib x.so";
    std::vector<ResolvedScriptNode> resolved;
    ASSERT_EQ(ResolveRegistrarScript(keys, replacements, resolved), S_OK);
    // Replacement text goes in as it stands: its quotes, braces, '=' and its own %APPID% are
    // neither tokenised nor substituted again, while 'a%%b' resolves to a%b.
    EXPECT_EQ(DescribeNodes(resolved, [](const std::u16string& text) { return ToUtf8(text); }),
              "{GUID} = [/tmp/it's a 'dir'/} { = %APPID%/lib x.so] "
              "{val Path = [at /tmp/it's a 'dir'/} { = %APPID%/lib x.so.]} a%b");

    ASSERT_EQ(ParseRegistrarScript(u"HKCR { A = s '%UNKNOWN%' }", keys), S_OK);
    // The script parses, but resolving fails on the unknown name.
    EXPECT_EQ(ResolveRegistrarScript(keys, replacements, resolved), E_FAIL);
    // A key name must stay a single valid name after substitution.
    for (const char16_t* pszValue : {u"a\\b", u""}) {
        replacements[FoldNameCase(u"KEY")] = pszValue;
        ASSERT_EQ(ParseRegistrarScript(u"HKCR { '%KEY%' }", keys), S_OK);
        EXPECT_EQ(ResolveRegistrarScript(keys, replacements, resolved), REGISTRAR_E_MALFORMED_SCRIPT);
    }
}

} // namespace
