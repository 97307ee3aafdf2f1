// VormelMP4IPControl.so as hosts and the system see it: loaded with dlopen, its exports, its class
// object and lock count, its version through dispatch, and its registration against a private
// registry file, directly and through vormel_regsvr.
#include "control/camera_control_interface.h"
#include "platform/com/object_creation.h"
#include "platform/com/type_library_loading.h"
#include "platform/com/variant.h"
#include "platform/registry/elf_sections.h"
#include "platform/registry/module_table.h"
#include "platform/registry/registry_api.h"
#include "platform/registry/type_library.h"
#include "platform/win32/thread_locale.h"
#include "tests/platform/registry/module_copies.h"
#include "tests/support/child_process.h"
#include "tests/support/control_registry_tree.h"
#include "tests/support/registry_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <dlfcn.h>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Lines = std::vector<std::string>;

// Text form of the class ID, used to build registry key names; a stale key is planted under this
// ID's key in the registration test.
const std::string kClsid = "{6F1A3C55-9E2B-4D70-8B14-2C5E7A9D0F31}";
const std::string kLibId = "{4B7E2A90-1C3D-4E5F-9A0B-C1D2E3F40516}";
const std::string kDualIid = "{93C4E7A2-5B1F-4A6D-B2E8-0F7C3D1A6E94}";
const std::string kEventsIid = "{A2D5F803-7E4C-4B19-95AF-3E6B1C8D2F07}";
// Both ProgIDs must resolve once the library is registered; after unregistering, only the
// unversioned one is checked, and it must fail.
const std::string kProgId = "VormelMP4IPControl.VormelIPControl";
const std::string kVersionedProgId = "VormelMP4IPControl.VormelIPControl.3";

// A sentinel stored in out-parameters before calls that should fail, so a check can tell that the
// call cleared the pointer to null rather than leaving it alone; it is compared, never
// dereferenced.
void* const kUntouched = reinterpret_cast<void*>(0x1234);

// The library loaded with dlopen, with its five entry points.
class ControlLibrary {
public:
    // RTLD_NOW resolves every undefined symbol at load time, so a missing dependency fails here.
    // RTLD_LOCAL keeps the library's symbols from serving libraries loaded later. A failed load is
    // recorded with dlerror's text and leaves all five pointers null, so Complete reports false.
    explicit ControlLibrary(const std::filesystem::path& path = VORMEL_CONTROL_LIBRARY)
        : m_pHandle(::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL))
    {
        EXPECT_NE(m_pHandle, nullptr) << ::dlerror();
        // With no handle, dlsym must not be called; returning here keeps every entry point null.
        if (m_pHandle == nullptr)
            return;
        // A lookup that finds nothing leaves that pointer null; Complete is the single place that
        // checks all five.
        pfnCanUnloadNow = reinterpret_cast<LPFNCANUNLOADNOW>(::dlsym(m_pHandle, "DllCanUnloadNow"));
        pfnGetClassObject = reinterpret_cast<LPFNGETCLASSOBJECT>(::dlsym(m_pHandle, "DllGetClassObject"));
        pfnDllMain = reinterpret_cast<BOOL (*)(HINSTANCE, DWORD, LPVOID)>(::dlsym(m_pHandle, "DllMain"));
        pfnRegisterServer = reinterpret_cast<HRESULT (*)()>(::dlsym(m_pHandle, "DllRegisterServer"));
        pfnUnregisterServer = reinterpret_cast<HRESULT (*)()>(::dlsym(m_pHandle, "DllUnregisterServer"));
    }
    // dlclose runs only for a successful load. In the tests, objects declared after the wrapper
    // are destroyed before it, so their Release calls still reach loaded code.
    ~ControlLibrary()
    {
        if (m_pHandle != nullptr)
            ::dlclose(m_pHandle);
    }
    // A copy would close the same handle twice, so copying is removed.
    ControlLibrary(const ControlLibrary&) = delete;
    ControlLibrary& operator=(const ControlLibrary&) = delete;

    // The pointers are called without null checks, so tests assert this before using any of them.
    bool Complete() const
    {
        return pfnCanUnloadNow != nullptr && pfnGetClassObject != nullptr && pfnDllMain != nullptr &&
               pfnRegisterServer != nullptr && pfnUnregisterServer != nullptr;
    }

    // Requires pfnGetClassObject to be set. Asks for the control's class object as IClassFactory;
    // on a failing result the expectation records it and the returned pointer is empty.
    ComPtr<IClassFactory> Factory() const
    {
        ComPtr<IClassFactory> pFactory;
        EXPECT_EQ(pfnGetClassObject(CLSID_VormelMP4IPCameraControl, IID_IClassFactory,
                                    reinterpret_cast<void**>(pFactory.ReleaseAndGetAddressOf())),
                  S_OK);
        return pFactory;
    }

    template <class I>
    ComPtr<I> Create() const
    {
        ComPtr<I> pObject;
        // Skipping creation when Factory failed turns a missing factory into an empty result
        // instead of a call through null.
        if (const ComPtr<IClassFactory> pFactory = Factory()) {
            EXPECT_EQ(pFactory->CreateInstance(nullptr, kIIDOf<I>,
                                               reinterpret_cast<void**>(pObject.ReleaseAndGetAddressOf())),
                      S_OK);
        }
        return pObject;
    }

    LPFNCANUNLOADNOW pfnCanUnloadNow = nullptr;
    LPFNGETCLASSOBJECT pfnGetClassObject = nullptr;
    BOOL (*pfnDllMain)(HINSTANCE, DWORD, LPVOID) = nullptr;
    HRESULT (*pfnRegisterServer)() = nullptr;
    HRESULT (*pfnUnregisterServer)() = nullptr;

