#pragma once
// GUID text in the registry form: "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", 38 characters plus the
// terminating zero.

#include "platform/com/com_types.h"

inline constexpr int kGuidStringLength = 38;

// Writes the upper-case braced form with its terminating zero. Returns the characters written
// including the zero (39), or 0 when cchMax is below 39 or lpsz is null (nothing written then).
int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax);

// Reads the braced form (hex digits of either case), the whole text and nothing else.
// NOERROR, or CO_E_CLASSSTRING (E_INVALIDARG for IIDFromString) for any other text; the GUID is
// written only on success. A null argument gives E_INVALIDARG.
HRESULT CLSIDFromString(LPCOLESTR lpsz, CLSID* pclsid);
HRESULT IIDFromString(LPCOLESTR lpsz, IID* piid);
