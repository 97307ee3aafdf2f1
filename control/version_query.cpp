// GetControlVersion: the ProductVersion of the control library's own version block as a number.
#include "control/camera_control.h"
#include "control/module.h"
#include "control/version_text.h"
#include "platform/registry/version_info.h"
#include "platform/win32/text_conversion.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>

HRESULT VormelMP4IPCameraControl::GetControlVersion(ULONG* pVal)
{
    if (pVal == nullptr)
        return E_INVALIDARG;
    // The library finds itself from its own code address, so a renamed file still reads its own
    // block and never the host program's.
    std::u16string path;
    if (FAILED(CVormelMP4IPControlModule::GetModulePath(path)))
        return E_FAIL;
    const DWORD cbInfo = GetFileVersionInfoSizeW(path.c_str(), nullptr);
    if (cbInfo == 0)
        return E_FAIL;
    const std::unique_ptr<BYTE[]> pInfo(new (std::nothrow) BYTE[cbInfo]);
    if (!pInfo)
        return E_OUTOFMEMORY;
    if (!GetFileVersionInfoW(path.c_str(), 0, cbInfo, pInfo.get()))
        return E_FAIL;

    LPVOID pTranslation = nullptr;
    UINT cbTranslation = 0;
    if (!VerQueryValueW(pInfo.get(), u"\\VarFileInfo\\Translation", &pTranslation, &cbTranslation) ||
        cbTranslation < 2 * sizeof(WORD))
        return E_FAIL;
    WORD translation[2];
    std::memcpy(translation, pTranslation, sizeof translation);
    char szQuery[64];
    std::snprintf(szQuery, sizeof szQuery, "\\StringFileInfo\\%04x%04x\\ProductVersion", translation[0],
                  translation[1]);
    const std::u16string query = AnsiToWide(szQuery);
    LPVOID pText = nullptr;
    UINT cchText = 0;
    if (!VerQueryValueW(pInfo.get(), query.c_str(), &pText, &cchText))
        return E_FAIL;
    *pVal = ParseVersionText(std::u16string_view(static_cast<const char16_t*>(pText), cchText));
    return S_OK;
}