private:
    // Null when dlopen failed; everything else in the class depends on it.
    void* m_pHandle;
};

TEST(ControlLibraryExports, AreTheFiveEntryPointsAndNothingElse)
{
    // nm -D --defined-only lists only the dynamic symbols the library itself defines, one symbol
    // per line ending in its name.
    ChildProcess nm({VORMEL_NM, "-D", "--defined-only", VORMEL_CONTROL_LIBRARY});
    ASSERT_EQ(nm.Wait(), 0) << nm.Output();
    Lines names;
    std::istringstream lines(nm.Output());
    // The name is the text after the last space on the line; the address and type letter before it
    // are dropped.
    for (std::string line; std::getline(lines, line);)
        names.push_back(line.substr(line.find_last_of(' ') + 1));
    // The list is in nm's name order, so any extra export or missing one makes the vectors differ.
    EXPECT_EQ(names,
              (Lines{"DllCanUnloadNow", "DllGetClassObject", "DllMain", "DllRegisterServer", "DllUnregisterServer"}));

    const ControlLibrary library;
    EXPECT_TRUE(library.Complete());
    // The module is looked up by its file name, so GetProcAddress must return the very address
    // dlsym gave for the same export.
    const HMODULE hModule = GetModuleHandleW(u"VormelMP4IPControl.so");
    ASSERT_NE(hModule, nullptr);
    EXPECT_EQ(reinterpret_cast<void*>(GetProcAddress(hModule, "DllGetClassObject")),
              reinterpret_cast<void*>(library.pfnGetClassObject));

    // The library's own symbols are there, but local.
    ChildProcess allSymbols({VORMEL_NM, "--defined-only", VORMEL_CONTROL_LIBRARY});
    ASSERT_EQ(allSymbols.Wait(), 0);
    // The leading space and trailing newline make the search match the whole symbol name, not a
    // longer name that contains it. Found in the full table but not through GetProcAddress, the
    // symbol is present yet not exported.
    EXPECT_NE(allSymbols.Output().find(" g_controlModule\n"), std::string::npos);
    EXPECT_EQ(GetProcAddress(hModule, "g_controlModule"), nullptr);
}

