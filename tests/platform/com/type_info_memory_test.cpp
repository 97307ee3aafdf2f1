// Type information when memory runs short: each method either answers E_OUTOFMEMORY with its
// out-parameters in their failure state or needs no memory at all; no exception crosses the
// interface and nothing leaks. This program replaces the global allocation functions so that a test
// can refuse its own thread's allocations from the n-th on; each method is called with n = 1, 2, ...
// until it no longer meets a refusal, which reaches every allocation it makes.

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <ostream>
#include <string>
#include <string_view>

#include "platform/com/com_object.h"
#include "platform/com/type_library_loading.h"

namespace {

// This thread's allocations since the refusal was armed, the first of them to fail (0: none
// fails) and how many failed.
thread_local size_t t_nAllocations = 0;
thread_local size_t t_nFirstRefused = 0;
thread_local size_t t_nRefused = 0;

void* Allocate(size_t nSize) noexcept
{
    if (t_nFirstRefused != 0 && ++t_nAllocations >= t_nFirstRefused) {
        ++t_nRefused;
        return nullptr;
    }
    return std::malloc(nSize != 0 ? nSize : 1);
}

void* AllocateOrThrow(size_t nSize)
{
    if (void* p = Allocate(nSize))
        return p;
    throw std::bad_alloc();
}

} // namespace

