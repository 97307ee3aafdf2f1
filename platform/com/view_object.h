/*
 * Declares the drawing and data-transfer interfaces as pure-virtual structs on IUnknown, each
 * paired with a kIIDOf specialisation so ComPtr::As can query for it. IViewObjectEx extends
 * IViewObject2, which extends IViewObject. Each adds its operations after its base's in the
 * virtual table, so inserting or reordering a method shifts every later slot. The structs and
 * constants carry the values these methods exchange.
 */
#pragma once
// Drawing and data transfer: IViewObject, IViewObject2, IViewObjectEx and IDataObject.

#include "platform/com/ole_object.h"

// These are only pointed to, so incomplete declarations suffice.
struct DVTARGETDEVICE;
struct IEnumFORMATETC;

inline constexpr IID IID_IViewObject = MakeOleIID(0x0000010D);
inline constexpr IID IID_IViewObject2 = MakeOleIID(0x00000127);
inline constexpr IID IID_IDataObject = MakeOleIID(0x0000010E);
// This id is spelled out field by field instead of coming from MakeOleIID.
inline constexpr IID IID_IViewObjectEx = {0x3AF24292, 0x0C96, 0x11CE, {0xA0, 0xCF, 0x00, 0xAA, 0x00, 0x60, 0x0A, 0xB8}};

inline constexpr DWORD TYMED_NULL = 0;
// An advf flag for SetAdvise and DAdvise.
inline constexpr DWORD ADVF_NODATA = 1;

// Bits returned through GetViewStatus.
inline constexpr DWORD VIEWSTATUS_OPAQUE = 1;
inline constexpr DWORD VIEWSTATUS_SOLIDBKGND = 2;

// Values written to pHitResult by QueryHitPoint and QueryHitRect.
inline constexpr DWORD HITRESULT_OUTSIDE = 0;
inline constexpr DWORD HITRESULT_HIT = 3;

// A value for DVEXTENTINFO::dwExtentMode.
inline constexpr DWORD DVEXTENT_CONTENT = 0;

// Passed by pointer through the interfaces, so field order and types form a shared layout.
struct FORMATETC {
    CLIPFORMAT cfFormat;
    DVTARGETDEVICE* ptd;
    DWORD dwAspect;
    LONG lindex;
    DWORD tymed;
};

// When pUnkForRelease is set, releasing that object frees the medium.
struct STGMEDIUM {
    DWORD tymed;
    void* hGlobal;
    IUnknown* pUnkForRelease;
};

// cb holds the size of the structure.
struct DVEXTENTINFO {
    ULONG cb;
    DWORD dwExtentMode;
    SIZEL sizelProposed;
};

using RECTL = RECT;

struct IViewObject : IUnknown {
    // Drawing may call pfnContinue with dwContinue, and a FALSE result lets the drawing stop
    // early.
    virtual HRESULT Draw(DWORD dwDrawAspect, LONG lindex, void* pvAspect, DVTARGETDEVICE* ptd, HDC hdcTargetDev,
                         HDC hdcDraw, const RECTL* lprcBounds, const RECTL* lprcWBounds,
                         BOOL (*pfnContinue)(ULONG_PTR dwContinue), ULONG_PTR dwContinue) = 0;
    virtual HRESULT GetColorSet(DWORD dwDrawAspect, LONG lindex, void* pvAspect, DVTARGETDEVICE* ptd, HDC hicTargetDev,
                                LOGPALETTE** ppColorSet) = 0;
    virtual HRESULT Freeze(DWORD dwDrawAspect, LONG lindex, void* pvAspect, DWORD* pdwFreeze) = 0;
    virtual HRESULT Unfreeze(DWORD dwFreeze) = 0;
    virtual HRESULT SetAdvise(DWORD aspects, DWORD advf, IAdviseSink* pAdvSink) = 0;
    virtual HRESULT GetAdvise(DWORD* pAspects, DWORD* pAdvf, IAdviseSink** ppAdvSink) = 0;
};
template <>
inline constexpr IID kIIDOf<IViewObject> = IID_IViewObject;

struct IViewObject2 : IViewObject {
    virtual HRESULT GetExtent(DWORD dwDrawAspect, LONG lindex, DVTARGETDEVICE* ptd, SIZEL* lpsizel) = 0;
};
template <>
inline constexpr IID kIIDOf<IViewObject2> = IID_IViewObject2;

struct IViewObjectEx : IViewObject2 {
    virtual HRESULT GetRect(DWORD dwAspect, RECTL* pRect) = 0;
    virtual HRESULT GetViewStatus(DWORD* pdwStatus) = 0;
    virtual HRESULT QueryHitPoint(DWORD dwAspect, const RECT* pRectBounds, POINT ptlLoc, LONG lCloseHint,
                                  DWORD* pHitResult) = 0;
    virtual HRESULT QueryHitRect(DWORD dwAspect, const RECT* pRectBounds, const RECT* pRectLoc, LONG lCloseHint,
                                 DWORD* pHitResult) = 0;
    virtual HRESULT GetNaturalExtent(DWORD dwAspect, LONG lindex, DVTARGETDEVICE* ptd, HDC hicTargetDev,
                                     DVEXTENTINFO* pExtentInfo, SIZEL* pSizel) = 0;
};
template <>
inline constexpr IID kIIDOf<IViewObjectEx> = IID_IViewObjectEx;

struct IDataObject : IUnknown {
    virtual HRESULT GetData(FORMATETC* pformatetcIn, STGMEDIUM* pmedium) = 0;
    virtual HRESULT GetDataHere(FORMATETC* pformatetc, STGMEDIUM* pmedium) = 0;
    virtual HRESULT QueryGetData(FORMATETC* pformatetc) = 0;
    virtual HRESULT GetCanonicalFormatEtc(FORMATETC* pformatectIn, FORMATETC* pformatetcOut) = 0;
    virtual HRESULT SetData(FORMATETC* pformatetc, STGMEDIUM* pmedium, BOOL fRelease) = 0;
    virtual HRESULT EnumFormatEtc(DWORD dwDirection, IEnumFORMATETC** ppenumFormatEtc) = 0;
    virtual HRESULT DAdvise(FORMATETC* pformatetc, DWORD advf, IAdviseSink* pAdvSink, DWORD* pdwConnection) = 0;
    virtual HRESULT DUnadvise(DWORD dwConnection) = 0;
    virtual HRESULT EnumDAdvise(IEnumSTATDATA** ppenumAdvise) = 0;
};
template <>
inline constexpr IID kIIDOf<IDataObject> = IID_IDataObject;
