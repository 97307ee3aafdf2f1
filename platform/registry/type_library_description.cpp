/*
 * Parses the text of a type-library description into a TypeLibDescription and refuses anything
 * malformed. ParseFormatRecords splits the text into records, and CDescriptionParser takes them in
 * order. Library-level records (Library, Version, LCID, HelpString) may each appear once. Alias,
 * Interface and CoClass records add types, and Function, Param and Implements records attach to
 * the most recent interface, function or class. Finish then checks what needs the whole
 * description: the three required library records, and for each interface that its members'
 * DISPIDs, names and parameters agree. The caller receives the result only when every check has
 * passed.
 */
#include "platform/registry/type_library_description.h"

#include "platform/registry/record_text.h"
#include "platform/win32/text_conversion.h"

#include <algorithm>
#include <iterator>
#include <set>
#include <utility>

namespace {

// Base type names are matched case-sensitively in TypeOf, but NewTypeName refuses them as type
// names in any case.
constexpr std::pair<std::u16string_view, TypeLibBaseType> kBaseTypes[] = {
    {u"VARIANT_BOOL", TypeLibBaseType::Bool},
    {u"long", TypeLibBaseType::Long},
    {u"ULONG", TypeLibBaseType::ULong},
    {u"BSTR", TypeLibBaseType::Bstr},
};

// Words allowed in a Function record's KIND field, with the kind each one selects.
constexpr std::pair<std::u16string_view, TypeLibInvokeKind> kInvokeKinds[] = {
    {u"method", TypeLibInvokeKind::Method},
    {u"propget", TypeLibInvokeKind::PropertyGet},
    {u"propput", TypeLibInvokeKind::PropertyPut},
};

bool IsAsciiLetter(char16_t ch) { return (ch >= u'a' && ch <= u'z') || (ch >= u'A' && ch <= u'Z'); }

// A name of a type, member or parameter: a letter or '_', then letters, digits and '_'.
bool IsIdentifier(std::u16string_view name)
{
    // The length cap also applies to library, type, member and parameter names, because all of
    // them pass through here.
    if (name.empty() || name.size() > kMaxTypeLibNameLength || !(IsAsciiLetter(name[0]) || name[0] == u'_'))
        return false;
    for (const char16_t ch : name) {
        if (!(IsAsciiLetter(ch) || (ch >= u'0' && ch <= u'9') || ch == u'_'))
            return false;
    }
    return true;
}

bool IsHelpString(std::u16string_view text) { return text.size() <= kMaxTypeLibHelpLength; }

// Comma-separated words of a field, each allowed and none twice, into flags in the order of words.
template <size_t N>
bool ParseWordList(std::u16string_view field, const std::u16string_view (&words)[N], bool (&flags)[N])
{
    // All flags are cleared first, so a flag is true exactly when its word appears in the field.
    for (bool& flag : flags)
        flag = false;
    while (true) {
        // Every comma ends a word, so an empty field or a trailing comma yields an empty word. No
        // allowed word is empty, so such a field fails.
        const size_t nComma = field.find(u',');
        const std::u16string_view word = field.substr(0, nComma);
        size_t i = 0;
        while (i < N && words[i] != word)
            ++i;
        // An unknown word or a repeated one, as in "in,in", makes the whole list invalid.
        if (i == N || flags[i])
            return false;
        flags[i] = true;
        if (nComma == std::u16string_view::npos)
            return true;
        field.remove_prefix(nComma + 1);
    }
}

// A DISPID: a decimal or hexadecimal number with an optional '-', within 32 bits signed.
bool ParseDispId(std::u16string_view field, int32_t& nDispId)
{
    const bool bNegative = !field.empty() && field[0] == u'-';
    if (bNegative)
        field.remove_prefix(1);
    uint64_t nValue = 0;
    // A negative value may reach a magnitude one larger than a positive one, so "-0x80000000" is
    // accepted while "0x80000000" is refused.
    if (!ParseNumberField(field, bNegative ? 0x80000000u : 0x7FFFFFFFu, nValue))
        return false;
    // The magnitude is negated in 64 bits before narrowing, so -0x80000000 becomes INT32_MIN
    // without overflowing int32_t.
    nDispId = static_cast<int32_t>(bNegative ? -static_cast<int64_t>(nValue) : static_cast<int64_t>(nValue));
    return true;
}

// Collects records into m_parsed one at a time through Record. Finish must run after the last
// record before m_parsed can be used.
class CDescriptionParser {
public:
    bool Record(const std::vector<std::u16string>& f);
    // The checks that need the whole description.
    bool Finish();

