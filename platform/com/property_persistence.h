#pragma once
// The property map of a control and the stream format its properties are saved in.
//
// Stream format (all numbers little-endian):
//   the tag "VCP1" (4 bytes), then for every entry of the map, in map order:
//   the entry's VARTYPE (2 bytes), then its value:
//     VT_I4, VT_UI4   4 bytes
//     VT_I2, VT_BOOL  2 bytes
//     VT_BSTR         the text's length in bytes (4 bytes; even, at most 2 x kMaxPersistedTextChars),
//                     then its UTF-16 units
// Nothing follows the last value; bytes after it belong to whoever wrote them.

#include <functional>
#include <span>
#include <vector>

#include "platform/com/variant.h"

enum class PropertyStorage : uint8_t {
    ExtentWidth,  // the control's extent, HIMETRIC, as VT_UI4
    ExtentHeight, // likewise
    Dispatch,     // read and written through IDispatch with the entry's DISPID
};

struct PropertyMapEntry {
    const OLECHAR* pszName;
    DISPID dispid;
    PropertyStorage storage;
    VARTYPE vt;
    // Property page that edits it, or null.
    const CLSID* pclsidPage;
};

inline constexpr BYTE kPropertyStreamTag[4] = {'V', 'C', 'P', '1'};
inline constexpr uint32_t kMaxPersistedTextChars = 65536;

// values[i] belongs to map[i] and must have its type: E_INVALIDARG otherwise; STG_E_CANTSAVE for
// a text longer than kMaxPersistedTextChars. out is replaced only on success.
HRESULT EncodePropertyStream(std::span<const PropertyMapEntry> map, std::span<const CVariant> values,
                             std::vector<BYTE>& out);

// Reads exactly cb bytes into pv: S_OK, or a failure (STG_E_READFAULT for data that ends early).
using PropertyStreamRead = std::function<HRESULT(void* pv, ULONG cb)>;

// Reads one saved property set: E_FAIL for a wrong tag or type, an odd or too long text length;
// the reader's failure when the data ends early. Every length is checked before anything is
// allocated for it. values (one per entry) is replaced only on success.
HRESULT DecodePropertyStream(std::span<const PropertyMapEntry> map, const PropertyStreamRead& read,
                             std::vector<CVariant>& values);