TEST(ControlLibraryEntryPoints, HandOutTheClassFactoryOfTheControlOnly)
{
    const ControlLibrary library;
    ASSERT_TRUE(library.Complete());
    void* pv = kUntouched;
    // Differs from kClsid only in its last byte, so any mismatch in the ID must be rejected.
    const CLSID otherClsid = {0x6F1A3C55, 0x9E2B, 0x4D70, {0x8B, 0x14, 0x2C, 0x5E, 0x7A, 0x9D, 0x0F, 0x32}};
    EXPECT_EQ(library.pfnGetClassObject(otherClsid, IID_IClassFactory, &pv), CLASS_E_CLASSNOTAVAILABLE);
    EXPECT_EQ(pv, nullptr);
    pv = kUntouched;
    // The control's class is known, but the entry point hands out only its class object, never the
    // control's interface.
    EXPECT_EQ(library.pfnGetClassObject(CLSID_VormelMP4IPCameraControl, IID_IVormelMP4IPCameraControl, &pv),
              E_NOINTERFACE);
    EXPECT_EQ(pv, nullptr);
    // A null out-pointer is rejected before anything is created.
    EXPECT_EQ(library.pfnGetClassObject(CLSID_VormelMP4IPCameraControl, IID_IClassFactory, nullptr), E_POINTER);

    // One factory, kept by the module.
    const ComPtr<IClassFactory> pFactory = library.Factory();
    // Asking again under IUnknown must yield the same object: the module keeps one factory rather
    // than making one per call.
    ComPtr<IUnknown> pAgain;
    ASSERT_EQ(library.pfnGetClassObject(CLSID_VormelMP4IPCameraControl, IID_IUnknown,
                                        reinterpret_cast<void**>(pAgain.ReleaseAndGetAddressOf())),
              S_OK);
    EXPECT_EQ(pAgain.Get(), static_cast<IUnknown*>(pFactory.Get()));

    pv = kUntouched;
    // The factory creates controls only; asking it for a factory interface fails and clears the
    // out-pointer.
    EXPECT_EQ(pFactory->CreateInstance(nullptr, IID_IClassFactory, &pv), E_NOINTERFACE);
    EXPECT_EQ(pv, nullptr);
    // A null out-pointer fails with E_POINTER even for an interface the control supports.
    EXPECT_EQ(pFactory->CreateInstance(nullptr, IID_IDispatch, nullptr), E_POINTER);

    // Linux calls no DllMain; called, it answers TRUE for every reason while the library is loaded.
    for (const DWORD dwReason : {DLL_PROCESS_ATTACH, DLL_THREAD_ATTACH, DLL_THREAD_DETACH, DLL_PROCESS_DETACH})
        EXPECT_EQ(library.pfnDllMain(nullptr, dwReason, nullptr), TRUE) << dwReason;
}

TEST(ControlLibraryEntryPoints, MayUnloadOnlyWhileNoObjectAndNoLockHoldsIt)
{
    const ControlLibrary library;
    ASSERT_TRUE(library.Complete());
    // Nothing exists yet, so unloading is allowed.
    EXPECT_EQ(library.pfnCanUnloadNow(), S_OK);
    ComPtr<IClassFactory> pFactory = library.Factory();
    // The factory is alive here, yet unloading is still allowed, because it is not counted.
    EXPECT_EQ(library.pfnCanUnloadNow(), S_OK) << "the factory does not hold the module";

    ComPtr<IVormelMP4IPCameraControl> pControl = library.Create<IVormelMP4IPCameraControl>();
    ASSERT_TRUE(pControl);
    ComPtr<IVormelMP4IPCameraControl> pSecond = library.Create<IVormelMP4IPCameraControl>();
    // Two live controls hold the module.
    EXPECT_EQ(library.pfnCanUnloadNow(), S_FALSE);
    pControl.Reset();
    // One control still holds it; only the release of the last one frees the module.
    EXPECT_EQ(library.pfnCanUnloadNow(), S_FALSE);
    pSecond.Reset();
    EXPECT_EQ(library.pfnCanUnloadNow(), S_OK);

    // A server lock holds the module just as a live object does, and unlocking releases it.
    ASSERT_EQ(pFactory->LockServer(TRUE), S_OK);
    EXPECT_EQ(library.pfnCanUnloadNow(), S_FALSE);
    ASSERT_EQ(pFactory->LockServer(FALSE), S_OK);
    EXPECT_EQ(library.pfnCanUnloadNow(), S_OK);
}

TEST(ControlLibraryEntryPoints, AnswerAsUnloadedAfterTheLibrarysStaticTermination)
{
    // A host's exit code may still call the library after its static termination.
    ChildProcess child({LATE_ENTRY_CALL, VORMEL_CONTROL_LIBRARY});
    ASSERT_EQ(child.Wait(), 0) << child.Output();
    // The expected text fixes the exact failing HRESULT, the null out-pointer, and that DllMain
    // now answers 0, where it answered TRUE in the earlier test.
    EXPECT_EQ(child.Output(), "DllGetClassObject 0x8000FFFF null\nDllMain(DLL_PROCESS_ATTACH) 0\n");
}

