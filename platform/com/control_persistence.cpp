/*
 * Persists the control's properties to a stream, and also supplies property pages and quick
 * activation. The property map in m_classInfo.properties drives both directions. Save and
 * GetSizeMax collect each entry's value through GetPersistedValues and encode them with
 * EncodePropertyStream, while Load decodes with DecodePropertyStream and applies each value.
 * Extent entries map to m_sizeExtent, and Dispatch entries go through property get or put calls on
 * the control's IDispatch. m_bRequiresSave is the dirty flag that IsDirty reports and that Save,
 * Load and InitNew update.
 */
#include "platform/com/control_base.h"

#include <cstddef>

#include "platform/com/task_memory.h"

namespace {

// Reads exactly cb bytes: a stream that ends early gives STG_E_READFAULT.
HRESULT ReadExactly(IStream* pStm, void* pv, ULONG cb)
{
    // Read may return fewer bytes than asked, so the loop advances and asks again: for cb 8, reads
    // of 5 and then 3 finish it. A zero-byte read means the stream has ended, and a count above cb
    // is rejected too.
    auto* pBytes = static_cast<BYTE*>(pv);
    while (cb > 0) {
        ULONG cbRead = 0;
        const HRESULT hr = pStm->Read(pBytes, cb, &cbRead);
        if (FAILED(hr))
            return hr;
        if (cbRead == 0 || cbRead > cb)
            return STG_E_READFAULT;
        pBytes += cbRead;
        cb -= cbRead;
    }
    return S_OK;
}

HRESULT InvokeProperty(IDispatch* pDispatch, DISPID dispid, WORD wFlags, VARIANT* pArgument, VARIANT* pResult)
{
    DISPID namedPut = DISPID_PROPERTYPUT;
    DISPPARAMS params{};
    if (wFlags == DISPATCH_PROPERTYPUT) {
        // A property put passes one argument, which IDispatch requires to be named
        // DISPID_PROPERTYPUT; a get passes no arguments.
        params = {pArgument, &namedPut, 1, 1};
    }
    return pDispatch->Invoke(dispid, IID_NULL, 0, wFlags, &params, pResult, nullptr, nullptr);
}

} // namespace

HRESULT CComControlBase::GetClassID(CLSID* pClassID)
{
    if (pClassID == nullptr)
        return E_POINTER;
    *pClassID = *m_classInfo.pclsid;
    return S_OK;
}

HRESULT CComControlBase::IsDirty() { return m_bRequiresSave ? S_OK : S_FALSE; }

HRESULT CComControlBase::GetPersistedValues(std::vector<CVariant>& values)
{
    ComPtr<IDispatch> pDispatch;
    // Values are gathered in a local vector and moved out only after all succeed, so on failure
    // the caller's vector is untouched.
    std::vector<CVariant> collected(m_classInfo.properties.size());
    for (size_t i = 0; i < m_classInfo.properties.size(); ++i) {
        const PropertyMapEntry& entry = m_classInfo.properties[i];
        CVariant& value = collected[i];
        switch (entry.storage) {
        case PropertyStorage::ExtentWidth:
        case PropertyStorage::ExtentHeight:
            value.vt = VT_UI4;
            // Extents are stored as unsigned 32-bit values: a cx of -1 becomes 0xFFFFFFFF, and
            // Load's cast back to LONG restores -1.
            value.ulVal = static_cast<ULONG>(entry.storage == PropertyStorage::ExtentWidth ? m_sizeExtent.cx
                                                                                           : m_sizeExtent.cy);
            break;
        case PropertyStorage::Dispatch: {
            // The IDispatch is looked up once, and only if some entry needs it.
            if (!pDispatch) {
                const HRESULT hr = QueryDispatch(pDispatch);
                if (FAILED(hr))
                    return hr;
            }
            CVariant result;
            HRESULT hr = InvokeProperty(pDispatch.Get(), entry.dispid, DISPATCH_PROPERTYGET, nullptr, &result);
            if (FAILED(hr))
                return hr;
            // Converting to entry.vt fixes the type written for each property, whatever type the
            // getter returned.
            hr = VariantChangeType(&value, &result, 0, entry.vt);
            if (FAILED(hr))
                return hr;
            break;
        }
        }
    }
    values = std::move(collected);
    return S_OK;
}

HRESULT CComControlBase::EncodeProperties(std::vector<BYTE>& bytes)
{
    std::vector<CVariant> values;
    const HRESULT hr = GetPersistedValues(values);
    if (FAILED(hr))
        return hr;
    return EncodePropertyStream(m_classInfo.properties, values, bytes);
}

HRESULT CComControlBase::Save(IStream* pStm, BOOL fClearDirty)
{
    if (pStm == nullptr)
        return E_POINTER;
    std::vector<BYTE> bytes;
    HRESULT hr = EncodeProperties(bytes);
    if (FAILED(hr))
        return hr;
    ULONG cbWritten = 0;
    hr = pStm->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &cbWritten);
    if (FAILED(hr))
        return hr;
    // A short write means the stream could not take all the bytes.
    if (cbWritten != bytes.size())
        return STG_E_MEDIUMFULL;
    // The dirty flag stays set when fClearDirty is FALSE.
    if (fClearDirty)
        m_bRequiresSave = FALSE;
    return S_OK;
}

