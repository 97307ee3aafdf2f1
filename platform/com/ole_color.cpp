/*
 * Maps an OLE_COLOR by its high byte: plain and palette-relative values pass through, and system
 * colours go through GetSysColor.
 */
#include "platform/com/ole_color.h"

#include "platform/window/gdi.h"

HRESULT OleTranslateColor(OLE_COLOR clr, HPALETTE, COLORREF* pcr)
{
    COLORREF result = 0;
    switch (clr >> 24) {
    case 0x00:
    case 0x02:
        result = clr;
        break;
    case 0x80: {
        // The low 24 bits are the index: 0x80000005 gives index 5.
        const DWORD nIndex = clr & 0x00FFFFFF;
        if (nIndex > static_cast<DWORD>(COLOR_MENUBAR))
            return E_INVALIDARG;
        result = GetSysColor(static_cast<INT>(nIndex));
        break;
    }
    default:
        return E_INVALIDARG;
    }
    if (pcr != nullptr)
        *pcr = result;
    return S_OK;
}