// GetControlVersion called by name through IDispatch, as a script calls it.
HRESULT VersionByName(const ControlLibrary& library, ULONG& nVersion)
{
    // E_UNEXPECTED marks a missing object, apart from any failure that dispatch itself reports.
    const ComPtr<IDispatch> pDispatch = library.Create<IDispatch>();
    if (!pDispatch)
        return E_UNEXPECTED;
    // GetIDsOfNames takes non-const names; the cast only satisfies that signature.
    LPOLESTR names[] = {const_cast<LPOLESTR>(u"GetControlVersion")};
    DISPID dispid = 0;
    HRESULT hr = pDispatch->GetIDsOfNames(IID_NULL, names, 1, 0, &dispid);
    if (FAILED(hr))
        return hr;
    // The DISPID is fixed, so a change in the order of the dispatch members shows up here.
    EXPECT_EQ(dispid, 5);
    // No arguments, named or positional.
    DISPPARAMS params{nullptr, nullptr, 0, 0};
    CVariant result;
    // No exception info and no argument-error index are requested; the version must come back as
    // VT_UI4.
    hr = pDispatch->Invoke(dispid, IID_NULL, 0, DISPATCH_METHOD, &params, &result, nullptr, nullptr);
    // nVersion is written only on success; the failure cases rely on their sentinel surviving.
    if (SUCCEEDED(hr)) {
        EXPECT_EQ(result.vt, VT_UI4);
        nVersion = result.ulVal;
    }
    return hr;
}

class ControlLibraryVersion : public ::testing::Test {
protected:
    // A copy of the library under another name with one text of its resources replaced by another
    // of the same length.
    std::filesystem::path PatchedCopy(const std::string& name, const std::string& from, const std::string& to)
    {
        // Equal length keeps every offset and size in the ELF file valid after the replacement.
        EXPECT_EQ(from.size(), to.size());
        std::string bytes = ReadFileBytes(VORMEL_CONTROL_LIBRARY);
        // FindElfSection reads the file through this callback, which copies straight from the
        // in-memory bytes.
        const ElfInput file{bytes.size(), [&bytes](uint64_t nOffset, void* pOut, size_t nBytes) {
                                std::memcpy(pOut, bytes.data() + nOffset, nBytes);
                                return true;
                            }};
        uint64_t nStart = 0;
        uint64_t nSize = 0;
        // Searching only inside the resource section keeps the same text found elsewhere in the
        // binary from being changed.
        EXPECT_EQ(FindElfSection(file, "vormel_rsrc", nStart, nSize), ERROR_SUCCESS);
        const std::string_view resources = std::string_view(bytes).substr(nStart, nSize);
        const size_t nAt = resources.find(from);
        EXPECT_NE(nAt, std::string::npos) << from;
        // The text must occur exactly once; otherwise it would be unclear which occurrence gets
        // patched.
        EXPECT_EQ(resources.find(from, nAt + 1), std::string::npos) << from;
        // When the text is missing, the test has already failed and the copy is written unchanged.
        if (nAt != std::string::npos)
            bytes.replace(nStart + nAt, from.size(), to);
        const std::filesystem::path path = m_copies.Copy(VORMEL_CONTROL_LIBRARY, name);
        // The copy made under the new name is overwritten with the patched bytes before anything
        // loads it.
        WriteFileBytes(path.string(), bytes);
        return path;
    }

    ModuleCopies m_copies;
};

TEST_F(ControlLibraryVersion, IsTheProductVersionOfTheLibrarysOwnBlockWhateverItsFileIsCalled)
{
    const ControlLibrary original;
    ULONG nVersion = 0;
    ASSERT_EQ(VersionByName(original, nVersion), S_OK);
    // The four parts "1, 2, 1, 0" are packed one byte each, most significant first: 0x01020100.
    EXPECT_EQ(nVersion, 0x01020100u);

    // The name has a space, an apostrophe and a subfolder; the version comes from the file's
    // contents, not its name.
    const ControlLibrary copy(m_copies.Copy(VORMEL_CONTROL_LIBRARY, "it's a copy/Renamed Control.so"));
    nVersion = 0;
    ASSERT_EQ(VersionByName(copy, nVersion), S_OK);
    EXPECT_EQ(nVersion, 0x01020100u);

    // Loaded beside the original, a renamed library with another version reads its own block.
    const ControlLibrary other(
        PatchedCopy("other.so", "ProductVersion \"1, 2, 1, 0\"", "ProductVersion \"3, 4, 5, 6\""));
    nVersion = 0;
    ASSERT_EQ(VersionByName(other, nVersion), S_OK);
    EXPECT_EQ(nVersion, 0x03040506u);
    // Loading the copy must not change what the original answers.
    ASSERT_EQ(VersionByName(original, nVersion), S_OK);
    EXPECT_EQ(nVersion, 0x01020100u);

    const ComPtr<IVormelMP4IPCameraControl> pControl = original.Create<IVormelMP4IPCameraControl>();
    ASSERT_TRUE(pControl);
    // A null result pointer gives E_INVALIDARG, not the E_POINTER the entry points use.
    EXPECT_EQ(pControl->GetControlVersion(nullptr), E_INVALIDARG);
}

