#include "control/module.h"

#include "control/camera_control.h"

CVormelMP4IPControlModule g_controlModule;

CVormelMP4IPControlModule::CVormelMP4IPControlModule() { InitializeCriticalSection(&m_csFactory); }

CVormelMP4IPControlModule::~CVormelMP4IPControlModule()
{
    m_pFactory.Reset();
    DeleteCriticalSection(&m_csFactory);
}

HRESULT CVormelMP4IPControlModule::GetClassObject(REFCLSID rclsid, REFIID riid, void** ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    *ppv = nullptr;
    if (rclsid != CLSID_VormelMP4IPCameraControl)
        return CLASS_E_CLASSNOTAVAILABLE;
    CCriticalSectionGuard guard(m_csFactory);
    if (!m_pFactory) {
        const HRESULT hr = CreateClassFactory(&VormelMP4IPCameraControl::CreateInstance, &m_lockCount, IID_IClassFactory,
                                              reinterpret_cast<void**>(m_pFactory.ReleaseAndGetAddressOf()));
        if (FAILED(hr))
            return hr;
    }
    return m_pFactory->QueryInterface(riid, ppv);
}
