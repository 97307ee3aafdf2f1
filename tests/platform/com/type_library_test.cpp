// Type libraries at run time: loaded from a module file (also a damaged one) and through their
// registration, and the edges of ITypeLib and ITypeInfo over a description.
#include "platform/com/com_object.h"
#include "platform/com/type_library_loading.h"
#include "platform/registry/type_library.h"
#include "tests/platform/registry/module_copies.h"
#include "tests/support/registry_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The library id that the description inside CONTROL_RESOURCES_MODULE declares, used for registry
// lookups.
constexpr GUID kLibId = {0x4B7E2A90, 0x1C3D, 0x4E5F, {0x9A, 0x0B, 0xC1, 0xD2, 0xE3, 0xF4, 0x05, 0x16}};

// The module's file with one text of its type-library description replaced by another of the same
// length, so that the file stays a well-formed module.
std::string Damaged(const ModuleCopies& copies, const std::string& from, const std::string& to)
{
    EXPECT_EQ(from.size(), to.size());
    // Only the copy is rewritten, so CONTROL_RESOURCES_MODULE stays intact for the undamaged
    // library loaded by the test.
    const std::string path = copies.Copy(CONTROL_RESOURCES_MODULE, "damaged.so").string();
    std::string bytes = ReadFileBytes(path);
    // Only the first occurrence is replaced; when the text is missing the failure is recorded and
    // the copy is written back without any change.
    const size_t nAt = bytes.find(from);
    EXPECT_NE(nAt, std::string::npos) << from;
    if (nAt != std::string::npos)
        bytes.replace(nAt, from.size(), to);
    WriteFileBytes(path, bytes);
    return path;
}

TEST(TypeLibLoad, ReadsTheLibraryOfAModuleFileAndRefusesADamagedOne)
{
    ComPtr<ITypeLib> pLibrary;
    ASSERT_EQ(LoadTypeLib(ToUtf16(CONTROL_RESOURCES_MODULE).c_str(), pLibrary.ReleaseAndGetAddressOf()), S_OK);
    // The count includes the alias as well as the interfaces and the class.
    EXPECT_EQ(pLibrary->GetTypeInfoCount(), 4u) << "OLE_COLOR, the two interfaces and the class";

    ModuleCopies copies;
    struct Damage {
        std::string from;
        std::string to;
    };
    // Each replacement keeps the byte count: "in,retval " gets a trailing space to match
    // "out,retval", and the zero-byte text is built with an explicit length of 21, because a plain
    // literal would stop at the zero and give 20 characters, failing the size check in Damaged.
    const Damage damages[] = {
        {"vormel-typelib 1", "vormel-typelib 9"},                               // another format
        {"Param out,retval OLE_COLOR pclr", "Param out,retval OLE_CALOR pclr"}, // no such type
        {"Function 4 method", "Function 3 method"},                             // one DISPID, two names
        {"Param out,retval long pHWND", "Param in,retval  long pHWND"},         // a get without its retval
        {"Implements default IVormel", "Implements default JVormel"},           // no such interface
        {"Alias OLE_COLOR ULONG", std::string("Alias OLE_COLOR ULON\0", 21)},   // a zero byte
        {"Interface dual {93C4E7A2", "Interface dual {93C4E7A_"},               // a broken IID
    };
    for (const Damage& damage : damages) {
        const std::string path = Damaged(copies, damage.from, damage.to);
        // The out pointer starts non-null, pointing at the good library, so the following check
        // proves that a failed load clears it.
        ITypeLib* pDamaged = pLibrary.Get();
        EXPECT_EQ(LoadTypeLib(ToUtf16(path).c_str(), &pDamaged), TYPE_E_UNSUPFORMAT) << damage.to;
        EXPECT_EQ(pDamaged, nullptr);
    }
    // A missing file, a module that carries no library and a null path all give
    // TYPE_E_CANTLOADLIBRARY and clear the out pointer; only a null out pointer gives
    // E_INVALIDARG.
    ITypeLib* pNone = pLibrary.Get();
    EXPECT_EQ(LoadTypeLib(u"/nonexistent/lib.so", &pNone), TYPE_E_CANTLOADLIBRARY);
    EXPECT_EQ(pNone, nullptr);
    EXPECT_EQ(LoadTypeLib(ToUtf16(CREATION_TEST_SERVER).c_str(), &pNone), TYPE_E_CANTLOADLIBRARY) << "no library in it";
    EXPECT_EQ(LoadTypeLib(nullptr, &pNone), TYPE_E_CANTLOADLIBRARY);
    EXPECT_EQ(LoadTypeLib(u"/nonexistent/lib.so", nullptr), E_INVALIDARG);
}

