/*
 * Tests in-process object creation against a registry kept in a test file. Register writes a
 * ProgID, its CLSID and the InprocServer32 library, CLSIDFromProgID resolves the ProgID, and
 * CoCreateInstance or CoGetClassObject loads that library and asks it for a class factory.
 * IsLoaded probes the process so the tests can see when CoFreeUnusedLibraries really unloads the
 * server copy. The failure tests give every broken step, from lookup to loading to the server's
 * answer, its own HRESULT and require out-pointers to end up null.
 */
#include "platform/com/guid.h"
#include "platform/com/object_creation.h"
#include "platform/registry/registrar.h"
#include "tests/platform/registry/module_copies.h"
#include "tests/support/registry_test_support.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <string>

namespace {

constexpr CLSID CLSID_CreationTestObject = {
    0x5A1B2C3D, 0x4E5F, 0x4061, {0x82, 0x73, 0x94, 0xA5, 0xB6, 0xC7, 0xD8, 0xE9}};
constexpr char16_t kTestClsid[] = u"{5A1B2C3D-4E5F-4061-8273-94A5B6C7D8E9}";
constexpr char16_t kOtherClsid[] = u"{11111111-2222-3333-4444-555555555555}";

// Whether the library at that path is loaded in the process now.
bool IsLoaded(const std::filesystem::path& path)
{
    // RTLD_NOLOAD returns a handle only for a library already loaded and never loads one; the
    // dlclose drops the reference that handle added, so the probe leaves the load count as it was.
    void* pHandle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (pHandle != nullptr)
        ::dlclose(pHandle);
    return pHandle != nullptr;
}

// A non-null value placed in out-pointers before a call, so that a failing call which does not
// write null is caught.
void* const kUntouched = reinterpret_cast<void*>(0x1234);

class ObjectCreation : public ::testing::Test {
protected:
    // Each test registers and loads its own copy of the server library, and IsLoaded checks that
    // copy's path.
    void SetUp() override { m_server = m_copies.Copy(CREATION_TEST_SERVER, "server copy.so"); }
    void TearDown() override { CoFreeUnusedLibraries(); }

    // ProgID -> clsid -> InprocServer32 = library, as a server's registration writes them.
    void Register(const std::u16string& progId, const std::u16string& clsid, const std::string& library)
    {
        CRegistrar registrar;
        ASSERT_EQ(registrar.AddReplacement(u"PROGID", progId.c_str()), S_OK);
        ASSERT_EQ(registrar.AddReplacement(u"CLSID", clsid.c_str()), S_OK);
        ASSERT_EQ(registrar.AddReplacement(u"MODULE", ToUtf16(library).c_str()), S_OK);
        // The script creates the ProgID key with a CLSID value and, under the CLSID root kept by
        // NoRemove, the class key whose InprocServer32 default value names the library.
        ASSERT_EQ(registrar.StringRegister(u"HKCR { '%PROGID%' { CLSID = s '%CLSID%' } "
                                           u"NoRemove CLSID { '%CLSID%' { InprocServer32 = s '%MODULE%' } } }"),
                  S_OK);
    }

