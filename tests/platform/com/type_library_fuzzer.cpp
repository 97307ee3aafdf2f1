// Arbitrary bytes as a type-library description: refused, or read into a library whose every type,
// member, parameter, reference and name can be walked, each name giving back its member's id.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/com/type_library_loading.h"

namespace {

// Any failed expectation aborts the process, and the fuzzing engine reports that as a crash
// together with the input that caused it.
void Check(bool bCondition)
{
    if (!bCondition)
        std::abort();
}

// Follows a parameter or return type down through every pointer level; a user-defined type found
// at the bottom must resolve through pTypeInfo's reference table.
void CheckType(ITypeInfo* pTypeInfo, const TYPEDESC& desc)
{
    if (desc.vt == VT_PTR) {
        Check(desc.lptdesc != nullptr);
        CheckType(pTypeInfo, *desc.lptdesc);
    } else if (desc.vt == VT_USERDEFINED) {
        ComPtr<ITypeInfo> pRef;
        // Only the success of the lookup matters; the ComPtr drops the resolved type info again
        // when it goes out of scope.
        Check(pTypeInfo->GetRefTypeInfo(desc.hreftype, pRef.ReleaseAndGetAddressOf()) == S_OK);
    }
}

// Walks every function and implemented type of one type info; bFollowViews lets a dual interface's
// other view be walked once, and that view is walked with false so the walk never bounces back.
void WalkType(ITypeInfo* pTypeInfo, bool bFollowViews)
{
    TYPEATTR* pAttr = nullptr;
    Check(pTypeInfo->GetTypeAttr(&pAttr) == S_OK);
    // Both counts are copied out first because pAttr must not be read after ReleaseTypeAttr.
    const UINT cFuncs = pAttr->cFuncs;
    const UINT cImplTypes = pAttr->cImplTypes;
    pTypeInfo->ReleaseTypeAttr(pAttr);
    for (UINT i = 0; i < cFuncs; ++i) {
        FUNCDESC* pDesc = nullptr;
        Check(pTypeInfo->GetFuncDesc(i, &pDesc) == S_OK);
        for (SHORT j = 0; j < pDesc->cParams; ++j)
            CheckType(pTypeInfo, pDesc->lprgelemdescParam[j].tdesc);
        CheckType(pTypeInfo, pDesc->elemdescFunc.tdesc);
        // The member's own name comes first in the filled slots, so a successful call with cNames
        // of 0 counts as a failure.
        BSTR names[40] = {};
        UINT cNames = 0;
        Check(pTypeInfo->GetNames(pDesc->memid, names, 40, &cNames) == S_OK && cNames >= 1);
        MEMBERID memid = MEMBERID_NIL;
        // Round trip: looking up the first name again must give back the same member id.
        Check(pTypeInfo->GetIDsOfNames(names, 1, &memid) == S_OK && memid == pDesc->memid);
        // Only the cNames filled entries are freed; the rest are still null from the zero
        // initialisation.
        for (UINT j = 0; j < cNames; ++j)
            SysFreeString(names[j]);
        BSTR name = nullptr;
        BSTR help = nullptr;
        Check(pTypeInfo->GetDocumentation(pDesc->memid, &name, &help, nullptr, nullptr) == S_OK);
        SysFreeString(name);
        SysFreeString(help);
        pTypeInfo->ReleaseFuncDesc(pDesc);
    }
    for (UINT i = 0; i < cImplTypes; ++i) {
        HREFTYPE hRef = 0;
        INT nFlags = 0;
        ComPtr<ITypeInfo> pImplemented;
        Check(pTypeInfo->GetRefTypeOfImplType(i, &hRef) == S_OK && pTypeInfo->GetImplTypeFlags(i, &nFlags) == S_OK);
        Check(pTypeInfo->GetRefTypeInfo(hRef, pImplemented.ReleaseAndGetAddressOf()) == S_OK);
    }
    HREFTYPE hRef = 0;
    ComPtr<ITypeInfo> pView;
    // Index -1 asks for the other view of a dual interface; for a type that has none the call
    // fails and nothing further is checked.
    if (bFollowViews && pTypeInfo->GetRefTypeOfImplType(static_cast<UINT>(-1), &hRef) == S_OK) {
        Check(pTypeInfo->GetRefTypeInfo(hRef, pView.ReleaseAndGetAddressOf()) == S_OK);
        WalkType(pView.Get(), false);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    TypeLibDescription description;
    // The parser may refuse any input, but a description it accepts must always build into a
    // library.
    if (ParseTypeLibDescription(std::string_view(reinterpret_cast<const char*>(pData), nSize), description) != S_OK)
        return 0;
    ComPtr<ITypeLib> pLibrary;
    Check(CreateTypeLibFromDescription(std::move(description), pLibrary.ReleaseAndGetAddressOf()) == S_OK);
    for (UINT i = 0; i < pLibrary->GetTypeInfoCount(); ++i) {
        ComPtr<ITypeInfo> pTypeInfo;
        Check(pLibrary->GetTypeInfo(i, pTypeInfo.ReleaseAndGetAddressOf()) == S_OK);
        WalkType(pTypeInfo.Get(), true);
    }
    return 0;
}