void* operator new(size_t nSize) { return AllocateOrThrow(nSize); }
void* operator new[](size_t nSize) { return AllocateOrThrow(nSize); }
void* operator new(size_t nSize, const std::nothrow_t&) noexcept { return Allocate(nSize); }
void* operator new[](size_t nSize, const std::nothrow_t&) noexcept { return Allocate(nSize); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

// Refuses this thread's allocations from the n-th on while it lives, also when the call throws.
class RefusalFrom {
public:
    explicit RefusalFrom(size_t nFirstRefused)
    {
        t_nAllocations = 0;
        t_nRefused = 0;
        t_nFirstRefused = nFirstRefused;
    }
    ~RefusalFrom() { t_nFirstRefused = 0; }
    RefusalFrom(const RefusalFrom&) = delete;
    RefusalFrom& operator=(const RefusalFrom&) = delete;
};

// What one call gave: its result, whether an allocation was refused during it, and whether its
// out-parameters are in their failure state (null, zero).
struct Outcome {
    HRESULT hr = E_UNEXPECTED;
    bool bRefused = false;
    bool bOutsEmpty = false;
};

// Makes the call with allocations refused from the n-th on and notes its result and whether it met
// a refusal.
template <class Call>
void CallRefusingFrom(size_t nFirstRefused, Outcome& outcome, Call&& call)
{
    RefusalFrom refusal(nFirstRefused);
    outcome.hr = call();
    outcome.bRefused = t_nRefused > 0;
}

// What an out-parameter holds before the call, so that a method that leaves it alone is seen.
alignas(16) unsigned char g_stale[64];
template <class T>
T* Stale()
{
    return reinterpret_cast<T*>(g_stale);
}

const char kLibrary[] = "vormel-typelib 1\n"
                        "Library {4B7E2A90-1C3D-4E5F-9A0B-C1D2E3F40516} Shortage\n"
                        "HelpString \"The library.\"\n"
                        "Version 1.0\n"
                        "LCID 0x0409\n"
                        "Alias SWITCHED VARIANT_BOOL\n"
                        "Interface dual {93C4E7A2-5B1F-4A6D-B2E8-0F7C3D1A6E94} IShortageDual \"The interface.\"\n"
                        "Function 5 method PickPicture \"Picks a picture.\"\n"
                        "Param in long pictureNumber\n"
                        "Param in SWITCHED switchedOn\n"
                        "Param out,retval BSTR pickedName\n";
constexpr GUID kDualIid = {0x93C4E7A2, 0x5B1F, 0x4A6D, {0xB2, 0xE8, 0x0F, 0x7C, 0x3D, 0x1A, 0x6E, 0x94}};
constexpr MEMBERID kPick = 5;

// The library and the dispatch view of its dual interface, made with all the memory they need.
struct Subject {
    ComPtr<ITypeLib> pLibrary;
    ComPtr<ITypeInfo> pDual;
};

Subject MakeSubject()
{
    Subject subject;
    TypeLibDescription description;
    EXPECT_EQ(ParseTypeLibDescription(kLibrary, description), S_OK);
    EXPECT_EQ(CreateTypeLibFromDescription(std::move(description), subject.pLibrary.ReleaseAndGetAddressOf()), S_OK);
    if (subject.pLibrary) {
        EXPECT_EQ(subject.pLibrary->GetTypeInfo(1, subject.pDual.ReleaseAndGetAddressOf()), S_OK);
    }
    return subject;
}

// Calls one method with allocations refused from the n-th on; with allocations allowed again,
// checks what a success gave and gives it back.
using CaseCall = Outcome (*)(const Subject& subject, size_t nFirstRefused);

// A type info a call gave: checked to be the dual interface's, then released.
void CheckDualTypeInfo(ITypeInfo* pInfo)
{
    ComPtr<ITypeInfo> pOwned;
    pOwned.Attach(pInfo);
    TYPEATTR* pAttr = nullptr;
    ASSERT_EQ(pOwned->GetTypeAttr(&pAttr), S_OK);
    EXPECT_EQ(pAttr->guid, kDualIid);
    pOwned->ReleaseTypeAttr(pAttr);
}

// A call (of ITypeInfo** out) that gives the dual interface's type info.
template <class Call>
Outcome TypeInfoOutcome(size_t nFirstRefused, Call&& call)
{
    Outcome outcome;
    ITypeInfo* pInfo = Stale<ITypeInfo>();
    CallRefusingFrom(nFirstRefused, outcome, [&] { return call(&pInfo); });
    outcome.bOutsEmpty = pInfo == nullptr;
    if (outcome.hr == S_OK)
        CheckDualTypeInfo(pInfo);
    return outcome;
}

// A call (of BSTR* name and help out) that gives the expected name and help string.
template <class Call>
Outcome DocumentationOutcome(size_t nFirstRefused, std::u16string_view expectedName, std::u16string_view expectedHelp,
                             Call&& call)
{
    Outcome outcome;
    BSTR name = Stale<OLECHAR>();
    BSTR help = Stale<OLECHAR>();
    CallRefusingFrom(nFirstRefused, outcome, [&] { return call(&name, &help); });
    outcome.bOutsEmpty = name == nullptr && help == nullptr;
    if (outcome.hr == S_OK) {
        EXPECT_EQ(BstrView(name), expectedName);
        EXPECT_EQ(BstrView(help), expectedHelp);
        SysFreeString(name);
        SysFreeString(help);
    }
    return outcome;
}

struct MemoryCase {
    const char* pszName;
    // Whether the method needs memory at all; one that does not succeeds with every allocation
    // refused.
    bool bNeedsMemory;
    CaseCall pfnCall;
};

void PrintTo(const MemoryCase& memoryCase, std::ostream* pStream) { *pStream << memoryCase.pszName; }

const MemoryCase kCases[] = {
    {"TypeInfoGetTypeAttr", true,
     [](const Subject& subject, size_t nFirstRefused) {
         Outcome outcome;
         TYPEATTR* pAttr = Stale<TYPEATTR>();
         CallRefusingFrom(nFirstRefused, outcome, [&] { return subject.pDual->GetTypeAttr(&pAttr); });
         outcome.bOutsEmpty = pAttr == nullptr;
         if (outcome.hr == S_OK) {
             EXPECT_EQ(pAttr->typekind, TKIND_DISPATCH);
             EXPECT_EQ(pAttr->cFuncs, 1);
             subject.pDual->ReleaseTypeAttr(pAttr);
         }
         return outcome;
     }},
    {"TypeInfoGetFuncDesc", true,
     [](const Subject& subject, size_t nFirstRefused) {
         Outcome outcome;
         FUNCDESC* pDesc = Stale<FUNCDESC>();
         CallRefusingFrom(nFirstRefused, outcome, [&] { return subject.pDual->GetFuncDesc(0, &pDesc); });
         outcome.bOutsEmpty = pDesc == nullptr;
         if (outcome.hr == S_OK) {
             EXPECT_EQ(pDesc->memid, kPick);
             EXPECT_EQ(pDesc->cParams, 2);
             EXPECT_EQ(pDesc->elemdescFunc.tdesc.vt, VT_BSTR);
             subject.pDual->ReleaseFuncDesc(pDesc);
         }
         return outcome;
     }},
    {"TypeInfoGetNames", false,
     [](const Subject& subject, size_t nFirstRefused) {
         Outcome outcome;
         BSTR names[4] = {};
         UINT cNames = 99;
         CallRefusingFrom(nFirstRefused, outcome, [&] { return subject.pDual->GetNames(kPick, names, 4, &cNames); });
         outcome.bOutsEmpty = cNames == 0 && names[0] == nullptr && names[1] == nullptr && names[2] == nullptr;
         if (outcome.hr == S_OK) {
             EXPECT_EQ(cNames, 3u);
             EXPECT_EQ(BstrView(names[0]), u"PickPicture");
             EXPECT_EQ(BstrView(names[2]), u"switchedOn");
         }
         for (BSTR name : names)
             SysFreeString(name);
         return outcome;
     }},
    {"TypeInfoGetIDsOfNames", false,
     [](const Subject& subject, size_t nFirstRefused) {
         Outcome outcome;
         std::u16string member = u"PICKPICTURE";
         std::u16string param = u"SwitchedOn";
         LPOLESTR lookup[] = {member.data(), param.data()};
         MEMBERID ids[2] = {};
         CallRefusingFrom(nFirstRefused, outcome, [&] { return subject.pDual->GetIDsOfNames(lookup, 2, ids); });
         outcome.bOutsEmpty = ids[0] == MEMBERID_NIL && ids[1] == MEMBERID_NIL;
         if (outcome.hr == S_OK) {
             EXPECT_EQ(ids[0], kPick);
             EXPECT_EQ(ids[1], 1);
         }
         return outcome;
     }},
    {"TypeInfoGetDocumentation", false,
     [](const Subject& subject, size_t nFirstRefused) {
         return DocumentationOutcome(nFirstRefused, u"PickPicture", u"Picks a picture.", [&](BSTR* pName, BSTR* pHelp) {
             return subject.pDual->GetDocumentation(kPick, pName, pHelp, nullptr, nullptr);
         });
     }},
    {"TypeInfoGetRefTypeInfo", true,
     [](const Subject& subject, size_t nFirstRefused) {
         return TypeInfoOutcome(nFirstRefused,
                                [&](ITypeInfo** ppInfo) { return subject.pDual->GetRefTypeInfo(1, ppInfo); });
     }},
    {"TypeLibGetLibAttr", true,
     [](const Subject& subject, size_t nFirstRefused) {
         Outcome outcome;
         TLIBATTR* pAttr = Stale<TLIBATTR>();
         CallRefusingFrom(nFirstRefused, outcome, [&] { return subject.pLibrary->GetLibAttr(&pAttr); });
         outcome.bOutsEmpty = pAttr == nullptr;
         if (outcome.hr == S_OK) {
             EXPECT_EQ(pAttr->lcid, 0x409u);
             EXPECT_EQ(pAttr->wMajorVerNum, 1);
             subject.pLibrary->ReleaseTLibAttr(pAttr);
         }
         return outcome;
     }},
    {"TypeLibGetTypeInfo", true,
     [](const Subject& subject, size_t nFirstRefused) {
         return TypeInfoOutcome(nFirstRefused,
                                [&](ITypeInfo** ppInfo) { return subject.pLibrary->GetTypeInfo(1, ppInfo); });
     }},
    {"TypeLibGetTypeInfoOfGuid", true,
     [](const Subject& subject, size_t nFirstRefused) {
         return TypeInfoOutcome(
             nFirstRefused, [&](ITypeInfo** ppInfo) { return subject.pLibrary->GetTypeInfoOfGuid(kDualIid, ppInfo); });
     }},
    {"TypeLibGetDocumentation", false,
     [](const Subject& subject, size_t nFirstRefused) {
         return DocumentationOutcome(nFirstRefused, u"Shortage", u"The library.", [&](BSTR* pName, BSTR* pHelp) {
             return subject.pLibrary->GetDocumentation(-1, pName, pHelp, nullptr, nullptr);
         });
     }},
};

// More refusals than any of these methods has allocations.
constexpr size_t kMaxSteps = 64;

class TypeInfoMemory : public testing::TestWithParam<MemoryCase> {};

TEST_P(TypeInfoMemory, EachRefusalGivesOutOfMemoryThenTheCallSucceeds)
{
    const MemoryCase& memoryCase = GetParam();
    const Subject subject = MakeSubject();
    ASSERT_TRUE(subject.pDual);
    size_t nFailedSteps = 0;
    for (size_t nFirstRefused = 1;; ++nFirstRefused) {
        ASSERT_LE(nFirstRefused, kMaxSteps);
        SCOPED_TRACE("allocations refused from number " + std::to_string(nFirstRefused));
        const Outcome outcome = memoryCase.pfnCall(subject, nFirstRefused);
        if (!outcome.bRefused) {
            EXPECT_EQ(outcome.hr, S_OK);
            break;
        }
        ++nFailedSteps;
        EXPECT_EQ(outcome.hr, E_OUTOFMEMORY);
        EXPECT_TRUE(outcome.bOutsEmpty);
    }
    EXPECT_EQ(nFailedSteps > 0, memoryCase.bNeedsMemory) << nFailedSteps << " calls met a refusal";
    // Memory back: the call succeeds again.
    EXPECT_EQ(memoryCase.pfnCall(subject, 0).hr, S_OK);
}

INSTANTIATE_TEST_SUITE_P(Methods, TypeInfoMemory, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<MemoryCase>& info) { return info.param.pszName; });

} // namespace