    TypeLibDescription m_parsed;

private:
    bool LibraryRecord(const std::vector<std::u16string>& f);
    bool FunctionRecord(const std::vector<std::u16string>& f);
    bool ParamRecord(const std::vector<std::u16string>& f);
    bool ImplementsRecord(const std::vector<std::u16string>& f);
    // Registers a new type's name (names of types are unique without regard to case).
    bool NewTypeName(std::u16string_view name);
    std::optional<TypeLibType> TypeOf(std::u16string_view name) const;

    // Library-level keywords seen so far; LibraryRecord uses it to refuse a second record of the
    // same keyword.
    std::set<std::u16string> m_seen;
    // Lower-cased names of all aliases, interfaces and classes, so "Foo" and "FOO" count as the
    // same type.
    std::set<std::u16string> m_typeNames;
    // Normalised IIDs and CLSIDs together, so an interface and a class cannot share a GUID.
    std::set<std::u16string> m_guids;
    // Where Function, Param and Implements records go: the last interface, function or class.
    TypeLibInterface* m_pInterface = nullptr;
    TypeLibFunction* m_pFunction = nullptr;
    TypeLibCoClass* m_pCoClass = nullptr;
};

bool CDescriptionParser::NewTypeName(std::u16string_view name)
{
    // The type cap counts aliases, interfaces and classes together and is checked before the new
    // type is added, so at most kMaxTypeLibTypes types exist.
    if (!IsIdentifier(name) ||
        m_parsed.aliases.size() + m_parsed.interfaces.size() + m_parsed.coclasses.size() >= kMaxTypeLibTypes)
        return false;
    for (const auto& [baseName, nBase] : kBaseTypes) {
        if (AsciiToLower(baseName) == AsciiToLower(name))
            return false;
    }
    // The set insert also decides uniqueness: it returns false when the lower-cased name is
    // already present.
    return m_typeNames.insert(AsciiToLower(name)).second;
}

std::optional<TypeLibType> CDescriptionParser::TypeOf(std::u16string_view name) const
{
    // Lookup is case-sensitive, so "Long" matches neither the base type "long" nor an alias
    // registered as "long2" under a different case.
    for (const auto& [baseName, nBase] : kBaseTypes) {
        if (baseName == name)
            return TypeLibType{nBase, -1};
    }
    // An alias keeps its position in aliases as nAlias, which lets a parameter's type refer back
    // to the alias.
    for (size_t i = 0; i < m_parsed.aliases.size(); ++i) {
        if (m_parsed.aliases[i].strName == name)
            return TypeLibType{m_parsed.aliases[i].nBase, static_cast<int32_t>(i)};
    }
    return std::nullopt;
}

bool CDescriptionParser::Record(const std::vector<std::u16string>& f)
{
    const std::u16string& keyword = f[0];
    if (keyword == u"Function")
        return FunctionRecord(f);
    if (keyword == u"Param")
        return ParamRecord(f);
    if (keyword == u"Implements")
        return ImplementsRecord(f);
    // Any record other than Function, Param or Implements clears all three targets. For example, a
    // Function record after an Alias or a Library record finds no interface and fails.
    m_pInterface = nullptr;
    m_pFunction = nullptr;
    m_pCoClass = nullptr;
    if (keyword == u"Alias") {
        // An alias must name a base type directly; an alias of an alias has nAlias >= 0 and is
        // refused.
        const std::optional<TypeLibType> type = f.size() == 3 ? TypeOf(f[2]) : std::nullopt;
        if (!type || type->nAlias >= 0 || !NewTypeName(f[1]))
            return false;
        m_parsed.aliases.push_back({f[1], type->nBase});
        return true;
    }
    if (keyword == u"Interface") {
        const std::optional<std::u16string> iid = f.size() == 5 ? NormalGuidText(f[2]) : std::nullopt;
        // The GUID is inserted last, after every other check has passed. Any earlier failure
        // rejects the whole description anyway.
        if (!iid || (f[1] != u"dual" && f[1] != u"dispinterface") || !IsHelpString(f[4]) || !NewTypeName(f[3]) ||
            !m_guids.insert(*iid).second)
            return false;
        // The pointer into interfaces stays valid only until the next push into that vector. Every
        // record that adds a type first resets the pointer and then replaces it.
        m_pInterface = &m_parsed.interfaces.emplace_back(TypeLibInterface{
            f[1] == u"dual" ? TypeLibInterfaceKind::Dual : TypeLibInterfaceKind::DispInterface, *iid, f[3], f[4], {}});
        return true;
    }
    if (keyword == u"CoClass") {
        const std::optional<std::u16string> clsid = f.size() == 4 ? NormalGuidText(f[1]) : std::nullopt;
        if (!clsid || !IsHelpString(f[3]) || !NewTypeName(f[2]) || !m_guids.insert(*clsid).second)
            return false;
        m_pCoClass = &m_parsed.coclasses.emplace_back(TypeLibCoClass{*clsid, f[2], f[3], {}});
        return true;
    }
    return LibraryRecord(f);
}

bool CDescriptionParser::LibraryRecord(const std::vector<std::u16string>& f)
{
    const std::u16string& keyword = f[0];
    // The keyword is marked as seen before its fields are checked. A malformed record still
    // rejects the description, so a record can never be counted without taking effect.
    if (!m_seen.insert(keyword).second)
        return false;
    if (keyword == u"Library" && f.size() == 3) {
        const std::optional<std::u16string> libId = NormalGuidText(f[1]);
        // The fields are stored even when the LIBID is malformed; the false return then discards
        // the whole parse.
        m_parsed.strLibId = libId.value_or(u"");
        m_parsed.strName = f[2];
        return libId.has_value() && IsIdentifier(f[2]);
    }
    if (keyword == u"Version" && f.size() == 2) {
        uint64_t parts[2];
        // A version such as "1.2" gives major 1 and minor 2. Each part is limited to 0xFFFF so it
        // fits a WORD.
        if (!ParseDottedNumbers(f[1], 0xFFFF, parts))
            return false;
        m_parsed.wMajorVerNum = static_cast<WORD>(parts[0]);
        m_parsed.wMinorVerNum = static_cast<WORD>(parts[1]);
        return true;
    }
    uint64_t nLcid = 0;
    if (keyword == u"LCID" && f.size() == 2 && ParseNumberField(f[1], 0xFFFFF, nLcid)) {
        m_parsed.lcid = static_cast<LCID>(nLcid);
        return true;
    }
    if (keyword == u"HelpString" && f.size() == 2 && IsHelpString(f[1])) {
        m_parsed.strHelpString = f[1];
        return true;
    }
    return false;
}

// Function DISPID KIND NAME HELP [bindable] [requestedit]
bool CDescriptionParser::FunctionRecord(const std::vector<std::u16string>& f)
{
    // A Function record must follow its Interface record or another Function or Param record of
    // that interface. Each interface is limited to kMaxTypeLibFunctions members.
    if (m_pInterface == nullptr || f.size() < 5 || m_pInterface->functions.size() >= kMaxTypeLibFunctions)
        return false;
    TypeLibFunction function;
    const auto* pKind = std::find_if(std::begin(kInvokeKinds), std::end(kInvokeKinds),
                                     [&](const auto& kind) { return kind.first == f[2]; });
    if (!ParseDispId(f[1], function.nDispId) || pKind == std::end(kInvokeKinds) || !IsIdentifier(f[3]) ||
        !IsHelpString(f[4]))
        return false;
    function.nKind = pKind->second;
    function.strName = f[3];
    function.strHelpString = f[4];
    for (size_t i = 5; i < f.size(); ++i) {
        // The reference is chosen before the word is checked. An unknown word returns false before
        // anything is written, and a repeated attribute is refused because its flag is already
        // set.
        bool& bAttribute = f[i] == u"bindable" ? function.bBindable : function.bRequestEdit;
        if ((f[i] != u"bindable" && f[i] != u"requestedit") || bAttribute)
            return false;
        bAttribute = true;
    }
    // Later Param records attach to this function.
    m_pFunction = &m_pInterface->functions.emplace_back(std::move(function));
    return true;
}

// Param DIRECTIONS TYPE NAME, DIRECTIONS being in, out and retval joined by commas.
bool CDescriptionParser::ParamRecord(const std::vector<std::u16string>& f)
{
    if (m_pFunction == nullptr || f.size() != 4 || m_pFunction->params.size() >= kMaxTypeLibParams)
        return false;
    // The order of these words sets directions[0..2], which become bIn, bOut and bRetval.
    static constexpr std::u16string_view kDirections[] = {u"in", u"out", u"retval"};
    bool directions[3];
    const std::optional<TypeLibType> type = TypeOf(f[2]);
    // Checks here cover only the directions, the type and the name. Whether the parameters suit
    // the member's kind, and duplicate names, are checked in Finish.
    if (!ParseWordList(f[1], kDirections, directions) || !type || !IsIdentifier(f[3]))
        return false;
    m_pFunction->params.push_back({f[3], *type, directions[0], directions[1], directions[2]});
    return true;
}

// Implements [FLAGS] NAME, FLAGS being default and source joined by commas.
bool CDescriptionParser::ImplementsRecord(const std::vector<std::u16string>& f)
{
    if (m_pCoClass == nullptr || f.size() < 2 || f.size() > 3 ||
        m_pCoClass->implemented.size() >= kMaxTypeLibImplemented)
        return false;
    static constexpr std::u16string_view kFlags[] = {u"default", u"source"};
    bool flags[2] = {false, false};
    // With two fields there are no flags and the last field is the interface name; with three,
    // f[1] holds the flags.
    if (f.size() == 3 && !ParseWordList(f[1], kFlags, flags))
        return false;
    const std::u16string& name = f.back();
    // The name is matched exactly, and only against interfaces declared so far, so an Implements
    // record must come after the Interface record it names.
    for (size_t i = 0; i < m_parsed.interfaces.size(); ++i) {
        if (m_parsed.interfaces[i].strName != name)
            continue;
        // A class may list a given interface only once.
        for (const TypeLibImplemented& implemented : m_pCoClass->implemented) {
            if (implemented.nInterface == i)
                return false;
        }
        m_pCoClass->implemented.push_back({i, flags[0], flags[1]});
        return true;
    }
    return false;
}

// The parameters a member of its kind has: a property get exactly one out retval, a put exactly one
// in; a method in, out and in-out parameters with at most one retval, which is out and the last.
bool ParamsFitTheKind(const TypeLibFunction& function)
{
    const std::vector<TypeLibParam>& params = function.params;
    // For example, a property get with the single parameter "out,retval long v" passes, while
    // "in,out,retval" fails because bIn is set.
    if (function.nKind == TypeLibInvokeKind::PropertyGet)
        return params.size() == 1 && !params[0].bIn && params[0].bOut && params[0].bRetval;
    if (function.nKind == TypeLibInvokeKind::PropertyPut)
        return params.size() == 1 && params[0].bIn && !params[0].bOut;
    std::set<std::u16string> names;
    for (size_t i = 0; i < params.size(); ++i) {
        const TypeLibParam& param = params[i];
        // For a method, [in a, out retval b] passes, but [out retval a, in b] fails because the
        // retval is not last. A parameter with neither in nor out also fails, and parameter names
        // must differ regardless of case.
        if ((!param.bIn && !param.bOut) || (param.bRetval && (param.bIn || i + 1 != params.size())) ||
            !names.insert(AsciiToLower(param.strName)).second)
            return false;
    }
    return true;
}

// One name a DISPID and one DISPID a name (a property's get and put share both); no DISPID with
// two members of one kind.
bool MembersAreConsistent(const TypeLibInterface& item)
{
    const std::vector<TypeLibFunction>& functions = item.functions;
    for (size_t i = 0; i < functions.size(); ++i) {
        if (!ParamsFitTheKind(functions[i]))
            return false;
        for (size_t j = 0; j < i; ++j) {
            const bool bSameId = functions[i].nDispId == functions[j].nDispId;
            const bool bSameName = AsciiToLower(functions[i].strName) == AsciiToLower(functions[j].strName);
            // A propget and a propput both named Value with DISPID 1 pass. A method value with
            // DISPID 2 fails because the names match but the IDs differ, and a second propget with
            // DISPID 1 fails because it repeats the kind.
            if (bSameId != bSameName || (bSameId && functions[i].nKind == functions[j].nKind))
                return false;
        }
    }
    return true;
}

bool CDescriptionParser::Finish()
{
    // HelpString is the only optional library record.
    if (m_seen.count(u"Library") == 0 || m_seen.count(u"Version") == 0 || m_seen.count(u"LCID") == 0)
        return false;
    for (const TypeLibInterface& item : m_parsed.interfaces) {
        if (!MembersAreConsistent(item))
            return false;
    }
    return true;
}

} // namespace