TEST_F(ControlLibraryVersion, ABlockWithoutTranslationOrProductVersionFails)
{
    const struct {
        const char* pszName;
        const char* pszFrom;
        const char* pszTo;
    } cases[] = {
        {"no_translation.so", "\nTranslation 0x0407", "\n#ranslation 0x0407"},
        {"no_product_version.so", "String ProductVersion", "String ProductVersiox"},
        {"other_translation.so", "Translation 0x0407", "Translation 0x0409"},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.pszName);
        const ControlLibrary library(PatchedCopy(test.pszName, test.pszFrom, test.pszTo));
        // A sentinel that must survive the failure.
        ULONG nVersion = 0xABCD;
        EXPECT_EQ(VersionByName(library, nVersion), E_FAIL);
        EXPECT_EQ(nVersion, 0xABCDu) << "written only on success";
        const ComPtr<IVormelMP4IPCameraControl> pControl = library.Create<IVormelMP4IPCameraControl>();
        ASSERT_TRUE(pControl);
        nVersion = 0xABCD;
        // Called directly through the interface, the method fails the same way as through dispatch
        // and also leaves the value alone.
        EXPECT_EQ(pControl->GetControlVersion(&nVersion), E_FAIL);
        EXPECT_EQ(nVersion, 0xABCDu);
    }
}

// Everything the library registers, for the library at that path: what its scripts write and,
// between the class and the ProgIDs, its type library.
Lines RegisteredTree(const std::string& module)
{
    // Each line is either a key path or "key | value name = data", where @ names the default
    // value. The type library lines go in before the first line equal to kProgId.
    Lines lines = ControlScriptsTree(module);
    Lines typeLibrary = {"Interface"};
    // Both the dual and the events interface get the same proxy-stub CLSID under both key names,
    // and a TypeLib entry pointing back at the library, version 1.0.
    for (const auto& [iid, name] : {std::pair{kDualIid, std::string("IVormelMP4IPCameraControl")},
                                    std::pair{kEventsIid, std::string("_IVormelMP4IPCameraControlEvents")}}) {
        const std::string i = "Interface\\" + iid;
        typeLibrary.insert(typeLibrary.end(), {
                                                  i,
                                                  i + " | @ = " + name,
                                                  i + "\\ProxyStubClsid",
                                                  i + "\\ProxyStubClsid | @ = {00020424-0000-0000-C000-000000000046}",
                                                  i + "\\ProxyStubClsid32",
                                                  i + "\\ProxyStubClsid32 | @ = {00020424-0000-0000-C000-000000000046}",
                                                  i + "\\TypeLib",
                                                  i + "\\TypeLib | @ = " + kLibId,
                                                  i + "\\TypeLib | Version = 1.0",
                                              });
    }
    const std::string t = "TypeLib\\" + kLibId;
    typeLibrary.insert(typeLibrary.end(), {
                                              "TypeLib",
                                              t,
                                              t + "\\1.0",
                                              t + "\\1.0 | @ = VormelMP4IPControl 1.1 Type Library",
                                              t + "\\1.0\\409",
                                              t + "\\1.0\\409\\linux64",
                                              t + "\\1.0\\409\\linux64 | @ = " + module,
                                              t + "\\1.0\\FLAGS",
                                              t + "\\1.0\\FLAGS | @ = 0",
                                              t + "\\1.0\\HELPDIR",
                                              t + "\\1.0\\HELPDIR | @ = ",
                                          });
    // If no line equals kProgId, std::find returns end and the type library lines are appended at
    // the end instead.
    lines.insert(std::find(lines.begin(), lines.end(), kProgId), typeLibrary.begin(), typeLibrary.end());
    return lines;
}

