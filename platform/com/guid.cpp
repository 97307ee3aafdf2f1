/*
 * Converts GUIDs to and from the braced registry text. Both directions go through 16 bytes in text
 * order: Data1, Data2 and Data3 most significant byte first, then the Data4 bytes. kDigitPositions
 * maps each nibble to its character slot, skipping the braces and the hyphens at 9, 14, 19 and 24.
 * IIDFromString reuses CLSIDFromString and only changes the error it gives for bad text.
 */
#include "platform/com/guid.h"

namespace {

constexpr char16_t kHexDigits[] = u"0123456789ABCDEF";

// Positions of the 32 hex digits in the braced text, most significant digit first.
constexpr int kDigitPositions[32] = {1,  2,  3,  4,  5,  6,  7,  8,  10, 11, 12, 13, 15, 16, 17, 18,
                                     20, 21, 22, 23, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36};

// The 16 bytes of a GUID in the order its text shows them.
void ToTextOrder(REFGUID guid, uint8_t (&bytes)[16])
{
    for (int i = 0; i < 4; ++i)
        bytes[i] = static_cast<uint8_t>(guid.Data1 >> (24 - 8 * i));
    bytes[4] = static_cast<uint8_t>(guid.Data2 >> 8);
    bytes[5] = static_cast<uint8_t>(guid.Data2);
    bytes[6] = static_cast<uint8_t>(guid.Data3 >> 8);
    bytes[7] = static_cast<uint8_t>(guid.Data3);
    for (int i = 0; i < 8; ++i)
        bytes[8 + i] = guid.Data4[i];
}

int HexValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    return -1;
}

bool ParseGuid(LPCOLESTR lpsz, GUID& guid)
{
    // Every character is checked for nonzero before any fixed index is read, so a short string is
    // never read past its terminator.
    for (int i = 0; i < kGuidStringLength; ++i)
        if (lpsz[i] == 0)
            return false;
    // Index 38 must be the terminator, which rejects longer text.
    if (lpsz[kGuidStringLength] != 0 || lpsz[0] != u'{' || lpsz[37] != u'}' || lpsz[9] != u'-' || lpsz[14] != u'-' ||
        lpsz[19] != u'-' || lpsz[24] != u'-')
        return false;
    uint8_t bytes[16] = {};
    for (int i = 0; i < 32; ++i) {
        const int nValue = HexValue(lpsz[kDigitPositions[i]]);
        if (nValue < 0)
            return false;
        // Two digits per byte, high nibble first: "A" then "7" gives 0xA7.
        bytes[i / 2] = static_cast<uint8_t>(bytes[i / 2] << 4 | nValue);
    }
    guid.Data1 = static_cast<uint32_t>(bytes[0]) << 24 | static_cast<uint32_t>(bytes[1]) << 16 |
                 static_cast<uint32_t>(bytes[2]) << 8 | bytes[3];
    guid.Data2 = static_cast<uint16_t>(bytes[4] << 8 | bytes[5]);
    guid.Data3 = static_cast<uint16_t>(bytes[6] << 8 | bytes[7]);
    for (int i = 0; i < 8; ++i)
        guid.Data4[i] = bytes[8 + i];
    return true;
}

} // namespace

int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax)
{
    if (lpsz == nullptr || cchMax < kGuidStringLength + 1)
        return 0;
    uint8_t bytes[16];
    ToTextOrder(rguid, bytes);
    // Hyphens fill every slot first. The braces and digits then overwrite their own slots, leaving
    // hyphens only at 9, 14, 19 and 24.
    for (int i = 0; i < kGuidStringLength; ++i)
        lpsz[i] = u'-';
    lpsz[0] = u'{';
    lpsz[37] = u'}';
    for (int i = 0; i < 32; ++i) {
        // Even digit indexes take a byte's high nibble and odd ones its low nibble.
        const int nNibble = (i % 2 == 0) ? bytes[i / 2] >> 4 : bytes[i / 2] & 0x0F;
        lpsz[kDigitPositions[i]] = kHexDigits[nNibble];
    }
    lpsz[kGuidStringLength] = 0;
    return kGuidStringLength + 1;
}

HRESULT CLSIDFromString(LPCOLESTR lpsz, CLSID* pclsid)
{
    if (lpsz == nullptr || pclsid == nullptr)
        return E_INVALIDARG;
    GUID guid;
    if (!ParseGuid(lpsz, guid))
        return CO_E_CLASSSTRING;
    *pclsid = guid;
    return NOERROR;
}

HRESULT IIDFromString(LPCOLESTR lpsz, IID* piid)
{
    const HRESULT hr = CLSIDFromString(lpsz, piid);
    return hr == CO_E_CLASSSTRING ? E_INVALIDARG : hr;
}
