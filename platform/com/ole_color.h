#pragma once
// OLE colours: an OLE_COLOR is either a plain 0x00BBGGRR colour, a palette-relative colour
// (0x02BBGGRR), a palette index (0x0100IIII) or a system colour (0x800000II, a COLOR_ index).

#include "platform/com/control_interfaces.h"
#include "platform/window/window_types.h"

// The COLORREF that clr stands for: a system colour through GetSysColor, plain and palette-relative
// colours as they are. E_INVALIDARG for an unknown system colour index, a palette index (this layer
// has no palettes) or another high byte. pcr may be null to check clr only.
HRESULT OleTranslateColor(OLE_COLOR clr, HPALETTE hpal, COLORREF* pcr);