// What stays after unregistering: the shared roots.
const Lines kUnregisteredTree = {"AppID", "CLSID", "Interface", "TypeLib"};

// A new control through the registry, as a host creates it: ProgID, CLSID, library, factory.
HRESULT CreateByProgId(const std::string& progId)
{
    CLSID clsid;
    // Fails with CO_E_CLASSSTRING once the ProgID is no longer registered.
    HRESULT hr = CLSIDFromProgID(ToUtf16(progId).c_str(), &clsid);
    if (FAILED(hr))
        return hr;
    ComPtr<IVormelMP4IPCameraControl> pControl;
    hr = CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER, IID_IVormelMP4IPCameraControl,
                          reinterpret_cast<void**>(pControl.ReleaseAndGetAddressOf()));
    // Success and a non-null pointer must go together.
    EXPECT_EQ(SUCCEEDED(hr), static_cast<bool>(pControl));
    return hr;
}

class ControlLibraryRegistration : public ::testing::Test {
protected:
    // Unloads libraries that CoCreateInstance loaded and that report they can unload, so a test
    // does not inherit the previous test's loaded library.
    void TearDown() override { CoFreeUnusedLibraries(); }

    // Registry reads and writes in these tests, including those made by regsvr child processes,
    // land in the file exposed through Path and Contents.
    ScopedRegistryFile m_registry;
    ModuleCopies m_copies;
};

TEST_F(ControlLibraryRegistration, RegistersTheAppIdTheClassAndTheTypeLibraryAndRemovesThemAgain)
{
    // A path with spaces and a quote, as the registry must hold it.
    const std::filesystem::path path = m_copies.Copy(VORMEL_CONTROL_LIBRARY, "it's a folder/Vormel Control.so");
    const ControlLibrary library(path);
    ASSERT_TRUE(library.Complete());
    // A non-default thread locale lets the test check that registering and unregistering leave it
    // as they found it.
    ASSERT_TRUE(SetThreadLocale(0x0407));

    ASSERT_EQ(library.pfnRegisterServer(), S_OK);
    EXPECT_EQ(GetThreadLocale(), 0x0407u);
    EXPECT_EQ(DumpRegistry(), RegisteredTree(path.string()));
    EXPECT_EQ(CreateByProgId(kProgId), S_OK);
    EXPECT_EQ(CreateByProgId(kVersionedProgId), S_OK);

    // Registering again replaces the whole class key, so what an older version added there goes.
    CRegKeyHandle stale;
    // A stale key two levels deep under the class key; registering again must remove it together
    // with the whole class key.
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, ToUtf16("CLSID\\" + kClsid + "\\Stale\\Deeper").c_str(), 0, nullptr,
                              REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, stale.Receive(), nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(library.pfnRegisterServer(), S_OK);
    EXPECT_EQ(DumpRegistry(), RegisteredTree(path.string()));

    ASSERT_EQ(library.pfnUnregisterServer(), S_OK);
    EXPECT_EQ(GetThreadLocale(), 0x0407u);
    EXPECT_EQ(DumpRegistry(), kUnregisteredTree);
    EXPECT_EQ(CreateByProgId(kProgId), CO_E_CLASSSTRING);
    void* pv = kUntouched;
    // Once unregistered, the class is unknown to the registry and the out-pointer is cleared.
    EXPECT_EQ(CoCreateInstance(CLSID_VormelMP4IPCameraControl, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &pv),
              REGDB_E_CLASSNOTREG);
    EXPECT_EQ(pv, nullptr);
    // Restores the default locale so later tests on this thread are unaffected.
    ASSERT_TRUE(SetThreadLocale(LOCALE_DEFAULT_THREAD));
}

