/*
 * Implements the table lookup behind each table-driven object's QueryInterface.
 */
#include "platform/com/com_object.h"

HRESULT TableQueryInterface(CComObjectRoot* pObject, std::span<const InterfaceEntry> table, REFIID riid, void** ppv)
{
    if (ppv == nullptr)
        return E_POINTER;
    *ppv = nullptr;
    if (table.empty())
        return E_NOINTERFACE;
    const InterfaceEntry* pFound = nullptr;
    // IID_IUnknown always maps to the first row, so every query for IUnknown yields the same
    // pointer, whatever rows follow.
    if (riid == IID_IUnknown) {
        pFound = &table.front();
    } else {
        for (const InterfaceEntry& entry : table) {
            if (*entry.piid == riid) {
                pFound = &entry;
                break;
            }
        }
    }
    if (pFound == nullptr)
        return E_NOINTERFACE;
    IUnknown* pUnknown = pFound->pfnGet(pObject);
    pUnknown->AddRef();
    *ppv = pUnknown;
    return S_OK;
}