TEST(TypeLibLoad, FindsTheLibraryThroughItsRegistrationUntilItIsRemoved)
{
    ScopedRegistryFile registry;
    ComPtr<ITypeLib> pLibrary;
    // Before registration a lookup of version 1.0 fails.
    EXPECT_EQ(LoadRegTypeLib(kLibId, 1, 0, 0x409, pLibrary.ReleaseAndGetAddressOf()), TYPE_E_LIBNOTREGISTERED);

    TypeLibDescription description;
    const std::u16string path = ToUtf16(CONTROL_RESOURCES_MODULE);
    ASSERT_EQ(LoadTypeLibDescription(path.c_str(), description), S_OK);
    // The description read from the module is registered under the module's own path, which
    // LoadRegTypeLib then loads from.
    ASSERT_EQ(RegisterTypeLib(description, path.c_str(), nullptr), S_OK);
    ASSERT_EQ(LoadRegTypeLib(kLibId, 1, 0, 0x409, pLibrary.ReleaseAndGetAddressOf()), S_OK);
    TLIBATTR* pAttr = nullptr;
    ASSERT_EQ(pLibrary->GetLibAttr(&pAttr), S_OK);
    EXPECT_EQ(pAttr->guid, kLibId);
    EXPECT_EQ(pAttr->lcid, 0x409u);
    EXPECT_EQ(pAttr->syskind, SYS_LINUX64);
    pLibrary->ReleaseTLibAttr(pAttr);
    // The registered 1.0 does not satisfy a request for 1.1, and the failed lookup leaves the
    // pointer empty, as the next check shows.
    EXPECT_EQ(LoadRegTypeLib(kLibId, 1, 1, 0x409, pLibrary.ReleaseAndGetAddressOf()), TYPE_E_LIBNOTREGISTERED);
    EXPECT_FALSE(pLibrary);

    // A registration whose file is gone loads nothing.
    TypeLibDescription moved = description;
    // A second registration, 1.5, alongside 1.0 but pointing at a file that does not exist.
    moved.wMinorVerNum = 5;
    ASSERT_EQ(RegisterTypeLib(moved, u"/nonexistent/lib.so", nullptr), S_OK);
    // The request for 1.0 now fails to load, so the lookup picked the higher minor version 1.5
    // over the exact 1.0.
    EXPECT_EQ(LoadRegTypeLib(kLibId, 1, 0, 0x409, pLibrary.ReleaseAndGetAddressOf()), TYPE_E_CANTLOADLIBRARY);
    ASSERT_EQ(UnRegisterTypeLib(moved.strLibId.c_str(), 1, 5, 0x409, SYS_LINUX64), S_OK);

    // Once both versions are removed, the lookup fails exactly as it did before registration.
    ASSERT_EQ(UnRegisterTypeLib(description.strLibId.c_str(), 1, 0, 0x409, SYS_LINUX64), S_OK);
    EXPECT_EQ(LoadRegTypeLib(kLibId, 1, 0, 0x409, pLibrary.ReleaseAndGetAddressOf()), TYPE_E_LIBNOTREGISTERED);
    EXPECT_EQ(LoadRegTypeLib(kLibId, 1, 0, 0x409, nullptr), E_INVALIDARG);
}

// Three types in this order: the alias FLAG, the dual interface IDual with method 5 (three
// parameters, the last out,retval) and property put 6, and an empty dispinterface.
const char kSmall[] = "vormel-typelib 1\n"
                      "Library {4B7E2A90-1C3D-4E5F-9A0B-C1D2E3F40516} Small\n"
                      "Version 2.3\n"
                      "LCID 0x0407\n"
                      "Alias FLAG VARIANT_BOOL\n"
                      "Interface dual {93C4E7A2-5B1F-4A6D-B2E8-0F7C3D1A6E94} IDual \"\"\n"
                      "Function 5 method Pick \"Picks.\"\n"
                      "Param in long first\n"
                      "Param in FLAG second\n"
                      "Param out,retval BSTR picked\n"
                      "Function 6 propput Flag \"\"\n"
                      "Param in FLAG value\n"
                      "Interface dispinterface {A2D5F803-7E4C-4B19-95AF-3E6B1C8D2F07} _IEvents \"\"\n";

