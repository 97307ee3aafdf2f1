#pragma once
// What a host knows of the camera control: its class, its dual interface
// IVormelMP4IPCameraControl, its event interface and its type library.

#include "platform/com/dispatch.h"

inline constexpr CLSID CLSID_VormelMP4IPCameraControl = {
    0x6F1A3C55, 0x9E2B, 0x4D70, {0x8B, 0x14, 0x2C, 0x5E, 0x7A, 0x9D, 0x0F, 0x31}};
inline constexpr GUID LIBID_VormelMP4IPControl = {
    0x4B7E2A90, 0x1C3D, 0x4E5F, {0x9A, 0x0B, 0xC1, 0xD2, 0xE3, 0xF4, 0x05, 0x16}};
inline constexpr IID IID_IVormelMP4IPCameraControl = {
    0x93C4E7A2, 0x5B1F, 0x4A6D, {0xB2, 0xE8, 0x0F, 0x7C, 0x3D, 0x1A, 0x6E, 0x94}};
// The event dispinterface; it has no members, so no event is ever fired.
inline constexpr IID DIID__IVormelMP4IPCameraControlEvents = {
    0xA2D5F803, 0x7E4C, 0x4B19, {0x95, 0xAF, 0x3E, 0x6B, 0x1C, 0x8D, 0x2F, 0x07}};

struct IVormelMP4IPCameraControl : IDispatch {
    virtual HRESULT put_BackColor(OLE_COLOR clr) = 0;
    virtual HRESULT get_BackColor(OLE_COLOR* pclr) = 0;
    virtual HRESULT put_Enabled(VARIANT_BOOL vbool) = 0;
    virtual HRESULT get_Enabled(VARIANT_BOOL* pbool) = 0;
    virtual HRESULT get_HWND(LONG* pHWND) = 0;
    virtual HRESULT put_Caption(BSTR strCaption) = 0;
    virtual HRESULT get_Caption(BSTR* pstrCaption) = 0;
    virtual HRESULT put_URL(BSTR newVal) = 0;
    virtual HRESULT get_URL(BSTR* pVal) = 0;
    virtual HRESULT put_EnableResize(VARIANT_BOOL newVal) = 0;
    virtual HRESULT get_EnableResize(VARIANT_BOOL* pVal) = 0;
    virtual HRESULT GetVideoWidth(LONG* pVal) = 0;
    virtual HRESULT GetVideoHeight(LONG* pVal) = 0;
    virtual HRESULT GetControlVersion(ULONG* pVal) = 0;
    virtual HRESULT GetSupportedFormats(BSTR* pVal) = 0;
};
template <>
inline constexpr IID kIIDOf<IVormelMP4IPCameraControl> = IID_IVormelMP4IPCameraControl;
