// A minimal in-process server for the creation tests: one class whose objects answer IUnknown,
// its class factory, and DllCanUnloadNow over the live objects and LockServer locks.
#include "platform/com/class_factory.h"

namespace {

constexpr CLSID CLSID_CreationTestObject = {
    0x5A1B2C3D, 0x4E5F, 0x4061, {0x82, 0x73, 0x94, 0xA5, 0xB6, 0xC7, 0xD8, 0xE9}};

CComModuleLock g_moduleLock;

class CCreationTestObject : public CComObjectRoot, public IUnknown {
public:
    virtual ~CCreationTestObject() = default;
    static std::span<const InterfaceEntry> InterfaceTable()
    {
        static constexpr InterfaceEntry kTable[] = {InterfaceRow<CCreationTestObject, IUnknown>()};
        return kTable;
    }
    static CComModuleLock* ModuleLock() { return &g_moduleLock; }
};

} // namespace

extern "C" HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, void** ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    *ppv = nullptr;
    if (rclsid != CLSID_CreationTestObject)
        return CLASS_E_CLASSNOTAVAILABLE;
    return CreateClassFactory(&CreateComInstance<CCreationTestObject>, &g_moduleLock, riid, ppv);
}

extern "C" HRESULT DllCanUnloadNow() { return g_moduleLock.GetLockCount() == 0 ? S_OK : S_FALSE; }