std::optional<std::u16string> NormalGuidText(std::u16string_view text)
{
    if (text.size() != 38 || text.front() != u'{' || text.back() != u'}')
        return std::nullopt;
    std::u16string normal(text);
    // 38 characters are two braces, 32 hex digits and the four dashes at positions 9, 14, 19 and
    // 24. Lower-case a to f are upper-cased, so "{0a…}" and "{0A…}" normalise to the same text.
    for (size_t i = 1; i < 37; ++i) {
        char16_t& ch = normal[i];
        if (i == 9 || i == 14 || i == 19 || i == 24) {
            if (ch != u'-')
                return std::nullopt;
        } else if (ch >= u'a' && ch <= u'f') {
            ch = static_cast<char16_t>(ch - u'a' + u'A');
        } else if (!((ch >= u'0' && ch <= u'9') || (ch >= u'A' && ch <= u'F'))) {
            return std::nullopt;
        }
    }
    return normal;
}

HRESULT ParseTypeLibDescription(std::string_view text, TypeLibDescription& description)
{
    std::vector<TextRecord> records;
    if (text.size() > kMaxTypeLibDescriptionSize || !ParseFormatRecords(text, u"vormel-typelib", records))
        return TYPE_E_UNSUPFORMAT;
    CDescriptionParser parser;
    // Records from the second one on go through Record in order, and the first failure rejects the
    // whole description.
    for (size_t i = 1; i < records.size(); ++i) {
        if (!parser.Record(records[i].fields))
            return TYPE_E_UNSUPFORMAT;
    }
    if (!parser.Finish())
        return TYPE_E_UNSUPFORMAT;
    // The description is assigned only on success, so on any error the caller's value stays
    // unchanged.
    description = std::move(parser.m_parsed);
    return S_OK;
}