// Failures are recorded with EXPECT rather than ASSERT, so the caller can receive an empty
// pointer.
ComPtr<ITypeLib> SmallLibrary()
{
    TypeLibDescription description;
    EXPECT_EQ(ParseTypeLibDescription(kSmall, description), S_OK);
    ComPtr<ITypeLib> pLibrary;
    EXPECT_EQ(CreateTypeLibFromDescription(std::move(description), pLibrary.ReleaseAndGetAddressOf()), S_OK);
    return pLibrary;
}

TEST(TypeInfoObjects, ReferencesReachOnlyTypesOfTheLibrary)
{
    const ComPtr<ITypeLib> pLibrary = SmallLibrary();
    ASSERT_EQ(pLibrary->GetTypeInfoCount(), 3u);
    // Both interfaces appear as TKIND_DISPATCH; for the dual one, the interface form is reached
    // only through the view.
    const TYPEKIND kinds[] = {TKIND_ALIAS, TKIND_DISPATCH, TKIND_DISPATCH};
    for (UINT i = 0; i < 3; ++i) {
        // TKIND_ENUM is a kind that no type in kSmall has, so a passing check cannot come from an
        // untouched value.
        TYPEKIND kind = TKIND_ENUM;
        ASSERT_EQ(pLibrary->GetTypeInfoType(i, &kind), S_OK);
        EXPECT_EQ(kind, kinds[i]);
    }
    ComPtr<ITypeInfo> pInfo;
    TYPEKIND kind = TKIND_ENUM;
    EXPECT_EQ(pLibrary->GetTypeInfoType(3, &kind), TYPE_E_ELEMENTNOTFOUND);
    EXPECT_EQ(pLibrary->GetTypeInfo(3, pInfo.ReleaseAndGetAddressOf()), TYPE_E_ELEMENTNOTFOUND);
    EXPECT_EQ(pLibrary->GetTypeInfoOfGuid(GUID_NULL, pInfo.ReleaseAndGetAddressOf()), TYPE_E_ELEMENTNOTFOUND)
        << "an alias has no GUID to be found by";

    // The alias names its base type.
    ASSERT_EQ(pLibrary->GetTypeInfo(0, pInfo.ReleaseAndGetAddressOf()), S_OK);
    TYPEATTR* pAttr = nullptr;
    ASSERT_EQ(pInfo->GetTypeAttr(&pAttr), S_OK);
    EXPECT_EQ(pAttr->typekind, TKIND_ALIAS);
    // FLAG is declared as VARIANT_BOOL, so the alias reports VT_BOOL and that type's size.
    EXPECT_EQ(pAttr->tdescAlias.vt, VT_BOOL);
    EXPECT_EQ(pAttr->cbSizeInstance, sizeof(VARIANT_BOOL));
    pInfo->ReleaseTypeAttr(pAttr);
    pInfo->ReleaseTypeAttr(pAttr); // again: nothing happens
    TYPEATTR foreign{};
    // A block that the type info never handed out is accepted as well; the test only requires that
    // neither call crashes.
    pInfo->ReleaseTypeAttr(&foreign);

    // The interface view exists for the dual interface only; an index is a type's or nothing.
    ComPtr<ITypeInfo> pDual;
    ASSERT_EQ(pLibrary->GetTypeInfo(1, pDual.ReleaseAndGetAddressOf()), S_OK);
    // None of these handles names a type reachable from IDual; each is refused, and the out
    // pointer, preset to pDual, is cleared.
    const HREFTYPE bad[] = {3, 0x80000000u | 2, 0x80000000u | 0, 0x7FFFFFFFu};
    for (const HREFTYPE hRef : bad) {
        ITypeInfo* pNone = pDual.Get();
        EXPECT_EQ(pDual->GetRefTypeInfo(hRef, &pNone), TYPE_E_ELEMENTNOTFOUND) << std::hex << hRef;
        EXPECT_EQ(pNone, nullptr);
    }
    HREFTYPE hRef = 0;
    ASSERT_EQ(pDual->GetRefTypeOfImplType(static_cast<UINT>(-1), &hRef), S_OK);
    ComPtr<ITypeInfo> pView;
    ASSERT_EQ(pDual->GetRefTypeInfo(hRef, pView.ReleaseAndGetAddressOf()), S_OK);
    // The view has no view of its own, and IDual lists no implemented type at index 0.
    EXPECT_EQ(pView->GetRefTypeOfImplType(static_cast<UINT>(-1), &hRef), TYPE_E_ELEMENTNOTFOUND);
    EXPECT_EQ(pDual->GetRefTypeOfImplType(0, &hRef), TYPE_E_ELEMENTNOTFOUND);
    ComPtr<ITypeLib> pContaining;
    UINT nIndex = 0;
    ASSERT_EQ(pView->GetContainingTypeLib(pContaining.ReleaseAndGetAddressOf(), &nIndex), S_OK);
    EXPECT_EQ(pContaining.Get(), pLibrary.Get());
    // The view reports IDual's library index, 1, so it belongs to the same library entry.
    EXPECT_EQ(nIndex, 1u);
}

