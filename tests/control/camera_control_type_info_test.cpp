// The control's type information as an object browser, a script engine and a property inspector
// read it: the members of its dual interface, the empty event interface and the class, and every
// member called through Invoke by the DISPID the type information gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "control/module.h"
#include "platform/com/connection_point_enumerator.h"
#include "platform/com/guid.h"
#include "platform/registry/type_library.h"
#include "tests/control/camera_control_test_support.h"
#include "tests/support/registry_test_support.h"

namespace {

// Formats a GUID as StringFromGUID2 writes it, in braces, so GUIDs compare as text. The buffer of
// 40 holds the 38 characters plus the terminator, and only the 38 characters are kept.
std::string Text(REFGUID guid)
{
    OLECHAR sz[40];
    StringFromGUID2(guid, sz, 40);
    return std::string(sz, sz + 38);
}

// Converts a BSTR's UTF-16 text to UTF-8 so it compares with the narrow literals in the tables.
std::string Text(BSTR bstr) { return ToUtf8(std::u16string(BstrView(bstr))); }

// GetDocumentation's name and help string as "name: help".
template <class Described, class Id>
std::string Documentation(Described* pDescribed, Id id)
{
    // The help context and help file are not asked for, so they are passed as null. The template
    // serves both ITypeInfo, keyed by MEMBERID, and ITypeLib, keyed by index, where -1 asks for
    // the library itself.
    CBstr name;
    CBstr help;
    EXPECT_EQ(pDescribed->GetDocumentation(id, name.ReleaseAndGetAddressOf(), help.ReleaseAndGetAddressOf(), nullptr,
                                           nullptr),
              S_OK);
    return Text(name.Get()) + ": " + Text(help.Get());
}

// A type as IDL writes it; a type of the library by its name.
std::string TypeText(ITypeInfo* pTypeInfo, const TYPEDESC& desc)
{
    // Recurses through VT_PTR and appends one star per level, so a pointer to VT_BSTR reads
    // "BSTR*". Any type not listed comes out as "vt N" with its number, so a mismatch shows the
    // raw VARTYPE in the failure text.
    switch (desc.vt) {
    case VT_PTR:
        return TypeText(pTypeInfo, *desc.lptdesc) + "*";
    case VT_BOOL:
        return "VARIANT_BOOL";
    case VT_I4:
        return "long";
    case VT_UI4:
        return "ULONG";
    case VT_BSTR:
        return "BSTR";
    case VT_HRESULT:
        return "HRESULT";
    case VT_VOID:
        return "void";
    // A user-defined type such as OLE_COLOR is compared by its name in the library, taken from the
    // referenced type's own documentation (MEMBERID_NIL), not by the type it stands on.
    case VT_USERDEFINED: {
        ComPtr<ITypeInfo> pRef;
        CBstr name;
        EXPECT_EQ(pTypeInfo->GetRefTypeInfo(desc.hreftype, pRef.ReleaseAndGetAddressOf()), S_OK);
        EXPECT_EQ(pRef->GetDocumentation(MEMBERID_NIL, name.ReleaseAndGetAddressOf(), nullptr, nullptr, nullptr), S_OK);
        return Text(name.Get());
    }
    default:
        return "vt " + std::to_string(desc.vt);
    }
}

// The parameters' directions and types as IDL declares them: "[in] OLE_COLOR, ...".
std::string ParamsText(ITypeInfo* pTypeInfo, const FUNCDESC& desc)
{
    std::string text;
    // Each parameter's flags are written in the fixed order in, out, retval and joined with ", ".
    // Parameters after the first are separated by ", " as well, so a propget reads "[out, retval]
    // BSTR*".
    for (SHORT i = 0; i < desc.cParams; ++i) {
        const ELEMDESC& param = desc.lprgelemdescParam[i];
        std::string directions;
        for (const auto& [wFlag, pszWord] :
             {std::pair{PARAMFLAG_FIN, "in"}, std::pair{PARAMFLAG_FOUT, "out"}, std::pair{PARAMFLAG_FRETVAL, "retval"}})
            if (param.paramdesc.wParamFlags & wFlag)
                directions += (directions.empty() ? "" : ", ") + std::string(pszWord);
        text += (i > 0 ? ", [" : "[") + directions + "] " + TypeText(pTypeInfo, param.tdesc);
    }
    return text;
}

// What GetNames gives for a DISPID: the member's name, then its parameters' names, with spaces.
std::string NamesText(ITypeInfo* pTypeInfo, MEMBERID memid)
{
    // The buffer has room for the member's name plus up to kMaxTypeLibParams parameter names. Each
    // returned string is copied and then freed here, and the names are joined by single spaces,
    // for example "BackColor clr".
    BSTR names[kMaxTypeLibParams + 1] = {};
    UINT cNames = 0;
    EXPECT_EQ(pTypeInfo->GetNames(memid, names, kMaxTypeLibParams + 1, &cNames), S_OK);
    std::string text;
    for (UINT i = 0; i < cNames; ++i) {
        text += (i > 0 ? " " : "") + Text(names[i]);
        SysFreeString(names[i]);
    }
    return text;
}

const char* KindText(INVOKEKIND invkind)
{
    // Any kind other than get or put, including INVOKE_PROPERTYPUTREF, reads "method".
    return invkind == INVOKE_PROPERTYGET ? "propget" : invkind == INVOKE_PROPERTYPUT ? "propput" : "method";
}

// The stock properties carry the bindable and requestedit flags in the vtable view. The custom
// members carry no flags, so their rows use 0.
constexpr WORD kBound = FUNCFLAG_FBINDABLE | FUNCFLAG_FREQUESTEDIT;
const std::string kResizeHelp = "If enabled, the video is resized to the parent window dimensions. Otherwise the "
                                "unscaled video is displayed.";

// One row per function of the interface, in table order. A property has two rows that share one
// DISPID, with the put listed before the get, and kind is "propput", "propget" or "method".
struct MemberRow {
    DISPID dispid;
    std::string kind;
    std::string name;
    // In the interface view (every member returns HRESULT): the parameters and their names.
    std::string params;
    std::string paramNames;
    // The dispatch view's result.
    std::string result;
    // The help string GetDocumentation gives for the DISPID; it is empty for the stock properties.
    std::string help;
    // The FUNCFLAG bits expected in the vtable view.
    WORD wFlags;
};

// The dual interface in the order of its table.
const MemberRow kMembers[] = {
    {-501, "propput", "BackColor", "[in] OLE_COLOR", "clr", "void", "", kBound},
    {-501, "propget", "BackColor", "[out, retval] OLE_COLOR*", "pclr", "OLE_COLOR", "", kBound},
    {-514, "propput", "Enabled", "[in] VARIANT_BOOL", "vbool", "void", "", kBound},
    {-514, "propget", "Enabled", "[out, retval] VARIANT_BOOL*", "pbool", "VARIANT_BOOL", "", kBound},
    {-515, "propget", "HWND", "[out, retval] long*", "pHWND", "long", "", kBound},
    {-518, "propput", "Caption", "[in] BSTR", "strCaption", "void", "", kBound},
    {-518, "propget", "Caption", "[out, retval] BSTR*", "pstrCaption", "BSTR", "", kBound},
    {1, "propput", "URL", "[in] BSTR", "newVal", "void", "IP Cameras MJPEG Stream URL.", 0},
    {1, "propget", "URL", "[out, retval] BSTR*", "pVal", "BSTR", "IP Cameras MJPEG Stream URL.", 0},
    {2, "propput", "EnableResize", "[in] VARIANT_BOOL", "newVal", "void", kResizeHelp, 0},
    {2, "propget", "EnableResize", "[out, retval] VARIANT_BOOL*", "pVal", "VARIANT_BOOL", kResizeHelp, 0},
    {3, "method", "GetVideoWidth", "[out, retval] long*", "pVal", "long", "Get the video width.", 0},
    {4, "method", "GetVideoHeight", "[out, retval] long*", "pVal", "long", "Get the video height.", 0},
    {5, "method", "GetControlVersion", "[out, retval] ULONG*", "pVal", "ULONG", "Get Control Version", 0},
    {6, "method", "GetSupportedFormats", "[out, retval] BSTR*", "pVal", "BSTR", "Get Supported Formats", 0},
};

// Holds a TYPEATTR and releases it through the same ITypeInfo when it goes out of scope, so an
// ASSERT that returns early still frees it. It cannot be copied, so the attribute is released
// once. The ITypeInfo is not AddRef'd and must outlive the holder.
class TypeAttr {
public:
    explicit TypeAttr(ITypeInfo* pTypeInfo) : m_pTypeInfo(pTypeInfo)
    {
        EXPECT_EQ(pTypeInfo->GetTypeAttr(&m_pAttr), S_OK);
    }
    ~TypeAttr() { m_pTypeInfo->ReleaseTypeAttr(m_pAttr); }
    TypeAttr(const TypeAttr&) = delete;
    TypeAttr& operator=(const TypeAttr&) = delete;
    const TYPEATTR* operator->() const { return m_pAttr; }

private:
    ITypeInfo* m_pTypeInfo;
    TYPEATTR* m_pAttr = nullptr;
};

// Holds the FUNCDESC at one index and releases it through the ITypeInfo that gave it. The same
// lifetime and no-copy rules apply as for TypeAttr.
class FuncDesc {
public:
    FuncDesc(ITypeInfo* pTypeInfo, UINT index) : m_pTypeInfo(pTypeInfo)
    {
        EXPECT_EQ(pTypeInfo->GetFuncDesc(index, &m_pDesc), S_OK);
    }
    ~FuncDesc() { m_pTypeInfo->ReleaseFuncDesc(m_pDesc); }
    FuncDesc(const FuncDesc&) = delete;
    FuncDesc& operator=(const FuncDesc&) = delete;
    const FUNCDESC& operator*() const { return *m_pDesc; }
    const FUNCDESC* operator->() const { return m_pDesc; }

private:
    ITypeInfo* m_pTypeInfo;
    FUNCDESC* m_pDesc = nullptr;
};

// Asks the control's IDispatch for type information 0 in locale 0. For this dual interface that is
// the dispatch view (TKIND_DISPATCH), as the first test checks.
ComPtr<ITypeInfo> DispatchTypeInfo(const TestControl& control)
{
    ComPtr<ITypeInfo> pTypeInfo;
    EXPECT_EQ(control.pControl->GetTypeInfo(0, 0, pTypeInfo.ReleaseAndGetAddressOf()), S_OK);
    return pTypeInfo;
}

// For a dual interface, GetRefTypeOfImplType with index -1 gives the handle of the paired vtable
// view (TKIND_INTERFACE). GetRefTypeInfo then turns that handle into its ITypeInfo.
ComPtr<ITypeInfo> InterfaceView(ITypeInfo* pDispatchView)
{
    HREFTYPE hRef = 0;
    ComPtr<ITypeInfo> pView;
    EXPECT_EQ(pDispatchView->GetRefTypeOfImplType(static_cast<UINT>(-1), &hRef), S_OK);
    EXPECT_EQ(pDispatchView->GetRefTypeInfo(hRef, pView.ReleaseAndGetAddressOf()), S_OK);
    return pView;
}

TEST(CameraControlTypeInfo, TheDualInterfaceDescribesEveryMemberOfItsTable)
{
    TestControl control;
    UINT nCount = 0;
    ASSERT_EQ(control.pControl->GetTypeInfoCount(&nCount), S_OK);
    // Exactly one type information is offered; index 1 is refused at the end of the test.
    EXPECT_EQ(nCount, 1u);
    const ComPtr<ITypeInfo> pDispatch = DispatchTypeInfo(control);
    ASSERT_TRUE(pDispatch);
    const ComPtr<ITypeInfo> pInterface = InterfaceView(pDispatch.Get());
    ASSERT_TRUE(pInterface);

    const TypeAttr dispatchAttr(pDispatch.Get());
    EXPECT_EQ(Text(dispatchAttr->guid), "{93C4E7A2-5B1F-4A6D-B2E8-0F7C3D1A6E94}");
    EXPECT_EQ(dispatchAttr->typekind, TKIND_DISPATCH);
    EXPECT_EQ(dispatchAttr->wTypeFlags, TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE);
    EXPECT_EQ(dispatchAttr->lcid, 0x0409u);
    const TypeAttr interfaceAttr(pInterface.Get());
    EXPECT_EQ(interfaceAttr->typekind, TKIND_INTERFACE);
    EXPECT_EQ(interfaceAttr->guid, dispatchAttr->guid);
    // The vtable holds three IUnknown and four IDispatch slots before the table's rows. With 15
    // rows and 8-byte pointers this is (7 + 15) * 8 = 176 bytes.
    EXPECT_EQ(interfaceAttr->cbSizeVft, (7 + std::size(kMembers)) * sizeof(void*));
    EXPECT_EQ(Documentation(pDispatch.Get(), MEMBERID_NIL),
              "IVormelMP4IPCameraControl: IVormelMP4IPCameraControl Interface");

    // Both views list the same functions in the same order, so one row index addresses both.
    ASSERT_EQ(dispatchAttr->cFuncs, std::size(kMembers));
    ASSERT_EQ(interfaceAttr->cFuncs, std::size(kMembers));
    for (UINT i = 0; i < std::size(kMembers); ++i) {
        const MemberRow& row = kMembers[i];
        SCOPED_TRACE(row.kind + " " + row.name);
        const FuncDesc member(pInterface.Get(), i);
        EXPECT_EQ(member->memid, row.dispid);
        EXPECT_EQ(KindText(member->invkind), row.kind);
        EXPECT_EQ(member->funckind, FUNC_PUREVIRTUAL);
        // Row i takes slot 7 + i, so with 8-byte pointers row 0 sits at offset 56 and row 1 at
        // offset 64.
        EXPECT_EQ(member->oVft, static_cast<SHORT>((7 + i) * sizeof(void*))) << "after IUnknown and IDispatch";
        // In the vtable view every member returns HRESULT, and the value travels through the [out,
        // retval] parameter instead.
        EXPECT_EQ(TypeText(pInterface.Get(), member->elemdescFunc.tdesc), "HRESULT");
        EXPECT_EQ(ParamsText(pInterface.Get(), *member), row.params);
        // A DISPID's names are those of its first member: a property's get is named by its put.
        const auto* pFirst = std::find_if(std::begin(kMembers), std::end(kMembers),
                                          [&](const MemberRow& other) { return other.dispid == row.dispid; });
        // For the BackColor get (row 1), the first row with DISPID -501 is the put, so the
        // expected text is "BackColor clr", not "BackColor pclr".
        EXPECT_EQ(NamesText(pInterface.Get(), row.dispid), row.name + " " + pFirst->paramNames);
        EXPECT_EQ(member->wFuncFlags, row.wFlags);

        const FuncDesc dispatchMember(pDispatch.Get(), i);
        EXPECT_EQ(dispatchMember->memid, row.dispid);
        EXPECT_EQ(dispatchMember->invkind, member->invkind);
        EXPECT_EQ(dispatchMember->funckind, FUNC_DISPATCH);
        // In the dispatch view the retval becomes the function's result type, and a put returns
        // void.
        EXPECT_EQ(TypeText(pDispatch.Get(), dispatchMember->elemdescFunc.tdesc), row.result);
        // A get or method has no parameters here because its single [out, retval] parameter became
        // the result; only a put keeps one parameter.
        EXPECT_EQ(dispatchMember->cParams, row.kind == "propput" ? 1 : 0) << "the retval is the result";
        // Help strings belong to the DISPID, so both halves of a property read the same text.
        EXPECT_EQ(Documentation(pDispatch.Get(), row.dispid), row.name + ": " + row.help);
    }
    // The description in the resource names every parameter, also those GetNames cannot reach.
    std::u16string module;
    TypeLibDescription description;
    ASSERT_EQ(CVormelMP4IPControlModule::GetModulePath(module), S_OK);
    ASSERT_EQ(LoadTypeLibDescription(module.c_str(), description), S_OK);
    // The library declares two interfaces, and the first is checked row by row against kMembers.
    ASSERT_EQ(description.interfaces.size(), 2u);
    const std::vector<TypeLibFunction>& functions = description.interfaces[0].functions;
    ASSERT_EQ(functions.size(), std::size(kMembers));
    for (size_t i = 0; i < functions.size(); ++i) {
        // Every declared function has exactly one parameter, so the get's own name, such as
        // "pclr", is compared here, even though GetNames above answers with the put's name.
        ASSERT_EQ(functions[i].params.size(), 1u);
        EXPECT_EQ(ToUtf8(functions[i].params[0].strName), kMembers[i].paramNames) << kMembers[i].name;
    }

    // The pointer starts non-null so the check can see the failed call, one index past the last
    // function, set it to null.
    FUNCDESC* pBeyond = reinterpret_cast<FUNCDESC*>(0x1234);
    EXPECT_EQ(pDispatch->GetFuncDesc(std::size(kMembers), &pBeyond), TYPE_E_ELEMENTNOTFOUND);
    EXPECT_EQ(pBeyond, nullptr);
    VARDESC* pVar = nullptr;
    EXPECT_EQ(pDispatch->GetVarDesc(0, &pVar), TYPE_E_ELEMENTNOTFOUND) << "the interface has no variables";
    // pNone starts as a live pointer so the check can see that DISP_E_BADINDEX also clears the
    // out-parameter. The ComPtr keeps its own reference throughout.
    ITypeInfo* pNone = pDispatch.Get();
    EXPECT_EQ(control.pControl->GetTypeInfo(1, 0, &pNone), DISP_E_BADINDEX);
    EXPECT_EQ(pNone, nullptr);
}

// Every member the type information names, called by its DISPID through ITypeInfo::Invoke and
// through the control's own IDispatch: each put takes a value of its type and the get of the same
// DISPID gives it back; each get and method gives a value of its result type.
bool SameValue(const VARIANT& a, const VARIANT& b)
{
    // A difference in VARTYPE fails at once. BSTRs compare by content rather than by pointer, and
    // VARIANT_BOOL compares by value. Every other type compares through the 32-bit ulVal, which
    // covers VT_I4, VT_UI4 and OLE_COLOR alike.
    if (a.vt != b.vt)
        return false;
    switch (a.vt) {
    case VT_BSTR:
        return BstrView(a.bstrVal) == BstrView(b.bstrVal);
    case VT_BOOL:
        return a.boolVal == b.boolVal;
    default:
        return a.ulVal == b.ulVal;
    }
}

TEST(CameraControlTypeInfo, EveryMemberItDescribesIsCalledByItsDispIdThroughInvoke)
{
    TestControl control;
    const ComPtr<ITypeInfo> pDispatch = DispatchTypeInfo(control);
    ASSERT_TRUE(pDispatch);
    const TypeAttr attr(pDispatch.Get());
    IDispatch* pInstance = control.pControl.Get();
    // The loop walks the dispatch view, so every DISPID the type information lists is called. Puts
    // are handled first and then skip to the next function.
    for (UINT i = 0; i < attr->cFuncs; ++i) {
        const FuncDesc member(pDispatch.Get(), i);
        SCOPED_TRACE("DISPID " + std::to_string(member->memid));
        if (member->invkind == INVOKE_PROPERTYPUT) {
            const std::string type = TypeText(pDispatch.Get(), member->lprgelemdescParam[0].tdesc);
            // Each put gets a value of its declared type: an empty BSTR, VARIANT_FALSE, or, for
            // any other type such as OLE_COLOR, a fixed VT_UI4 number.
            CVariant value = type == "BSTR"           ? TextVariant(u"")
                             : type == "VARIANT_BOOL" ? NumberVariant(VT_BOOL, VARIANT_FALSE)
                                                      : NumberVariant(VT_UI4, 0x00302010);
            // A property put must name its argument DISPID_PROPERTYPUT, so the DISPPARAMS carries
            // one argument and one named argument.
            DISPID namedPut = DISPID_PROPERTYPUT;
            DISPPARAMS params{&value, &namedPut, 1, 1};
            EXPECT_EQ(
                pDispatch->Invoke(pInstance, member->memid, DISPATCH_PROPERTYPUT, &params, nullptr, nullptr, nullptr),
                S_OK);
            CVariant back;
            // The value is read back by the same DISPID through the control's own IDispatch, and
            // it must match the put value in both type and content.
            ASSERT_EQ(InvokeGet(pInstance, member->memid, &back, DISPATCH_PROPERTYGET), S_OK);
            EXPECT_TRUE(SameValue(back, value)) << back.vt;
            continue;
        }
        const std::string result = TypeText(pDispatch.Get(), member->elemdescFunc.tdesc);
        // The expected VARTYPE follows the result's type text. OLE_COLOR and ULONG both fall
        // through to VT_UI4, so the BackColor get must return VT_UI4.
        const VARTYPE vt = result == "BSTR"           ? VT_BSTR
                           : result == "VARIANT_BOOL" ? VT_BOOL
                           : result == "long"         ? VT_I4
                                                      : VT_UI4;
        // Gets are invoked as property gets and everything else as methods, with no arguments,
        // because the retval comes back as the result.
        const WORD wFlags = member->invkind == INVOKE_PROPERTYGET ? DISPATCH_PROPERTYGET : DISPATCH_METHOD;
        DISPPARAMS none{nullptr, nullptr, 0, 0};
        CVariant viaTypeInfo;
        // ITypeInfo::Invoke calls the instance through its vtable, while InvokeGet goes through
        // the control's IDispatch. Both calls must give the same VARTYPE.
        EXPECT_EQ(pDispatch->Invoke(pInstance, member->memid, wFlags, &none, &viaTypeInfo, nullptr, nullptr), S_OK);
        EXPECT_EQ(viaTypeInfo.vt, vt);
        CVariant viaDispatch;
        EXPECT_EQ(InvokeGet(pInstance, member->memid, &viaDispatch, wFlags), S_OK);
        EXPECT_EQ(viaDispatch.vt, vt);
    }
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    // DISPID 7 lies past the last member, GetSupportedFormats at 6, so no member is found.
    EXPECT_EQ(pDispatch->Invoke(pInstance, 7, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr),
              DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(pDispatch->Invoke(pInstance, 3, DISPATCH_PROPERTYPUT, &none, nullptr, nullptr, nullptr),
              DISP_E_MEMBERNOTFOUND)
        << "a method has no put";
    // A null instance is refused with E_INVALIDARG.
    EXPECT_EQ(pDispatch->Invoke(nullptr, 3, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr), E_INVALIDARG);
}

std::u16string Recased(std::u16string_view text, bool bUpper)
{
    // Changes the case of ASCII letters only; digits and any other characters are kept as they
    // are.
    std::u16string recased(text);
    for (char16_t& c : recased) {
        if (bUpper && c >= u'a' && c <= u'z')
            c = static_cast<char16_t>(c - u'a' + u'A');
        else if (!bUpper && c >= u'A' && c <= u'Z')
            c = static_cast<char16_t>(c - u'A' + u'a');
    }
    return recased;
}

TEST(CameraControlTypeInfo, NamesGiveTheirIdsInAnyCaseAndParametersTheirPositions)
{
    TestControl control;
    const ComPtr<ITypeInfo> pDispatch = DispatchTypeInfo(control);
    ASSERT_TRUE(pDispatch);
    for (const MemberRow& row : kMembers) {
        const std::u16string name = ToUtf16(row.name);
        // Each name is looked up as written, in all upper case and in all lower case. Every
        // spelling must give the row's DISPID, so the lookup must ignore case.
        for (const std::u16string& spelling : {name, Recased(name, true), Recased(name, false)}) {
            LPOLESTR names[] = {const_cast<LPOLESTR>(spelling.c_str())};
            MEMBERID memid = 0;
            EXPECT_EQ(pDispatch->GetIDsOfNames(names, 1, &memid), S_OK) << row.name;
            EXPECT_EQ(memid, row.dispid) << row.name;
        }
    }

    // The put's parameter by its name; the get's retval is no parameter in this view.
    const std::u16string caption = u"CAPTION";
    const std::u16string parameter = u"strcaption";
    const std::u16string unknown = u"pstrCaption";
    LPOLESTR names[] = {const_cast<LPOLESTR>(caption.c_str()), const_cast<LPOLESTR>(parameter.c_str()),
                        const_cast<LPOLESTR>(unknown.c_str())};
    MEMBERID ids[3] = {};
    // With several names, the first is the member and the rest are its parameters. "CAPTION" gives
    // DISPID_CAPTION and "strcaption" gives position 0 of the put. "pstrCaption" names no
    // parameter, so the call fails with DISP_E_UNKNOWNNAME and that slot reads MEMBERID_NIL while
    // the known slots are still filled.
    EXPECT_EQ(pDispatch->GetIDsOfNames(names, 3, ids), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids[0], DISPID_CAPTION);
    EXPECT_EQ(ids[1], 0);
    EXPECT_EQ(ids[2], MEMBERID_NIL);
    const std::u16string missing = u"Width";
    names[0] = const_cast<LPOLESTR>(missing.c_str());
    // A name the interface lacks fails on its own, and its slot is set to MEMBERID_NIL.
    EXPECT_EQ(pDispatch->GetIDsOfNames(names, 1, ids), DISP_E_UNKNOWNNAME);
    EXPECT_EQ(ids[0], MEMBERID_NIL);
}

TEST(CameraControlTypeInfo, TheClassImplementsTheDualInterfaceAndTheSilentEventsAsDefaultSource)
{
    TestControl control;
    ComPtr<ITypeInfo> pClass;
    // IProvideClassInfo gives the coclass's type information, from which the implemented
    // interfaces are walked.
    ASSERT_EQ(control.As<IProvideClassInfo>()->GetClassInfo(pClass.ReleaseAndGetAddressOf()), S_OK);
    const TypeAttr classAttr(pClass.Get());
    EXPECT_EQ(classAttr->typekind, TKIND_COCLASS);
    EXPECT_EQ(Text(classAttr->guid), "{6F1A3C55-9E2B-4D70-8B14-2C5E7A9D0F31}");
    // The class is creatable and carries no other type flags.
    EXPECT_EQ(classAttr->wTypeFlags, TYPEFLAG_FCANCREATE);
    EXPECT_EQ(Documentation(pClass.Get(), MEMBERID_NIL), "VormelMP4IPCameraControl: VormelMP4IPCameraControl Class");

    struct Implemented {
        std::string guid;
        std::string name;
        INT nFlags;
        TYPEKIND kind;
        std::string help;
    };
    // Index 0 is the dual interface, marked as default. Index 1 is the event dispinterface, marked
    // as the default source that containers connect to.
    const Implemented expected[] = {
        {"{93C4E7A2-5B1F-4A6D-B2E8-0F7C3D1A6E94}", "IVormelMP4IPCameraControl", IMPLTYPEFLAG_FDEFAULT, TKIND_DISPATCH,
         "IVormelMP4IPCameraControl Interface"},
        {"{A2D5F803-7E4C-4B19-95AF-3E6B1C8D2F07}", "_IVormelMP4IPCameraControlEvents",
         IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE, TKIND_DISPATCH, "_IVormelMP4IPCameraControlEvents Interface"},
    };
    ASSERT_EQ(classAttr->cImplTypes, std::size(expected));
    for (UINT i = 0; i < std::size(expected); ++i) {
        HREFTYPE hRef = 0;
        INT nFlags = -1;
        ComPtr<ITypeInfo> pImplemented;
        // Each implemented type is reached through its handle and then compared by flags, GUID,
        // kind and documentation. Index 2 lies past the end and is refused.
        ASSERT_EQ(pClass->GetRefTypeOfImplType(i, &hRef), S_OK);
        ASSERT_EQ(pClass->GetImplTypeFlags(i, &nFlags), S_OK);
        EXPECT_EQ(nFlags, expected[i].nFlags);
        ASSERT_EQ(pClass->GetRefTypeInfo(hRef, pImplemented.ReleaseAndGetAddressOf()), S_OK);
        const TypeAttr attr(pImplemented.Get());
        EXPECT_EQ(Text(attr->guid), expected[i].guid);
        EXPECT_EQ(attr->typekind, expected[i].kind);
        EXPECT_EQ(Documentation(pImplemented.Get(), MEMBERID_NIL), expected[i].name + ": " + expected[i].help);
    }
    HREFTYPE hRef = 0;
    INT nFlags = 0;
    EXPECT_EQ(pClass->GetRefTypeOfImplType(2, &hRef), TYPE_E_ELEMENTNOTFOUND);
    EXPECT_EQ(pClass->GetImplTypeFlags(2, &nFlags), TYPE_E_ELEMENTNOTFOUND);

    // The event interface: a dispinterface without members.
    ComPtr<ITypeInfo> pEvents;
    ASSERT_EQ(pClass->GetRefTypeOfImplType(1, &hRef), S_OK);
    ASSERT_EQ(pClass->GetRefTypeInfo(hRef, pEvents.ReleaseAndGetAddressOf()), S_OK);
    const TypeAttr eventsAttr(pEvents.Get());
    // The event interface has no functions and no variables and is only dispatchable. It is not
    // dual, so index -1 finds no vtable view.
    EXPECT_EQ(eventsAttr->cFuncs, 0);
    EXPECT_EQ(eventsAttr->cVars, 0);
    EXPECT_EQ(eventsAttr->wTypeFlags, TYPEFLAG_FDISPATCHABLE);
    FUNCDESC* pDesc = nullptr;
    EXPECT_EQ(pEvents->GetFuncDesc(0, &pDesc), TYPE_E_ELEMENTNOTFOUND);
    EXPECT_EQ(pEvents->GetRefTypeOfImplType(static_cast<UINT>(-1), &hRef), TYPE_E_ELEMENTNOTFOUND) << "not dual";

    // The class's type information and the interface's come from one library: the control's.
    ComPtr<ITypeLib> pLibrary;
    // nIndex starts at a value other than the class's index, so the check can see it written. The
    // index returned must name a coclass in the library.
    UINT nIndex = 99;
    ASSERT_EQ(pClass->GetContainingTypeLib(pLibrary.ReleaseAndGetAddressOf(), &nIndex), S_OK);
    TLIBATTR* pLibAttr = nullptr;
    ASSERT_EQ(pLibrary->GetLibAttr(&pLibAttr), S_OK);
    EXPECT_EQ(Text(pLibAttr->guid), "{4B7E2A90-1C3D-4E5F-9A0B-C1D2E3F40516}");
    EXPECT_EQ(pLibAttr->wMajorVerNum, 1);
    EXPECT_EQ(pLibAttr->wMinorVerNum, 0);
    // The library attributes are released through the library that gave them.
    pLibrary->ReleaseTLibAttr(pLibAttr);
    TYPEKIND kind = TKIND_ENUM;
    ASSERT_EQ(pLibrary->GetTypeInfoType(nIndex, &kind), S_OK);
    EXPECT_EQ(kind, TKIND_COCLASS);
    // For ITypeLib, index -1 asks for the library's own name and help string. GetClassInfo with a
    // null out-pointer gives E_POINTER.
    EXPECT_EQ(Documentation(pLibrary.Get(), -1), "VormelMP4IPControl: VormelMP4IPControl 1.1 Type Library");
    EXPECT_EQ(control.As<IProvideClassInfo>()->GetClassInfo(nullptr), E_POINTER);
}

// A dispatch table that says one thing and a type library that says another are refused.
TEST(CameraControlTypeInfo, ADispatchTableThatDiffersFromTheTypeInformationIsRefused)
{
    TestControl control;
    const ComPtr<ITypeInfo> pDispatch = DispatchTypeInfo(control);
    ASSERT_TRUE(pDispatch);
    // DispatchTable gives the rows the control's IDispatch dispatches by. CheckDispatchTable
    // compares them with the type information and accepts the table unchanged.
    const std::span<const DispatchMember> table = VormelMP4IPCameraControl::DispatchTable();
    EXPECT_EQ(CheckDispatchTable(pDispatch.Get(), table), S_OK);

    const std::vector<DispatchMember> original(table.begin(), table.end());
    // Five copies of the table each get one change, and each must be refused with
    // TYPE_E_TYPEMISMATCH. Index 11 is the GetVideoWidth row renamed here.
    std::vector<std::vector<DispatchMember>> variants(5, original);
    variants[0][7].vt = VT_I4;                   // URL put of another type
    variants[1][11].pszName = u"GetVideoWidths"; // another name
    variants[2][12].dispid = 7;                  // another DISPID
    variants[3][13].kind = DispatchKind::PropertyGet;
    variants[4].pop_back(); // a member missing
    for (size_t i = 0; i < variants.size(); ++i)
        EXPECT_EQ(CheckDispatchTable(pDispatch.Get(), variants[i]), TYPE_E_TYPEMISMATCH) << i;
    std::vector<DispatchMember> extra = original;
    // An extra member with the unused DISPID 7 and a real handler is refused as well, so the table
    // must match exactly, with nothing more and nothing less.
    extra.push_back({7, u"Extra", DispatchKind::Method, VT_I4, original[11].pfnInvoke});
    EXPECT_EQ(CheckDispatchTable(pDispatch.Get(), extra), TYPE_E_TYPEMISMATCH);
}

TEST(CameraControlTypeInfo, EnumConnectionPointsGivesBothPoints)
{
    TestControl control;
    const ComPtr<IConnectionPointContainer> pContainer = control.As<IConnectionPointContainer>();
    // AddRef followed by Release returns the count after the release, so the count is read without
    // changing it.
    const auto referenceCount = [&] {
        pContainer->AddRef();
        return pContainer->Release();
    };
    const ULONG nReferences = referenceCount();
    ComPtr<IEnumConnectionPoints> pEnum;
    ASSERT_EQ(pContainer->EnumConnectionPoints(pEnum.ReleaseAndGetAddressOf()), S_OK);

    IConnectionPoint* points[3] = {};
    ULONG nFetched = 0;
    // Asking for three points when only two exist gives S_FALSE with two fetched. Each point
    // handed out holds a reference, so each is released after use.
    ASSERT_EQ(pEnum->Next(3, points, &nFetched), S_FALSE) << "two of three";
    ASSERT_EQ(nFetched, 2u);
    IID iids[2] = {};
    for (ULONG i = 0; i < nFetched; ++i) {
        EXPECT_EQ(points[i]->GetConnectionInterface(&iids[i]), S_OK);
        ComPtr<IConnectionPoint> pFound;
        ASSERT_EQ(pContainer->FindConnectionPoint(iids[i], pFound.ReleaseAndGetAddressOf()), S_OK);
        EXPECT_EQ(pFound.Get(), points[i]) << "the same points FindConnectionPoint gives";
        points[i]->Release();
    }
    // IPropertyNotifySink comes first and the event dispinterface second.
    EXPECT_EQ(iids[0], IID_IPropertyNotifySink);
    EXPECT_EQ(iids[1], DIID__IVormelMP4IPCameraControlEvents);
    EXPECT_EQ(pEnum->Next(1, points, nullptr), S_FALSE) << "at the end";

    // Reset, Skip and Clone keep their places.
    ASSERT_EQ(pEnum->Reset(), S_OK);
    // After Reset and Skip(1), the clone starts at the same place, so its first Next gives the
    // second point.
    ASSERT_EQ(pEnum->Skip(1), S_OK);
    ComPtr<IEnumConnectionPoints> pClone;
    ASSERT_EQ(pEnum->Clone(pClone.ReleaseAndGetAddressOf()), S_OK);
    ComPtr<IConnectionPoint> pSecond;
    ASSERT_EQ(pClone->Next(1, pSecond.ReleaseAndGetAddressOf(), nullptr), S_OK);
    IID iid{};
    ASSERT_EQ(pSecond->GetConnectionInterface(&iid), S_OK);
    EXPECT_EQ(iid, DIID__IVormelMP4IPCameraControlEvents);
    // The enumerator is still at position 1, so skipping two passes the end and gives S_FALSE.
    EXPECT_EQ(pEnum->Skip(2), S_FALSE);
    EXPECT_EQ(pEnum->Next(2, points, nullptr), E_POINTER) << "more than one needs the count";
    EXPECT_EQ(pContainer->EnumConnectionPoints(nullptr), E_POINTER);

    // The enumerators hold the points, and so the control, until they are released.
    EXPECT_GT(referenceCount(), nReferences);
    pEnum.Reset();
    pClone.Reset();
    pSecond.Reset();
    // Once both enumerators and the fetched point are released, the count returns to where it was
    // before enumeration.
    EXPECT_EQ(referenceCount(), nReferences);
}

} // namespace
