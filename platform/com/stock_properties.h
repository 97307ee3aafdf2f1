#pragma once
// The dual interface I of control class T with IDispatch over T's dispatch table and the stock
// properties BackColor, Enabled, Caption and HWND. T derives from CStockPropImpl<T, I> and
// CComControlBase and provides
//   static std::span<const DispatchMember> DispatchTable();
//   OLE_COLOR m_clrBackColor;  BOOL m_bEnabled;  CBstr m_bstrCaption;
// I declares put_BackColor, get_BackColor, put_Enabled, get_Enabled, get_HWND, put_Caption and
// get_Caption. Its one type information is the dual interface's (CComControlBase::GetDispatchTypeInfo).

#include "platform/com/dispatch_table.h"

template <class T, class I>
class CStockPropImpl : public I {
public:
    HRESULT GetTypeInfoCount(UINT* pctinfo) override
    {
        if (pctinfo == nullptr)
            return E_POINTER;
        *pctinfo = 1;
        return S_OK;
    }
    HRESULT GetTypeInfo(UINT iTInfo, LCID, ITypeInfo** ppTInfo) override
    {
        if (ppTInfo == nullptr)
            return E_POINTER;
        *ppTInfo = nullptr;
        if (iTInfo != 0)
            return DISP_E_BADINDEX;
        return Control()->GetDispatchTypeInfo(kIIDOf<I>, T::DispatchTable(), ppTInfo);
    }
    HRESULT GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID, DISPID* rgDispId) override
    {
        return DispatchGetIDsOfNames(T::DispatchTable(), riid, rgszNames, cNames, rgDispId);
    }
    HRESULT Invoke(DISPID dispIdMember, REFIID riid, LCID, WORD wFlags, DISPPARAMS* pDispParams, VARIANT* pVarResult,
                   EXCEPINFO*, UINT* puArgErr) override
    {
        return DispatchInvoke(T::DispatchTable(), static_cast<I*>(this), dispIdMember, riid, wFlags, pDispParams,
                              pVarResult, puArgErr);
    }

    HRESULT put_BackColor(OLE_COLOR clrBackColor) override
    {
        return Control()->PutStockProperty(DISPID_BACKCOLOR, [&] {
            Control()->m_clrBackColor = clrBackColor;
            return S_OK;
        });
    }
    HRESULT get_BackColor(OLE_COLOR* pclr) override
    {
        if (pclr == nullptr)
            return E_POINTER;
        *pclr = Control()->m_clrBackColor;
        return S_OK;
    }
    HRESULT put_Enabled(VARIANT_BOOL vbool) override
    {
        return Control()->PutStockProperty(DISPID_ENABLED, [&] {
            Control()->m_bEnabled = vbool;
            return S_OK;
        });
    }
    HRESULT get_Enabled(VARIANT_BOOL* pbool) override
    {
        if (pbool == nullptr)
            return E_POINTER;
        *pbool = Control()->m_bEnabled ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    HRESULT get_HWND(LONG* pHWND) override
    {
        if (pHWND == nullptr)
            return E_POINTER;
        *pHWND = HandleToLong(Control()->m_hWnd);
        return S_OK;
    }
    HRESULT put_Caption(BSTR strCaption) override
    {
        return Control()->PutStockProperty(DISPID_CAPTION, [&] {
            CBstr copy(BstrView(strCaption));
            if (!copy)
                return E_OUTOFMEMORY;
            Control()->m_bstrCaption = std::move(copy);
            return S_OK;
        });
    }
    HRESULT get_Caption(BSTR* pstrCaption) override
    {
        if (pstrCaption == nullptr)
            return E_POINTER;
        return Control()->m_bstrCaption.CopyTo(pstrCaption);
    }

private:
    T* Control() { return static_cast<T*>(this); }
};