TEST(TypeInfoObjects, ParametersOfAMethodInBothViews)
{
    const ComPtr<ITypeLib> pLibrary = SmallLibrary();
    ComPtr<ITypeInfo> pDual;
    ASSERT_EQ(pLibrary->GetTypeInfo(1, pDual.ReleaseAndGetAddressOf()), S_OK);
    HREFTYPE hRef = 0;
    ComPtr<ITypeInfo> pView;
    ASSERT_EQ(pDual->GetRefTypeOfImplType(static_cast<UINT>(-1), &hRef), S_OK);
    ASSERT_EQ(pDual->GetRefTypeInfo(hRef, pView.ReleaseAndGetAddressOf()), S_OK);

    FUNCDESC* pDesc = nullptr;
    // In the view, Pick keeps all three parameters, with the retval as a pointer to BSTR and
    // HRESULT as the return type.
    ASSERT_EQ(pView->GetFuncDesc(0, &pDesc), S_OK);
    ASSERT_EQ(pDesc->cParams, 3);
    EXPECT_EQ(pDesc->lprgelemdescParam[0].tdesc.vt, VT_I4);
    EXPECT_EQ(pDesc->lprgelemdescParam[1].tdesc.vt, VT_USERDEFINED);
    // Handle 0 has the same number as the alias's library index.
    EXPECT_EQ(pDesc->lprgelemdescParam[1].tdesc.hreftype, 0u) << "the alias";
    EXPECT_EQ(pDesc->lprgelemdescParam[2].tdesc.vt, VT_PTR);
    EXPECT_EQ(pDesc->lprgelemdescParam[2].tdesc.lptdesc->vt, VT_BSTR);
    EXPECT_EQ(pDesc->lprgelemdescParam[2].paramdesc.wParamFlags, PARAMFLAG_FOUT | PARAMFLAG_FRETVAL);
    EXPECT_EQ(pDesc->elemdescFunc.tdesc.vt, VT_HRESULT);
    pView->ReleaseFuncDesc(pDesc);
    ASSERT_EQ(pDual->GetFuncDesc(0, &pDesc), S_OK);
    // In the dispatch form the retval parameter is removed and becomes the return type, leaving 2
    // of the 3 parameters.
    EXPECT_EQ(pDesc->cParams, 2);
    EXPECT_EQ(pDesc->elemdescFunc.tdesc.vt, VT_BSTR);
    pDual->ReleaseFuncDesc(pDesc);

    // Names: the member, then its parameters in the view, as many as asked for.
    BSTR names[4] = {};
    UINT cNames = 0;
    // Four slots give Pick, first, second and picked, so all four are filled and freed below.
    ASSERT_EQ(pView->GetNames(5, names, 4, &cNames), S_OK);
    ASSERT_EQ(cNames, 4u);
    EXPECT_EQ(BstrView(names[3]), u"picked");
    for (BSTR name : names)
        SysFreeString(name);
    // With only 2 slots, cNames is capped at the request: the member name and its first parameter.
    ASSERT_EQ(pDual->GetNames(5, names, 2, &cNames), S_OK);
    ASSERT_EQ(cNames, 2u);
    EXPECT_EQ(BstrView(names[0]), u"Pick");
    EXPECT_EQ(BstrView(names[1]), u"first");
    SysFreeString(names[0]);
    SysFreeString(names[1]);
    // kSmall defines only members 5 and 6.
    EXPECT_EQ(pDual->GetNames(7, names, 2, &cNames), TYPE_E_ELEMENTNOTFOUND);

    // The lookup ignores case: "pick" finds Pick (5), and "SECOND" finds the parameter second,
    // whose id is its position 1 among the parameters.
    std::u16string second = u"SECOND";
    std::u16string pick = u"pick";
    LPOLESTR lookup[] = {pick.data(), second.data()};
    MEMBERID ids[2] = {};
    ASSERT_EQ(pDual->GetIDsOfNames(lookup, 2, ids), S_OK);
    EXPECT_EQ(ids[0], 5);
    EXPECT_EQ(ids[1], 1);
}