TEST_F(ControlLibraryRegistration, AFailingStepEndsTheSequenceWithItsResult)
{
    const ControlLibrary library;
    ASSERT_TRUE(library.Complete());
    ASSERT_TRUE(SetThreadLocale(0x0407));

    // The type library's registration is gone: unregistering removes the class, fails there and
    // leaves the AppID registered.
    ASSERT_EQ(library.pfnRegisterServer(), S_OK);
    // Deleting the type library's key makes the type library step of unregistering fail.
    ASSERT_EQ(RegDeleteTreeW(HKEY_CLASSES_ROOT, ToUtf16("TypeLib\\" + kLibId).c_str()), ERROR_SUCCESS);
    EXPECT_EQ(library.pfnUnregisterServer(), TYPE_E_REGISTRYACCESS);
    EXPECT_EQ(GetThreadLocale(), 0x0407u);
    Lines expected;
    // Keeping only the AppID and Interface lines plus the CLSID and TypeLib roots yields the
    // expected tree: the class key is gone, but the interface entries and the AppID stay. The
    // module path only appears in filtered lines, so any placeholder works.
    for (const std::string& line : RegisteredTree("unused")) {
        if (line.starts_with("AppID") || line.starts_with("Interface") || line == "CLSID" || line == "TypeLib")
            expected.push_back(line);
    }
    EXPECT_EQ(DumpRegistry(), expected);

    // A registry that cannot be read fails the first step and stays as it was.
    const std::string cut = m_registry.Contents().substr(0, 40);
    WriteFileBytes(m_registry.Path(), cut);
    EXPECT_EQ(library.pfnRegisterServer(), HRESULT_FROM_WIN32(ERROR_REGISTRY_CORRUPT));
    EXPECT_EQ(library.pfnUnregisterServer(), HRESULT_FROM_WIN32(ERROR_REGISTRY_CORRUPT));
    EXPECT_EQ(GetThreadLocale(), 0x0407u);
    EXPECT_EQ(m_registry.Contents(), cut);
    ASSERT_TRUE(SetThreadLocale(LOCALE_DEFAULT_THREAD));
}

TEST_F(ControlLibraryRegistration, APathLongerThan260CharactersIsNeverCut)
{
    // Three 120-character folders plus the file name give well over 380 characters, past any fixed
    // 260-character buffer.
    const std::string folder = std::string(120, 'a') + "/" + std::string(120, 'b') + "/" + std::string(120, 'c');
    const std::filesystem::path path = m_copies.Copy(VORMEL_CONTROL_LIBRARY, folder + "/Vormel Control.so");
    ASSERT_GT(path.string().size(), 380u);
    const ControlLibrary library(path);
    ASSERT_TRUE(library.Complete());
    ASSERT_EQ(library.pfnRegisterServer(), S_OK);
    EXPECT_EQ(DumpRegistry(), RegisteredTree(path.string()));
    ULONG nVersion = 0;
    // The version lookup must also work from the long path.
    EXPECT_EQ(VersionByName(library, nVersion), S_OK);
    EXPECT_EQ(nVersion, 0x01020100u);
    EXPECT_EQ(library.pfnUnregisterServer(), S_OK);
    EXPECT_EQ(DumpRegistry(), kUnregisteredTree);
}

TEST_F(ControlLibraryRegistration, RegsvrRegistersAndUnregistersTheLibraryFromTheShell)
{
    const std::string path = m_copies.Copy(VORMEL_CONTROL_LIBRARY, "VormelMP4IPControl.so").string();
    ProgramRun run = RunProgram({VORMEL_REGSVR, path});
    ASSERT_EQ(run.nExit, 0) << run.output;
    // regsvr prints the path, the entry point called and its HRESULT in eight hex digits, and
    // exits with 0 on success.
    EXPECT_EQ(run.output, path + ": DllRegisterServer returned 0x00000000\n");
    EXPECT_EQ(DumpRegistry(), RegisteredTree(path));
    EXPECT_EQ(CreateByProgId(kProgId), S_OK);

    run = RunProgram({VORMEL_REGSVR, "--unregister", path});
    ASSERT_EQ(run.nExit, 0) << run.output;
    EXPECT_EQ(run.output, path + ": DllUnregisterServer returned 0x00000000\n");
    EXPECT_EQ(DumpRegistry(), kUnregisteredTree);
    EXPECT_EQ(CreateByProgId(kProgId), CO_E_CLASSSTRING);
}

