/*
 * Defines GUIDs with field-by-field equality, the null ids, the integer and extent types the
 * stream and view interfaces use, and the status codes as HRESULT constants. Nothing here holds
 * state.
 */
#pragma once
// Base types and status codes of the component object layer: GUIDs, interface ids, 64-bit
// integers of the stream interfaces, and the HRESULTs the layer and the control return.

#include <cstdint>

#include "platform/win32/win_types.h"

struct GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
};
using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

// Compares Data1, Data2 and Data3 first, then Data4 byte by byte, and stops at the first
// difference. Two ids that differ only in the last byte, 0x46 against 0x47, are unequal.
constexpr bool IsEqualGUID(REFGUID a, REFGUID b)
{
    if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3)
        return false;
    for (int i = 0; i < 8; ++i)
        if (a.Data4[i] != b.Data4[i])
            return false;
    return true;
}
// Lets comparisons such as riid == IID_IUnknown in the object tables be written directly, also in
// constant expressions.
constexpr bool operator==(REFGUID a, REFGUID b) { return IsEqualGUID(a, b); }

// InterfaceRow refuses, at compile time, an interface whose id equals IID_NULL.
inline constexpr GUID GUID_NULL = {};
inline constexpr IID IID_NULL = {};
inline constexpr CLSID CLSID_NULL = {};

// The interfaces of the base object model share one id pattern: {xxxxxxxx-0000-0000-C000-000000000046}.
constexpr IID MakeOleIID(uint32_t nData1) { return {nData1, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}}; }

using DISPID = LONG;
using MEMBERID = DISPID;
using SCODE = LONG;
using OLE_COLOR = DWORD; // 0x00BBGGRR
using LPOLESTR = OLECHAR*;
using LPCOLESTR = const OLECHAR*;
using CLIPFORMAT = WORD;
using ULONG_PTR = uintptr_t;

// Single-member unions for the 64-bit offsets and sizes; callers read and write QuadPart.
union LARGE_INTEGER {
    LONGLONG QuadPart;
};
union ULARGE_INTEGER {
    ULONGLONG QuadPart;
};

// Extents in HIMETRIC units (0.01 mm).
struct SIZEL {
    // For example, kDefaultExtent's 5080 is 50.8 mm, which is two inches.
    LONG cx;
    LONG cy;
};
using LPSIZEL = SIZEL*;

inline constexpr HRESULT NOERROR = S_OK;
// HRESULTs with the high bit set are failures. OLE_S_USEREG and OLEOBJ_S_INVALIDVERB below have it
// clear and count as success.
inline constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005u);

// CreateComInstance returns CLASS_E_NOAGGREGATION when an outer unknown asks for anything but
// IID_IUnknown.
inline constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
inline constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111u);
inline constexpr HRESULT CO_E_CLASSSTRING = static_cast<HRESULT>(0x800401F3u);

inline constexpr HRESULT DISP_E_UNKNOWNINTERFACE = static_cast<HRESULT>(0x80020001u);
inline constexpr HRESULT DISP_E_MEMBERNOTFOUND = static_cast<HRESULT>(0x80020003u);
inline constexpr HRESULT DISP_E_PARAMNOTFOUND = static_cast<HRESULT>(0x80020004u);
inline constexpr HRESULT DISP_E_TYPEMISMATCH = static_cast<HRESULT>(0x80020005u);
inline constexpr HRESULT DISP_E_UNKNOWNNAME = static_cast<HRESULT>(0x80020006u);
inline constexpr HRESULT DISP_E_NONAMEDARGS = static_cast<HRESULT>(0x80020007u);
inline constexpr HRESULT DISP_E_BADVARTYPE = static_cast<HRESULT>(0x80020008u);
inline constexpr HRESULT DISP_E_OVERFLOW = static_cast<HRESULT>(0x8002000Au);
inline constexpr HRESULT DISP_E_BADINDEX = static_cast<HRESULT>(0x8002000Bu);
inline constexpr HRESULT DISP_E_BADPARAMCOUNT = static_cast<HRESULT>(0x8002000Eu);

// Unadvise returns CONNECT_E_NOCONNECTION for an unknown cookie. Advise returns
// CONNECT_E_CANNOTCONNECT when the sink lacks the point's interface.
inline constexpr HRESULT CONNECT_E_NOCONNECTION = static_cast<HRESULT>(0x80040200u);
inline constexpr HRESULT CONNECT_E_CANNOTCONNECT = static_cast<HRESULT>(0x80040202u);

inline constexpr HRESULT OLE_E_ADVISENOTSUPPORTED = static_cast<HRESULT>(0x80040003u);
inline constexpr HRESULT OLE_E_NOCONNECTION = static_cast<HRESULT>(0x80040004u);
inline constexpr HRESULT OLE_E_NOT_INPLACEACTIVE = static_cast<HRESULT>(0x80040010u);
inline constexpr HRESULT OLE_S_USEREG = static_cast<HRESULT>(0x00040000u);
inline constexpr HRESULT OLEOBJ_S_INVALIDVERB = static_cast<HRESULT>(0x00040180u);
inline constexpr HRESULT DV_E_FORMATETC = static_cast<HRESULT>(0x80040064u);
inline constexpr HRESULT DV_E_DVASPECT = static_cast<HRESULT>(0x8004006Bu);

inline constexpr HRESULT STG_E_INVALIDFUNCTION = static_cast<HRESULT>(0x80030001u);
inline constexpr HRESULT STG_E_INVALIDPOINTER = static_cast<HRESULT>(0x80030009u);
inline constexpr HRESULT STG_E_WRITEFAULT = static_cast<HRESULT>(0x8003001Du);
inline constexpr HRESULT STG_E_READFAULT = static_cast<HRESULT>(0x8003001Eu);
inline constexpr HRESULT STG_E_INVALIDPARAMETER = static_cast<HRESULT>(0x80030057u);
inline constexpr HRESULT STG_E_MEDIUMFULL = static_cast<HRESULT>(0x80030070u);
inline constexpr HRESULT STG_E_CANTSAVE = static_cast<HRESULT>(0x80030103u);