// Records the calls the type information passes on.
class RecordingDispatch : public CComObjectRoot, public IDispatch {
public:
    virtual ~RecordingDispatch() = default;
    static std::span<const InterfaceEntry> InterfaceTable()
    {
        static constexpr InterfaceEntry kTable[] = {InterfaceRow<RecordingDispatch, IDispatch>()};
        return kTable;
    }
    // Only Invoke is expected to be reached through the type information; the other entries return
    // E_NOTIMPL.
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID dispid, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pParams, VARIANT*, EXCEPINFO*,
                   UINT*) override
    {
        // Each call is logged as "dispid flags lcid cArgs"; cArgs is shown as 99 for a null
        // DISPPARAMS, and " riid" is appended when the interface id is not IID_NULL.
        m_calls.push_back(std::to_string(dispid) + " " + std::to_string(wFlags) + " " + std::to_string(lcid) + " " +
                          std::to_string(pParams != nullptr ? pParams->cArgs : 99) + (riid == IID_NULL ? "" : " riid"));
        return S_OK;
    }
    std::vector<std::string> m_calls;
};

TEST(TypeInfoObjects, InvokeCallsTheInstancesDispatchForMembersItDescribes)
{
    const ComPtr<ITypeLib> pLibrary = SmallLibrary();
    ComPtr<ITypeInfo> pDual;
    ASSERT_EQ(pLibrary->GetTypeInfo(1, pDual.ReleaseAndGetAddressOf()), S_OK);
    ComPtr<CComObject<RecordingDispatch>> pInstance(new CComObject<RecordingDispatch>());
    IDispatch* pvInstance = pInstance.Get();
    VARIANT argument{};
    // A property put needs its value passed as the single named argument DISPID_PROPERTYPUT.
    DISPID named = DISPID_PROPERTYPUT;
    DISPPARAMS put{&argument, &named, 1, 1};
    DISPPARAMS none{nullptr, nullptr, 0, 0};
    EXPECT_EQ(pDual->Invoke(pvInstance, 5, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr), S_OK);
    EXPECT_EQ(pDual->Invoke(pvInstance, 6, DISPATCH_PROPERTYPUT, &put, nullptr, nullptr, nullptr), S_OK);
    // Member 6 is only a propput, so a get is refused before reaching the instance; in the same
    // way method 5 refuses a put, and 8 is not a member at all.
    EXPECT_EQ(pDual->Invoke(pvInstance, 6, DISPATCH_PROPERTYGET, &none, nullptr, nullptr, nullptr),
              DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(pDual->Invoke(pvInstance, 5, DISPATCH_PROPERTYPUT, &put, nullptr, nullptr, nullptr),
              DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(pDual->Invoke(pvInstance, 8, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr), DISP_E_MEMBERNOTFOUND);
    // Only the two matching calls arrive, in order, with the flags 1 (DISPATCH_METHOD) and 4
    // (DISPATCH_PROPERTYPUT), the library's LCID 0x0407 (1031) and no riid suffix.
    EXPECT_EQ(pInstance->m_calls, (std::vector<std::string>{"5 1 1031 0", "6 4 1031 1"}));
}

} // namespace