    ScopedRegistryFile m_registry;
    ModuleCopies m_copies;
    std::filesystem::path m_server;
};

TEST_F(ObjectCreation, CreatesByProgIdAndKeepsTheLibraryUntilItsDllCanUnloadNowAllows)
{
    Register(u"Creation.Test.1", kTestClsid, m_server);
    CLSID clsid{};
    ASSERT_EQ(CLSIDFromProgID(u"creation.test.1", &clsid), S_OK) << "ProgIDs are found without case";
    EXPECT_EQ(clsid, CLSID_CreationTestObject);

    ComPtr<IUnknown> pObject;
    ASSERT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(pObject.ReleaseAndGetAddressOf())),
              S_OK);
    ASSERT_TRUE(pObject);
    ComPtr<IClassFactory> pFactory;
    ASSERT_EQ(CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               reinterpret_cast<void**>(pFactory.ReleaseAndGetAddressOf())),
              S_OK);
    // The lock outlives the factory released below; the server's DllCanUnloadNow answers S_OK only
    // when its lock count, which covers live objects and these locks, is zero.
    ASSERT_EQ(pFactory->LockServer(TRUE), S_OK);
    pFactory.Reset();

    CoFreeUnusedLibraries();
    EXPECT_TRUE(IsLoaded(m_server)) << "an object lives";
    pObject.Reset();
    CoFreeUnusedLibraries();
    EXPECT_TRUE(IsLoaded(m_server)) << "a LockServer lock lives";
    // The library is still loaded, so this second request reaches the same server and lock count,
    // and LockServer(FALSE) drops the lock taken above.
    ASSERT_EQ(CoGetClassObject(clsid, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               reinterpret_cast<void**>(pFactory.ReleaseAndGetAddressOf())),
              S_OK);
    ASSERT_EQ(pFactory->LockServer(FALSE), S_OK);
    pFactory.Reset();
    CoFreeUnusedLibraries();
    EXPECT_FALSE(IsLoaded(m_server));
}

TEST_F(ObjectCreation, EveryFailingStepHasItsOwnResultAndLeavesTheOutPointerNull)
{
    Register(u"Creation.Missing", kTestClsid, (m_copies.Folder() / "missing.so").string());
    Register(u"Creation.NoEntryPoint", u"{22222222-2222-3333-4444-555555555555}", VORMEL_PLATFORM_LIBRARY);
    // The server is registered under a CLSID its DllGetClassObject does not serve, so it answers
    // CLASS_E_CLASSNOTAVAILABLE.
    Register(u"Creation.OtherClass", kOtherClsid, m_server);
    CRegistrar registrar;
    // Creation.NotAGuid gets a CLSID value that is not a GUID, Creation.NoClsid gets only a CurVer
    // value, and the class starting 33333333 gets an InprocServer32 key that names no library.
    ASSERT_EQ(registrar.StringRegister(u"HKCR { Creation.NotAGuid { CLSID = s 'Creation' } "
                                       u"Creation.NoClsid { CurVer = s 'Creation.OtherClass' } NoRemove CLSID { "
                                       u"{33333333-2222-3333-4444-555555555555} { InprocServer32 } } }"),
              S_OK);

    // An empty ProgID, a key path with a backslash and a CurVer value all give CO_E_CLASSSTRING,
    // so CurVer is not followed; only the last three rows resolve and then fail at creation.
    const struct {
        const char16_t* pszProgId;
        HRESULT hrClsid;
        HRESULT hrCreate;
    } cases[] = {
        {u"Creation.Unregistered", CO_E_CLASSSTRING, S_OK},
        {u"", CO_E_CLASSSTRING, S_OK},
        {u"Creation.OtherClass\\CLSID", CO_E_CLASSSTRING, S_OK},
        {u"Creation.NotAGuid", CO_E_CLASSSTRING, S_OK},
        {u"Creation.NoClsid", CO_E_CLASSSTRING, S_OK},
        {u"Creation.Missing", S_OK, CO_E_DLLNOTFOUND},
        {u"Creation.NoEntryPoint", S_OK, CO_E_ERRORINDLL},
        {u"Creation.OtherClass", S_OK, CLASS_E_CLASSNOTAVAILABLE},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(ToUtf8(test.pszProgId));
        CLSID clsid = CLSID_CreationTestObject;
        EXPECT_EQ(CLSIDFromProgID(test.pszProgId, &clsid), test.hrClsid);
        if (FAILED(test.hrClsid)) {
            EXPECT_EQ(clsid, CLSID_CreationTestObject) << "written only on success";
            continue;
        }
        void* pv = kUntouched;
        EXPECT_EQ(CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &pv), test.hrCreate);
        EXPECT_EQ(pv, nullptr);
    }

    // Both entry points give REGDB_E_CLASSNOTREG for an unknown class, for a class with no library
    // named and for a registered class asked for in context 0x4 alone.
    const struct {
        const char16_t* pszClsid;
        DWORD dwClsContext;
        HRESULT hr;
    } classes[] = {
        {u"{44444444-2222-3333-4444-555555555555}", CLSCTX_INPROC_SERVER, REGDB_E_CLASSNOTREG},
        {u"{33333333-2222-3333-4444-555555555555}", CLSCTX_INPROC_SERVER, REGDB_E_CLASSNOTREG}, // no library named
        {kTestClsid, 0x4 /* local server */, REGDB_E_CLASSNOTREG},
    };
    for (const auto& test : classes) {
        SCOPED_TRACE(ToUtf8(test.pszClsid));
        CLSID clsid;
        ASSERT_EQ(CLSIDFromString(test.pszClsid, &clsid), S_OK);
        void* pv = kUntouched;
        EXPECT_EQ(CoCreateInstance(clsid, nullptr, test.dwClsContext, IID_IUnknown, &pv), test.hr);
        EXPECT_EQ(pv, nullptr);
        pv = kUntouched;
        EXPECT_EQ(CoGetClassObject(clsid, test.dwClsContext, nullptr, IID_IClassFactory, &pv), test.hr);
        EXPECT_EQ(pv, nullptr);
    }
}

