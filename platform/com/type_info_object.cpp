/*
 * Answers ITypeInfo queries for one type of an in-memory type-library description, without reading
 * any file. CTypeInfo holds the shared description, the type's index, the entry that index
 * resolves to and the view it shows, and it answers each query from that entry's alias, interface
 * or class. Attribute and function blocks come from CHandedOutBlocks pools, and the matching
 * Release calls give them back. Every reference is a type index in description order, optionally
 * with kInterfaceViewRef set. TypeDescOf, GetRefTypeOfImplType and CreateTypeInfo all use this
 * same numbering. Invoke passes each call on to the instance's own IDispatch.
 */
#include "platform/com/type_info_object.h"

#include <string>

#include "platform/com/com_object.h"
#include "platform/com/guid.h"
#include "platform/com/handed_out_blocks.h"

namespace {

// Entries of IUnknown and IDispatch before an interface's own members in its virtual table.
constexpr size_t kDispatchVtableEntries = 7;
// Serves as the instance size and alignment of interfaces and classes, and as the size of one
// virtual-table slot.
constexpr WORD kPointerSize = sizeof(void*);

// Any base type not listed here gives VT_EMPTY.
VARTYPE VarTypeOf(TypeLibBaseType nBase)
{
    switch (nBase) {
    case TypeLibBaseType::Bool:
        return VT_BOOL;
    case TypeLibBaseType::Long:
        return VT_I4;
    case TypeLibBaseType::ULong:
        return VT_UI4;
    case TypeLibBaseType::Bstr:
        return VT_BSTR;
    }
    return VT_EMPTY;
}

// Any base type not listed here gives size 0.
WORD SizeOf(TypeLibBaseType nBase)
{
    switch (nBase) {
    case TypeLibBaseType::Bool:
        return sizeof(VARIANT_BOOL);
    case TypeLibBaseType::Long:
    case TypeLibBaseType::ULong:
        return sizeof(LONG);
    case TypeLibBaseType::Bstr:
        return sizeof(BSTR);
    }
    return 0;
}

// An alias is referred to by its index, which is its type's index (aliases come first).
TYPEDESC TypeDescOf(const TypeLibType& type)
{
    // Zero-initialised, so the union member that is not used stays zero. For example, a parameter
    // whose type has nAlias 2 gets VT_USERDEFINED with hreftype 2, and GetRefTypeInfo(2) then
    // resolves to the third alias.
    TYPEDESC desc{};
    if (type.nAlias >= 0) {
        desc.vt = VT_USERDEFINED;
        desc.hreftype = static_cast<HREFTYPE>(type.nAlias);
    } else {
        desc.vt = VarTypeOf(type.nBase);
    }
    return desc;
}

USHORT ParamFlagsOf(const TypeLibParam& param)
{
    // The flags are independent bits, so an in/out parameter gets both PARAMFLAG_FIN and
    // PARAMFLAG_FOUT.
    return static_cast<USHORT>((param.bIn ? PARAMFLAG_FIN : 0) | (param.bOut ? PARAMFLAG_FOUT : 0) |
                               (param.bRetval ? PARAMFLAG_FRETVAL : 0));
}

// A FUNCDESC with room for everything it points to. It is the block's first member, so the
// pointer handed out is the block's own.
struct FuncDescBlock {
    // The desc's element array points into params, and each out parameter's lptdesc points into
    // pointees. Both stay valid until ReleaseFuncDesc returns the block. GetFuncDesc writes one
    // slot per visible parameter, so a function must have at most kMaxTypeLibParams parameters.
    FUNCDESC desc;
    ELEMDESC params[kMaxTypeLibParams];
    TYPEDESC pointees[kMaxTypeLibParams];
};

// Only A–Z are folded; every other character must match exactly.
char16_t FoldAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c - u'A' + u'a') : c; }