HRESULT CComControlBase::Load(IStream* pStm)
{
    if (pStm == nullptr)
        return E_POINTER;
    std::vector<CVariant> values;
    // The whole stream is decoded before any property is applied, so a read or decode failure
    // leaves the control unchanged; a failing put later can still leave earlier properties
    // applied.
    HRESULT hr = DecodePropertyStream(
        m_classInfo.properties, [pStm](void* pv, ULONG cb) { return ReadExactly(pStm, pv, cb); }, values);
    if (FAILED(hr))
        return hr;
    ComPtr<IDispatch> pDispatch;
    for (size_t i = 0; i < m_classInfo.properties.size(); ++i) {
        const PropertyMapEntry& entry = m_classInfo.properties[i];
        switch (entry.storage) {
        case PropertyStorage::ExtentWidth:
            m_sizeExtent.cx = static_cast<LONG>(values[i].ulVal);
            break;
        case PropertyStorage::ExtentHeight:
            m_sizeExtent.cy = static_cast<LONG>(values[i].ulVal);
            break;
        case PropertyStorage::Dispatch:
            if (!pDispatch) {
                hr = QueryDispatch(pDispatch);
                if (FAILED(hr))
                    return hr;
            }
            hr = InvokeProperty(pDispatch.Get(), entry.dispid, DISPATCH_PROPERTYPUT, &values[i], nullptr);
            if (FAILED(hr))
                return hr;
            break;
        }
    }
    // The loaded state matches the stream, so the object counts as clean.
    m_bRequiresSave = FALSE;
    return S_OK;
}

HRESULT CComControlBase::GetSizeMax(ULARGE_INTEGER* pCbSize)
{
    if (pCbSize == nullptr)
        return E_POINTER;
    std::vector<BYTE> bytes;
    const HRESULT hr = EncodeProperties(bytes);
    if (FAILED(hr))
        return hr;
    // The size is exact, found by encoding all the properties.
    pCbSize->QuadPart = bytes.size();
    return S_OK;
}

// A new object has never been saved.
HRESULT CComControlBase::InitNew()
{
    m_bRequiresSave = TRUE;
    return S_OK;
}

HRESULT CComControlBase::InitNew(IStorage* pStg)
{
    if (pStg == nullptr)
        return E_POINTER;
    return InitNew();
}

HRESULT CComControlBase::Load(IStorage*) { return E_NOTIMPL; }
HRESULT CComControlBase::Save(IStorage*, BOOL) { return E_NOTIMPL; }
HRESULT CComControlBase::SaveCompleted(IStorage*) { return S_OK; }
HRESULT CComControlBase::HandsOffStorage() { return S_OK; }

HRESULT CComControlBase::GetPages(CAUUID* pPages)
{
    if (pPages == nullptr)
        return E_POINTER;
    // The output is cleared first, so an empty map or a failed allocation reports no pages.
    pPages->cElems = 0;
    pPages->pElems = nullptr;
    std::vector<CLSID> pages;
    // Page CLSIDs follow map order and duplicates are kept: two entries naming the same page list
    // it twice.
    for (const PropertyMapEntry& entry : m_classInfo.properties)
        if (entry.pclsidPage != nullptr)
            pages.push_back(*entry.pclsidPage);
    if (pages.empty())
        return S_OK;
    auto* pElems = static_cast<GUID*>(CoTaskMemAlloc(pages.size() * sizeof(GUID)));
    if (pElems == nullptr)
        return E_OUTOFMEMORY;
    for (size_t i = 0; i < pages.size(); ++i)
        pElems[i] = pages[i];
    pPages->cElems = static_cast<ULONG>(pages.size());
    pPages->pElems = pElems;
    return S_OK;
}

HRESULT CComControlBase::QuickActivate(QACONTAINER* pQaContainer, QACONTROL* pQaControl)
{
    if (pQaContainer == nullptr || pQaControl == nullptr)
        return E_POINTER;
    // Only the members before pFont are required, so a container whose cbSize stops there is still
    // accepted; this method reads no member from pFont on.
    if (pQaContainer->cbSize < offsetof(QACONTAINER, pFont) || pQaControl->cbSize < sizeof(QACONTROL))
        return E_INVALIDARG;
    // OnQuickActivate sees the container data before the client site is set; its default does
    // nothing.
    OnQuickActivate(*pQaContainer);
    HRESULT hr = SetClientSite(pQaContainer->pClientSite);
    if (FAILED(hr))
        return hr;
    if (pQaContainer->pAdviseSink != nullptr)
        SetAdvise(DVASPECT_CONTENT, 0, pQaContainer->pAdviseSink);
    // Cookies are zeroed first, so a missing sink is reported as cookie 0.
    pQaControl->dwPropNotifyCookie = 0;
    if (pQaContainer->pPropertyNotifySink != nullptr)
        m_cpPropertyNotify.Advise(pQaContainer->pPropertyNotifySink, &pQaControl->dwPropNotifyCookie);
    pQaControl->dwEventCookie = 0;
    if (pQaContainer->pUnkEventSink != nullptr)
        m_cpEvents.Advise(pQaContainer->pUnkEventSink, &pQaControl->dwEventCookie);
    GetMiscStatus(DVASPECT_CONTENT, &pQaControl->dwMiscStatus);
    GetViewStatus(&pQaControl->dwViewStatus);
    pQaControl->dwPointerActivationPolicy = 0;
    return S_OK;
}

void CComControlBase::OnQuickActivate(const QACONTAINER&) {}

HRESULT CComControlBase::SetContentExtent(SIZEL* pSizel) { return SetExtent(DVASPECT_CONTENT, pSizel); }

HRESULT CComControlBase::GetContentExtent(SIZEL* pSizel) { return GetExtent(DVASPECT_CONTENT, pSizel); }