TEST_F(ObjectCreation, AFailureOfTheFactoryOrOfTheArgumentsLeavesTheOutPointerNull)
{
    Register(u"Creation.Test.1", kTestClsid, m_server);
    void* pv = kUntouched;
    // The test object answers IUnknown only, so the factory's creation fails with E_NOINTERFACE,
    // and the final unload check shows the object it made was not kept.
    EXPECT_EQ(CoCreateInstance(CLSID_CreationTestObject, nullptr, CLSCTX_INPROC_SERVER, IID_IClassFactory, &pv),
              E_NOINTERFACE);
    EXPECT_EQ(pv, nullptr);
    pv = kUntouched;
    int nOuter = 0;
    EXPECT_EQ(CoGetClassObject(CLSID_CreationTestObject, CLSCTX_INPROC_SERVER, &nOuter, IID_IClassFactory, &pv),
              E_INVALIDARG);
    EXPECT_EQ(pv, nullptr);
    EXPECT_EQ(CoCreateInstance(CLSID_CreationTestObject, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, nullptr),
              E_INVALIDARG);
    EXPECT_EQ(CoGetClassObject(CLSID_CreationTestObject, CLSCTX_INPROC_SERVER, nullptr, IID_IUnknown, nullptr),
              E_INVALIDARG);
    CLSID clsid;
    EXPECT_EQ(CLSIDFromProgID(nullptr, &clsid), E_INVALIDARG);
    EXPECT_EQ(CLSIDFromProgID(u"Creation.Test.1", nullptr), E_INVALIDARG);
    CoFreeUnusedLibraries();
    EXPECT_FALSE(IsLoaded(m_server)) << "nothing holds the library after failed creations";
}

TEST_F(ObjectCreation, AnUnreadableRegistryIsReportedAsSuch)
{
    Register(u"Creation.Test.1", kTestClsid, m_server);
    const std::string whole = m_registry.Contents();
    // Cutting the registry file to its first half makes both lookup and creation report the
    // corruption instead of a missing class.
    WriteFileBytes(m_registry.Path(), whole.substr(0, whole.size() / 2));
    const HRESULT hrCorrupt = HRESULT_FROM_WIN32(ERROR_REGISTRY_CORRUPT);
    CLSID clsid;
    EXPECT_EQ(CLSIDFromProgID(u"Creation.Test.1", &clsid), hrCorrupt);
    void* pv = kUntouched;
    EXPECT_EQ(CoCreateInstance(CLSID_CreationTestObject, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &pv), hrCorrupt);
    EXPECT_EQ(pv, nullptr);
}

} // namespace