// Compared in place: looking a name up needs no memory.
bool SameName(std::u16string_view name, const OLECHAR* psz)
{
    // A null name matches nothing.
    if (psz == nullptr)
        return false;
    for (const char16_t c : name) {
        if (*psz == 0 || FoldAscii(c) != FoldAscii(*psz))
            return false;
        ++psz;
    }
    // The loop only checks psz against the length of name, so this rejects a longer psz. For
    // example, "Name" against "NAMES" fails here on 'S'.
    return *psz == 0;
}

// One type of the description in one view. Every field except the two block pools is fixed at
// construction.
class CTypeInfo : public CComObjectRoot, public ITypeInfo {
public:
    CTypeInfo(ITypeLib* pTypeLib, std::shared_ptr<const TypeLibDescription> pDescription, UINT nIndex,
              const TypeLibEntry& entry, bool bInterfaceView)
        : m_pTypeLib(pTypeLib), m_pDescription(std::move(pDescription)), m_nIndex(nIndex), m_entry(entry),
          m_bInterfaceView(bInterfaceView)
    {
    }
    virtual ~CTypeInfo() = default;

    static std::span<const InterfaceEntry> InterfaceTable()
    {
        static constexpr InterfaceEntry kTable[] = {InterfaceRow<CTypeInfo, ITypeInfo>()};
        return kTable;
    }

