/*
 * Wraps a type-library description in an ITypeLib object. LoadTypeLib reads a description from a
 * file and wraps it. LoadRegTypeLib turns the library's GUID into a string, looks up its
 * registered path and loads that file. CTypeLib keeps the description in a shared pointer and
 * passes it, with itself as the containing library, to each CTypeInfo it creates. This lets those
 * objects keep using the description through the same pointer.
 */
#include "platform/com/type_library_loading.h"

#include <memory>

#include "platform/com/com_object.h"
#include "platform/com/guid.h"
#include "platform/com/handed_out_blocks.h"
#include "platform/com/type_info_object.h"
#include "platform/registry/type_library.h"

namespace {

class CTypeLib : public CComObjectRoot, public ITypeLib {
public:
    explicit CTypeLib(std::shared_ptr<const TypeLibDescription> pDescription) : m_pDescription(std::move(pDescription))
    {
    }
    virtual ~CTypeLib() = default;

    static std::span<const InterfaceEntry> InterfaceTable()
    {
        static constexpr InterfaceEntry kTable[] = {InterfaceRow<CTypeLib, ITypeLib>()};
        return kTable;
    }

    UINT GetTypeInfoCount() override { return TypeCountOf(*m_pDescription); }
    HRESULT GetTypeInfo(UINT index, ITypeInfo** ppTInfo) override
    {
        // The index is checked before the out-pointer. A null ppTInfo with a valid index gets
        // E_INVALIDARG from CreateTypeInfo instead.
        if (index >= GetTypeInfoCount()) {
            if (ppTInfo != nullptr)
                *ppTInfo = nullptr;
            return ppTInfo == nullptr ? E_INVALIDARG : TYPE_E_ELEMENTNOTFOUND;
        }
        // A plain index never carries the view bit, so a dual interface is returned in its
        // dispatch view.
        return CreateTypeInfo(this, m_pDescription, index, ppTInfo);
    }
    HRESULT GetTypeInfoType(UINT index, TYPEKIND* pTKind) override
    {
        if (pTKind == nullptr)
            return E_INVALIDARG;
        TypeLibEntry entry;
        if (!TypeEntryOf(*m_pDescription, index, entry))
            return TYPE_E_ELEMENTNOTFOUND;
        *pTKind = entry.Kind(false);
        return S_OK;
    }
    HRESULT GetTypeInfoOfGuid(REFGUID guid, ITypeInfo** ppTInfo) override
    {
        if (ppTInfo == nullptr)
            return E_INVALIDARG;
        *ppTInfo = nullptr;
        TypeLibEntry entry;
        // Types are scanned in index order and the first match wins. Aliases are skipped because
        // they have no GUID.
        for (UINT i = 0; TypeEntryOf(*m_pDescription, i, entry); ++i) {
            if (entry.pAlias == nullptr && entry.Guid() == guid)
                return CreateTypeInfo(this, m_pDescription, i, ppTInfo);
        }
        return TYPE_E_ELEMENTNOTFOUND;
    }
    HRESULT GetLibAttr(TLIBATTR** ppTLibAttr) override
    {
        if (ppTLibAttr == nullptr)
            return E_INVALIDARG;
        *ppTLibAttr = nullptr;
        TLIBATTR* pAttr = m_libAttrs.HandOutNew();
        if (pAttr == nullptr)
            return E_OUTOFMEMORY;
        // The version and locale come straight from the description; the GUID is parsed from its
        // string.
        IIDFromString(m_pDescription->strLibId.c_str(), &pAttr->guid);
        pAttr->lcid = m_pDescription->lcid;
        pAttr->syskind = m_pDescription->syskind;
        pAttr->wMajorVerNum = m_pDescription->wMajorVerNum;
        pAttr->wMinorVerNum = m_pDescription->wMinorVerNum;
        *ppTLibAttr = pAttr;
        return S_OK;
    }
    HRESULT GetTypeComp(ITypeComp** ppTComp) override
    {
        if (ppTComp != nullptr)
            *ppTComp = nullptr;
        return E_NOTIMPL;
    }
    // Index -1 is the library itself.
    HRESULT GetDocumentation(INT index, BSTR* pBstrName, BSTR* pBstrDocString, DWORD* pdwHelpContext,
                             BSTR* pBstrHelpFile) override
    {
        std::u16string_view name = m_pDescription->strName;
        std::u16string_view help = m_pDescription->strHelpString;
        if (index != -1) {
            TypeLibEntry entry;
            // Any negative index other than -1 becomes a huge unsigned value and fails as not
            // found.
            if (!TypeEntryOf(*m_pDescription, static_cast<UINT>(index), entry))
                return TYPE_E_ELEMENTNOTFOUND;
            name = entry.Name();
            help = entry.HelpString();
        }
        return HandOutDocumentation(name, help, pBstrName, pBstrDocString, pdwHelpContext, pBstrHelpFile);
    }
    HRESULT IsName(LPOLESTR, ULONG, BOOL* pfName) override
    {
        if (pfName != nullptr)
            *pfName = FALSE;
        return E_NOTIMPL;
    }
    HRESULT FindName(LPOLESTR, ULONG, ITypeInfo**, MEMBERID*, USHORT* pcFound) override
    {
        if (pcFound != nullptr)
            *pcFound = 0;
        return E_NOTIMPL;
    }
    void ReleaseTLibAttr(TLIBATTR* pTLibAttr) override { m_libAttrs.TakeBack(pTLibAttr); }

private:
    const std::shared_ptr<const TypeLibDescription> m_pDescription;
    CHandedOutBlocks<TLIBATTR> m_libAttrs;
};

} // namespace

HRESULT CreateTypeLibFromDescription(TypeLibDescription description, ITypeLib** pptlib)
{
    if (pptlib == nullptr)
        return E_INVALIDARG;
    *pptlib = nullptr;
    // make_shared may throw bad_alloc, and that is reported as E_OUTOFMEMORY.
    try {
        return CreateComObject<CTypeLib>(IID_ITypeLib, reinterpret_cast<void**>(pptlib),
                                         std::make_shared<const TypeLibDescription>(std::move(description)));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT LoadTypeLib(LPCOLESTR szFile, ITypeLib** pptlib)
{
    if (pptlib == nullptr)
        return E_INVALIDARG;
    *pptlib = nullptr;
    TypeLibDescription description;
    // A failure to read the description is returned unchanged.
    const HRESULT hr = LoadTypeLibDescription(szFile, description);
    if (FAILED(hr))
        return hr;
    return CreateTypeLibFromDescription(std::move(description), pptlib);
}

HRESULT LoadRegTypeLib(REFGUID rguid, WORD wVerMajor, WORD wVerMinor, LCID lcid, ITypeLib** pptlib)
{
    if (pptlib == nullptr)
        return E_INVALIDARG;
    *pptlib = nullptr;
    // The buffer holds the GUID string plus its terminator.
    OLECHAR szLibId[kGuidStringLength + 1];
    StringFromGUID2(rguid, szLibId, kGuidStringLength + 1);
    std::u16string path;
    // A failure to find the registered path is returned unchanged, and no file is opened.
    const HRESULT hr = QueryPathOfRegTypeLib(szLibId, wVerMajor, wVerMinor, lcid, path);
    if (FAILED(hr))
        return hr;
    return LoadTypeLib(path.c_str(), pptlib);
}