TEST_F(ControlLibraryRegistration, RegsvrMakesTheTypeLibraryLoadableThroughItsRegistrationUntilUnregistered)
{
    const std::string path = m_copies.Copy(VORMEL_CONTROL_LIBRARY, "VormelMP4IPControl.so").string();
    ASSERT_EQ(RunProgram({VORMEL_REGSVR, path}).nExit, 0);
    ComPtr<ITypeLib> pLibrary;
    // The library is found through its registration alone: version 1.0 under the same locale key
    // 409 that RegisteredTree expects.
    ASSERT_EQ(LoadRegTypeLib(LIBID_VormelMP4IPControl, 1, 0, 0x409, pLibrary.ReleaseAndGetAddressOf()), S_OK);
    ComPtr<ITypeInfo> pClass;
    ASSERT_EQ(pLibrary->GetTypeInfoOfGuid(CLSID_VormelMP4IPCameraControl, pClass.ReleaseAndGetAddressOf()), S_OK);
    CBstr help;
    ASSERT_EQ(pClass->GetDocumentation(MEMBERID_NIL, nullptr, help.ReleaseAndGetAddressOf(), nullptr, nullptr), S_OK);
    EXPECT_EQ(help.View(), u"VormelMP4IPCameraControl Class");
    ComPtr<ITypeInfo> pDual;
    ASSERT_EQ(pLibrary->GetTypeInfoOfGuid(IID_IVormelMP4IPCameraControl, pDual.ReleaseAndGetAddressOf()), S_OK);
    TYPEATTR* pAttr = nullptr;
    ASSERT_EQ(pDual->GetTypeAttr(&pAttr), S_OK);
    // Fixes the number of functions the interface's type info describes.
    EXPECT_EQ(pAttr->cFuncs, 15);
    pDual->ReleaseTypeAttr(pAttr);

    ASSERT_EQ(RunProgram({VORMEL_REGSVR, "--unregister", path}).nExit, 0);
    // Once unregistered, the lookup fails and the pointer, released before the call, stays empty.
    EXPECT_EQ(LoadRegTypeLib(LIBID_VormelMP4IPControl, 1, 0, 0x409, pLibrary.ReleaseAndGetAddressOf()),
              TYPE_E_LIBNOTREGISTERED);
    EXPECT_FALSE(pLibrary);
}

TEST_F(ControlLibraryRegistration, TwoRegsvrProcessesAtOnceLeaveAWholeRegistry)
{
    const std::string path = m_copies.Copy(VORMEL_CONTROL_LIBRARY, "VormelMP4IPControl.so").string();
    for (int nRound = 0; nRound < 3; ++nRound) {
        SCOPED_TRACE("round " + std::to_string(nRound));
        // Both children are started before either is awaited, so they run at the same time.
        ChildProcess first({VORMEL_REGSVR, path});
        ChildProcess second({VORMEL_REGSVR, path});
        // Each finishes, or reports that the other's ForceRemove deleted a key it was writing.
        for (ChildProcess* pChild : {&first, &second}) {
            // Each child must give an exit code.
            const std::optional<int> nExit = pChild->Wait();
            ASSERT_TRUE(nExit.has_value());
            // The only failure accepted is the one reported with this HRESULT, at the end of the
            // output.
            EXPECT_TRUE(*nExit == 0 || pChild->Output().ends_with(" returned 0x800703FA\n")) << pChild->Output();
        }
        const Lines tree = DumpRegistry();
        ASSERT_FALSE(tree.empty());
        // A dump whose first line starts with "error" means the registry file could not be read;
        // racing writers must still leave a readable file.
        EXPECT_FALSE(tree.front().starts_with("error")) << tree.front();
        // A single run afterwards must restore the full tree, whatever the race left behind.
        ASSERT_EQ(RunProgram({VORMEL_REGSVR, path}).nExit, 0);
        EXPECT_EQ(DumpRegistry(), RegisteredTree(path));
    }
}

TEST_F(ControlLibraryRegistration, RegsvrReportsARegistryFileCutShort)
{
    const std::string path = m_copies.Copy(VORMEL_CONTROL_LIBRARY, "VormelMP4IPControl.so").string();
    ASSERT_EQ(RunProgram({VORMEL_REGSVR, path}).nExit, 0);
    // Dropping the last 10 bytes cuts the file short.
    const std::string cut = m_registry.Contents().substr(0, m_registry.Contents().size() - 10);
    WriteFileBytes(m_registry.Path(), cut);
    // Registering and unregistering must each exit with 1, report this HRESULT, and leave the cut
    // file byte for byte as it was.
    for (const Lines& arguments : {Lines{VORMEL_REGSVR, path}, Lines{VORMEL_REGSVR, "--unregister", path}}) {
        const ProgramRun run = RunProgram(arguments);
        EXPECT_EQ(run.nExit, 1);
        EXPECT_NE(run.output.find(" returned 0x800703F7\n"), std::string::npos) << run.output;
        EXPECT_EQ(m_registry.Contents(), cut);
    }
}

} // namespace