    HRESULT GetTypeAttr(TYPEATTR** ppTypeAttr) override;
    // Not implemented; the out-pointer is cleared so callers never see garbage.
    HRESULT GetTypeComp(ITypeComp** ppTComp) override
    {
        if (ppTComp != nullptr)
            *ppTComp = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetFuncDesc(UINT index, FUNCDESC** ppFuncDesc) override;
    HRESULT GetVarDesc(UINT, VARDESC** ppVarDesc) override
    {
        // No type here has variables.
        if (ppVarDesc == nullptr)
            return E_INVALIDARG;
        *ppVarDesc = nullptr;
        return TYPE_E_ELEMENTNOTFOUND;
    }
    HRESULT GetNames(MEMBERID memid, BSTR* rgBstrNames, UINT cMaxNames, UINT* pcNames) override;
    HRESULT GetRefTypeOfImplType(UINT index, HREFTYPE* pRefType) override;
    HRESULT GetImplTypeFlags(UINT index, INT* pImplTypeFlags) override;
    HRESULT GetIDsOfNames(LPOLESTR* rgszNames, UINT cNames, MEMBERID* pMemId) override;
    HRESULT Invoke(void* pvInstance, MEMBERID memid, WORD wFlags, DISPPARAMS* pDispParams, VARIANT* pVarResult,
                   EXCEPINFO* pExcepInfo, UINT* puArgErr) override;
    HRESULT GetDocumentation(MEMBERID memid, BSTR* pBstrName, BSTR* pBstrDocString, DWORD* pdwHelpContext,
                             BSTR* pBstrHelpFile) override;
    // Not implemented; every out-pointer given is cleared.
    HRESULT GetDllEntry(MEMBERID, INVOKEKIND, BSTR* pBstrDllName, BSTR* pBstrName, WORD* pwOrdinal) override
    {
        for (BSTR* pbstr : {pBstrDllName, pBstrName})
            if (pbstr != nullptr)
                *pbstr = nullptr;
        if (pwOrdinal != nullptr)
            *pwOrdinal = 0;
        return E_NOTIMPL;
    }
    HRESULT GetRefTypeInfo(HREFTYPE hRefType, ITypeInfo** ppTInfo) override
    {
        // The reference is decoded by CreateTypeInfo with the same numbering this object hands
        // out. Each call builds a new object that shares the description.
        return CreateTypeInfo(m_pTypeLib.Get(), m_pDescription, hRefType, ppTInfo);
    }
    HRESULT AddressOfMember(MEMBERID, INVOKEKIND, void** ppv) override
    {
        if (ppv != nullptr)
            *ppv = nullptr;
        return E_NOTIMPL;
    }
    HRESULT CreateInstance(IUnknown*, REFIID, void** ppvObj) override
    {
        if (ppvObj != nullptr)
            *ppvObj = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetMops(MEMBERID, BSTR* pBstrMops) override
    {
        if (pBstrMops != nullptr)
            *pBstrMops = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetContainingTypeLib(ITypeLib** ppTLib, UINT* pIndex) override
    {
        if (ppTLib != nullptr)
            m_pTypeLib.CopyTo(ppTLib);
        if (pIndex != nullptr)
            *pIndex = m_nIndex;
        return S_OK;
    }
    // Each Release gives the block back to the pool that handed it out.
    void ReleaseTypeAttr(TYPEATTR* pTypeAttr) override { m_typeAttrs.TakeBack(pTypeAttr); }
    void ReleaseFuncDesc(FUNCDESC* pFuncDesc) override { m_funcDescs.TakeBack(pFuncDesc); }
    // GetVarDesc never hands out a block, so there is nothing to take back.
    void ReleaseVarDesc(VARDESC*) override {}

private:
    std::span<const TypeLibFunction> Functions() const
    {
        // Aliases and classes have no functions, so every member query on them finds nothing.
        if (m_entry.pInterface == nullptr)
            return {};
        return m_entry.pInterface->functions;
    }
    bool IsDual() const
    {
        return m_entry.pInterface != nullptr && m_entry.pInterface->nKind == TypeLibInterfaceKind::Dual;
    }
    // The parameters a caller of this view passes: in the dispatch view the retval is the result.
    size_t VisibleParams(const TypeLibFunction& function) const
    {
        const size_t nCount = function.params.size();
        // For example, params (a in, b out retval) give 1 in the dispatch view and 2 in the
        // interface view.
        return (!m_bInterfaceView && nCount > 0 && function.params.back().bRetval) ? nCount - 1 : nCount;
    }
    // Returns the first match. A property get and its put share a dispid, so the one listed first
    // wins.
    const TypeLibFunction* FindFunction(MEMBERID memid) const
    {
        for (const TypeLibFunction& function : Functions())
            if (function.nDispId == memid)
                return &function;
        return nullptr;
    }

    const ComPtr<ITypeLib> m_pTypeLib;
    // m_entry's pointers point into this description, and holding it here keeps them valid for the
    // object's lifetime.
    const std::shared_ptr<const TypeLibDescription> m_pDescription;
    const UINT m_nIndex;
    const TypeLibEntry m_entry;
    const bool m_bInterfaceView;
    CHandedOutBlocks<TYPEATTR> m_typeAttrs;
    CHandedOutBlocks<FuncDescBlock> m_funcDescs;
};

HRESULT CTypeInfo::GetTypeAttr(TYPEATTR** ppTypeAttr)
{
    if (ppTypeAttr == nullptr)
        return E_INVALIDARG;
    *ppTypeAttr = nullptr;
    // A null block means allocation failed.
    TYPEATTR* pAttr = m_typeAttrs.HandOutNew();
    if (pAttr == nullptr)
        return E_OUTOFMEMORY;
    TYPEATTR& attr = *pAttr;
    attr.guid = m_entry.Guid();
    attr.lcid = m_pDescription->lcid;
    attr.memidConstructor = MEMBERID_NIL;
    attr.memidDestructor = MEMBERID_NIL;
    attr.typekind = m_entry.Kind(m_bInterfaceView);
    // These pointer-sized defaults apply to interfaces and classes; an alias replaces them with
    // its base type's size.
    attr.cbSizeInstance = kPointerSize;
    attr.cbAlignment = kPointerSize;
    if (m_entry.pAlias != nullptr) {
        attr.cbSizeInstance = SizeOf(m_entry.pAlias->nBase);
        attr.cbAlignment = SizeOf(m_entry.pAlias->nBase);
        attr.tdescAlias.vt = VarTypeOf(m_entry.pAlias->nBase);
    } else if (m_entry.pInterface != nullptr) {
        attr.cFuncs = static_cast<WORD>(Functions().size());
        // The interface view counts a slot per member after the seven IUnknown/IDispatch slots;
        // the dispatch view counts only those seven. For example, 3 functions with 8-byte pointers
        // give 80 in the interface view and 56 in the dispatch view.
        attr.cbSizeVft = static_cast<WORD>((kDispatchVtableEntries + (m_bInterfaceView ? Functions().size() : 0)) *
                                           kPointerSize);
        attr.wTypeFlags = IsDual() ? (TYPEFLAG_FDUAL | TYPEFLAG_FOLEAUTOMATION | TYPEFLAG_FDISPATCHABLE)
                                   : TYPEFLAG_FDISPATCHABLE;
    } else {
        // Neither alias nor interface is set, so the entry is a class.
        attr.cImplTypes = static_cast<WORD>(m_entry.pCoClass->implemented.size());
        attr.wTypeFlags = TYPEFLAG_FCANCREATE;
    }
    *ppTypeAttr = pAttr;
    return S_OK;
}

HRESULT CTypeInfo::GetFuncDesc(UINT index, FUNCDESC** ppFuncDesc)
{
    if (ppFuncDesc == nullptr)
        return E_INVALIDARG;
    *ppFuncDesc = nullptr;
    // This also covers aliases and classes, whose function list is empty.
    if (index >= Functions().size())
        return TYPE_E_ELEMENTNOTFOUND;
    const TypeLibFunction& function = Functions()[index];
    FuncDescBlock* pBlock = m_funcDescs.HandOutNew();
    if (pBlock == nullptr)
        return E_OUTOFMEMORY;
    FUNCDESC& desc = pBlock->desc;
    desc.memid = function.nDispId;
    desc.funckind = m_bInterfaceView ? FUNC_PUREVIRTUAL : FUNC_DISPATCH;
    // Any kind other than property get or put is reported as a plain method.
    desc.invkind = function.nKind == TypeLibInvokeKind::PropertyGet   ? INVOKE_PROPERTYGET
                   : function.nKind == TypeLibInvokeKind::PropertyPut ? INVOKE_PROPERTYPUT
                                                                      : INVOKE_FUNC;
    desc.callconv = CC_STDCALL;
    // The slot follows the seven inherited ones in both views. For example, index 2 gives (7 + 2)
    // × 8 = 72 on a 64-bit build. For a dispatch-only interface, oVft is not set.
    if (IsDual())
        desc.oVft = static_cast<SHORT>((kDispatchVtableEntries + index) * kPointerSize);
    desc.wFuncFlags = static_cast<WORD>((function.bBindable ? FUNCFLAG_FBINDABLE : 0) |
                                        (function.bRequestEdit ? FUNCFLAG_FREQUESTEDIT : 0));
    const size_t nParams = VisibleParams(function);
    for (size_t i = 0; i < nParams; ++i) {
        const TypeLibParam& param = function.params[i];
        ELEMDESC& elem = pBlock->params[i];
        elem.paramdesc.wParamFlags = ParamFlagsOf(param);
        elem.tdesc = TypeDescOf(param.type);
        // An out parameter is described as a pointer to its declared type, so an out Long becomes
        // VT_PTR whose lptdesc points to a VT_I4 in the same block.
        if (param.bOut) {
            pBlock->pointees[i] = elem.tdesc;
            elem.tdesc.vt = VT_PTR;
            elem.tdesc.lptdesc = &pBlock->pointees[i];
        }
    }
    desc.cParams = static_cast<SHORT>(nParams);
    // With no parameters, no array is handed out.
    desc.lprgelemdescParam = nParams > 0 ? pBlock->params : nullptr;
    // The interface view always returns HRESULT. In the dispatch view, a dropped retval becomes
    // the result at its plain type: a Bstr retval gives VT_BSTR, not a pointer.
    if (m_bInterfaceView)
        desc.elemdescFunc.tdesc.vt = VT_HRESULT;
    else if (nParams < function.params.size())
        desc.elemdescFunc.tdesc = TypeDescOf(function.params.back().type);
    else
        desc.elemdescFunc.tdesc.vt = VT_VOID;
    *ppFuncDesc = &desc;
    return S_OK;
}

HRESULT CTypeInfo::GetNames(MEMBERID memid, BSTR* rgBstrNames, UINT cMaxNames, UINT* pcNames)
{
    if (rgBstrNames == nullptr || pcNames == nullptr)
        return E_INVALIDARG;
    *pcNames = 0;
    const TypeLibFunction* pFunction = FindFunction(memid);
    if (pFunction == nullptr)
        return TYPE_E_ELEMENTNOTFOUND;
    // The member's name, then its parameters' in this view.
    const size_t nNames = 1 + VisibleParams(*pFunction);
    UINT nCount = 0;
    // Returns at most cMaxNames names, so cMaxNames 1 yields only the member's name.
    for (; nCount < cMaxNames && nCount < nNames; ++nCount) {
        const std::u16string_view name = nCount == 0 ? pFunction->strName : pFunction->params[nCount - 1].strName;
        rgBstrNames[nCount] = SysAllocStringLen(name.data(), static_cast<UINT>(name.size()));
        // On failure, every name already allocated is freed and nulled, so the caller gets no
        // names and *pcNames stays 0.
        if (rgBstrNames[nCount] == nullptr) {
            while (nCount > 0) {
                --nCount;
                SysFreeString(rgBstrNames[nCount]);
                rgBstrNames[nCount] = nullptr;
            }
            return E_OUTOFMEMORY;
        }
    }
    *pcNames = nCount;
    return S_OK;
}

HRESULT CTypeInfo::GetRefTypeOfImplType(UINT index, HREFTYPE* pRefType)
{
    if (pRefType == nullptr)
        return E_INVALIDARG;
    *pRefType = 0;
    // Interfaces are numbered after the aliases, so the reference is the interface's type index.
    // For example, with 2 aliases, nInterface 1 gives 3. Without the view bit, this reference
    // gives the dispatch view.
    if (m_entry.pCoClass != nullptr && index < m_entry.pCoClass->implemented.size()) {
        *pRefType = static_cast<HREFTYPE>(m_pDescription->aliases.size() +
                                          m_entry.pCoClass->implemented[index].nInterface);
        return S_OK;
    }
    // -1 on the dispatch view of a dual interface: its interface view.
    if (index == static_cast<UINT>(-1) && IsDual() && !m_bInterfaceView) {
        *pRefType = m_nIndex | kInterfaceViewRef;
        return S_OK;
    }
    return TYPE_E_ELEMENTNOTFOUND;
}

HRESULT CTypeInfo::GetImplTypeFlags(UINT index, INT* pImplTypeFlags)
{
    if (pImplTypeFlags == nullptr)
        return E_INVALIDARG;
    *pImplTypeFlags = 0;
    // Only classes have implemented types.
    if (m_entry.pCoClass == nullptr || index >= m_entry.pCoClass->implemented.size())
        return TYPE_E_ELEMENTNOTFOUND;
    const TypeLibImplemented& implemented = m_entry.pCoClass->implemented[index];
    *pImplTypeFlags = (implemented.bDefault ? IMPLTYPEFLAG_FDEFAULT : 0) |
                      (implemented.bSource ? IMPLTYPEFLAG_FSOURCE : 0);
    return S_OK;
}

HRESULT CTypeInfo::GetIDsOfNames(LPOLESTR* rgszNames, UINT cNames, MEMBERID* pMemId)
{
    if (rgszNames == nullptr || pMemId == nullptr || cNames == 0)
        return E_INVALIDARG;
    // Every slot starts as MEMBERID_NIL, so any name that is not found stays NIL.
    for (UINT i = 0; i < cNames; ++i)
        pMemId[i] = MEMBERID_NIL;
    const TypeLibFunction* pMember = nullptr;
    // The member name is matched ignoring ASCII case, and the first function listed wins.
    for (const TypeLibFunction& function : Functions()) {
        if (SameName(function.strName, rgszNames[0])) {
            pMember = &function;
            break;
        }
    }
    if (pMember == nullptr)
        return DISP_E_UNKNOWNNAME;
    pMemId[0] = pMember->nDispId;
    // Further names are parameters of the member, by their position in this view.
    HRESULT hr = S_OK;
    for (UINT i = 1; i < cNames; ++i) {
        for (const TypeLibFunction& function : Functions()) {
            // Every function with the member's dispid is searched, such as both halves of a
            // property pair. Each parameter name maps to its position in this view, and the first
            // match is kept.
            for (size_t j = 0; function.nDispId == pMember->nDispId && j < VisibleParams(function); ++j)
                if (pMemId[i] == MEMBERID_NIL && SameName(function.params[j].strName, rgszNames[i]))
                    pMemId[i] = static_cast<MEMBERID>(j);
        }
        // The names that were found keep their ids even when another name fails.
        if (pMemId[i] == MEMBERID_NIL)
            hr = DISP_E_UNKNOWNNAME;
    }
    return hr;
}

HRESULT CTypeInfo::Invoke(void* pvInstance, MEMBERID memid, WORD wFlags, DISPPARAMS* pDispParams, VARIANT* pVarResult,
                          EXCEPINFO* pExcepInfo, UINT* puArgErr)
{
    if (pvInstance == nullptr)
        return E_INVALIDARG;
    // Put and putref calls look only at put members; get and method calls look only at the other
    // members.
    const bool bPut = (wFlags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) != 0;
    const bool bGet = (wFlags & (DISPATCH_PROPERTYGET | DISPATCH_METHOD)) != 0;
    for (const TypeLibFunction& function : Functions()) {
        const bool bIsPut = function.nKind == TypeLibInvokeKind::PropertyPut;
        // For example, a PROPERTYGET call on a dispid that has only a put member matches nothing
        // and ends in DISP_E_MEMBERNOTFOUND.
        if (function.nDispId != memid || (bIsPut ? !bPut : !bGet))
            continue;
        // Every type here is dispatchable: the instance's own IDispatch carries out the call.
        return static_cast<IDispatch*>(pvInstance)
            ->Invoke(memid, IID_NULL, m_pDescription->lcid, wFlags, pDispParams, pVarResult, pExcepInfo, puArgErr);
    }
    return DISP_E_MEMBERNOTFOUND;
}

HRESULT CTypeInfo::GetDocumentation(MEMBERID memid, BSTR* pBstrName, BSTR* pBstrDocString, DWORD* pdwHelpContext,
                                    BSTR* pBstrHelpFile)
{
    std::u16string_view name = m_entry.Name();
    std::u16string_view help = m_entry.HelpString();
    // MEMBERID_NIL asks about the type itself rather than one of its members.
    if (memid != MEMBERID_NIL) {
        const TypeLibFunction* pFunction = FindFunction(memid);
        if (pFunction == nullptr)
            return TYPE_E_ELEMENTNOTFOUND;
        name = pFunction->strName;
        help = pFunction->strHelpString;
    }
    return HandOutDocumentation(name, help, pBstrName, pBstrDocString, pdwHelpContext, pBstrHelpFile);
}

} // namespace

HRESULT HandOutDocumentation(std::u16string_view name, std::u16string_view help, BSTR* pBstrName, BSTR* pBstrDocString,
                             DWORD* pdwHelpContext, BSTR* pBstrHelpFile)
{
    // The outputs that never change are set first. The doc-string output is also cleared, so it is
    // null when the help string is empty.
    if (pdwHelpContext != nullptr)
        *pdwHelpContext = 0;
    if (pBstrHelpFile != nullptr)
        *pBstrHelpFile = nullptr; // no help file
    if (pBstrDocString != nullptr)
        *pBstrDocString = nullptr;
    CBstr nameCopy;
    CBstr helpCopy;
    // The name is copied whenever it is asked for, even when empty. The help string is copied only
    // when it is non-empty. Nothing is handed out unless every copy needed has succeeded.
    if ((pBstrName != nullptr && !(nameCopy = CBstr(name))) ||
        (pBstrDocString != nullptr && !help.empty() && !(helpCopy = CBstr(help)))) {
        if (pBstrName != nullptr)
            *pBstrName = nullptr;
        return E_OUTOFMEMORY;
    }
    if (pBstrName != nullptr)
        *pBstrName = nameCopy.Detach();
    if (pBstrDocString != nullptr)
        *pBstrDocString = helpCopy.Detach();
    return S_OK;
}

std::u16string_view TypeLibEntry::Name() const
{
    if (pAlias != nullptr)
        return pAlias->strName;
    // Falls through to the class when neither alias nor interface is set, so the entry must have
    // been filled in.
    return pInterface != nullptr ? pInterface->strName : pCoClass->strName;
}

std::u16string_view TypeLibEntry::HelpString() const
{
    if (pAlias != nullptr)
        return {};
    return pInterface != nullptr ? pInterface->strHelpString : pCoClass->strHelpString;
}

GUID TypeLibEntry::Guid() const
{
    GUID guid = GUID_NULL;
    if (pAlias == nullptr)
        IIDFromString((pInterface != nullptr ? pInterface->strIid : pCoClass->strClsid).c_str(), &guid);
    return guid;
}

TYPEKIND TypeLibEntry::Kind(bool bInterfaceView) const
{
    if (pAlias != nullptr)
        return TKIND_ALIAS;
    if (pCoClass != nullptr)
        return TKIND_COCLASS;
    // Only interfaces depend on the view, and a dual interface shows TKIND_DISPATCH unless the
    // interface view is asked for.
    return bInterfaceView ? TKIND_INTERFACE : TKIND_DISPATCH;
}

UINT TypeCountOf(const TypeLibDescription& description)
{
    return static_cast<UINT>(description.aliases.size() + description.interfaces.size() + description.coclasses.size());
}

bool TypeEntryOf(const TypeLibDescription& description, UINT nIndex, TypeLibEntry& entry)
{
    // Cleared first, so a false return leaves all three pointers null.
    entry = {};
    size_t n = nIndex;
    // The index is reduced section by section. For example, with 2 aliases, 3 interfaces and 1
    // class: 4 → interfaces[2], 5 → coclasses[0], and 6 → false.
    if (n < description.aliases.size()) {
        entry.pAlias = &description.aliases[n];
        return true;
    }
    n -= description.aliases.size();
    if (n < description.interfaces.size()) {
        entry.pInterface = &description.interfaces[n];
        return true;
    }
    n -= description.interfaces.size();
    if (n < description.coclasses.size()) {
        entry.pCoClass = &description.coclasses[n];
        return true;
    }
    return false;
}

HRESULT CreateTypeInfo(ITypeLib* pTypeLib, std::shared_ptr<const TypeLibDescription> pDescription, HREFTYPE hRef,
                       ITypeInfo** ppTInfo)
{
    if (ppTInfo == nullptr)
        return E_INVALIDARG;
    *ppTInfo = nullptr;
    // The top bit selects the view, and the remaining bits are the type index.
    const bool bInterfaceView = (hRef & kInterfaceViewRef) != 0;
    const UINT nIndex = hRef & ~kInterfaceViewRef;
    TypeLibEntry entry;
    // The interface view exists only for dual interfaces; asking for it on any other type fails.
    if (!TypeEntryOf(*pDescription, nIndex, entry) ||
        (bInterfaceView && (entry.pInterface == nullptr || entry.pInterface->nKind != TypeLibInterfaceKind::Dual)))
        return TYPE_E_ELEMENTNOTFOUND;
    return CreateComObject<CTypeInfo>(IID_ITypeInfo, reinterpret_cast<void**>(ppTInfo), pTypeLib,
                                      std::move(pDescription), nIndex, entry, bInterfaceView);
}
