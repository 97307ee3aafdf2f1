/*
 * Turns a control's property values into the tagged little-endian byte format and back, driven
 * entry by entry by its property map. Encoding appends each value after its 2-byte VARTYPE into a
 * local buffer. Decoding pulls exact byte counts through a caller-supplied read function and
 * checks every type and length against the map. Both hand their result to the caller only after
 * every entry has succeeded.
 */
#include "platform/com/property_persistence.h"

#include <cstring>

namespace {

// Appends the low nBytes of nValue, lowest byte first: 0x1234 with 2 bytes gives 0x34 then 0x12.
void PutLittleEndian(std::vector<BYTE>& out, uint32_t nValue, int nBytes)
{
    for (int i = 0; i < nBytes; ++i)
        out.push_back(static_cast<BYTE>(nValue >> (8 * i)));
}

uint32_t GetLittleEndian(const BYTE* pBytes, int nBytes)
{
    uint32_t nValue = 0;
    for (int i = 0; i < nBytes; ++i)
        nValue |= static_cast<uint32_t>(pBytes[i]) << (8 * i);
    return nValue;
}

// nBytes must be at most 4, the size of the local buffer; the read function either fills all of it
// or fails.
HRESULT ReadNumber(const PropertyStreamRead& read, int nBytes, uint32_t& nValue)
{
    BYTE bytes[4];
    const HRESULT hr = read(bytes, static_cast<ULONG>(nBytes));
    if (FAILED(hr))
        return hr;
    nValue = GetLittleEndian(bytes, nBytes);
    return S_OK;
}

HRESULT EncodeValue(const PropertyMapEntry& entry, const VARIANT& value, std::vector<BYTE>& out)
{
    if (value.vt != entry.vt)
        return E_INVALIDARG;
    PutLittleEndian(out, value.vt, 2);
    switch (value.vt) {
    case VT_I4:
        // The cast to unsigned keeps the bit pattern: -1 is written as FF FF FF FF.
        PutLittleEndian(out, static_cast<uint32_t>(value.lVal), 4);
        return S_OK;
    case VT_UI4:
        PutLittleEndian(out, value.ulVal, 4);
        return S_OK;
    case VT_I2:
        PutLittleEndian(out, static_cast<uint16_t>(value.iVal), 2);
        return S_OK;
    case VT_BOOL:
        // VARIANT_TRUE is -1, so it is written as FF FF.
        PutLittleEndian(out, static_cast<uint16_t>(value.boolVal), 2);
        return S_OK;
    case VT_BSTR: {
        const std::u16string_view text = BstrView(value.bstrVal);
        if (text.size() > kMaxPersistedTextChars)
            return STG_E_CANTSAVE;
        // The length counts bytes, not characters: the text ab is written as 04 00 00 00 61 00 62
        // 00.
        PutLittleEndian(out, static_cast<uint32_t>(text.size() * 2), 4);
        for (char16_t unit : text)
            PutLittleEndian(out, unit, 2);
        return S_OK;
    }
    default:
        return E_INVALIDARG;
    }
}

HRESULT DecodeText(const PropertyStreamRead& read, VARIANT& value)
{
    uint32_t nBytes = 0;
    HRESULT hr = ReadNumber(read, 4, nBytes);
    if (FAILED(hr))
        return hr;
    // Checked before the buffer is sized, so a corrupt length cannot make it allocate more than 2
    // x kMaxPersistedTextChars bytes; the bound is compared in 64 bits.
    if (nBytes % 2 != 0 || nBytes > uint64_t{kMaxPersistedTextChars} * 2)
        return E_FAIL;
    std::vector<BYTE> bytes(nBytes);
    if (nBytes > 0) {
        hr = read(bytes.data(), nBytes);
        if (FAILED(hr))
            return hr;
    }
    const UINT nChars = nBytes / 2;
    BSTR bstr = SysAllocStringLen(nullptr, nChars);
    if (bstr == nullptr)
        return E_OUTOFMEMORY;
    for (UINT i = 0; i < nChars; ++i)
        bstr[i] = static_cast<char16_t>(GetLittleEndian(&bytes[2 * i], 2));
    value.vt = VT_BSTR;
    value.bstrVal = bstr;
    return S_OK;
}

HRESULT DecodeValue(const PropertyMapEntry& entry, const PropertyStreamRead& read, VARIANT& value)
{
    uint32_t nType = 0;
    HRESULT hr = ReadNumber(read, 2, nType);
    if (FAILED(hr))
        return hr;
    if (nType != entry.vt)
        return E_FAIL;
    uint32_t nValue = 0;
    switch (entry.vt) {
    case VT_I4:
    // Both 4-byte types share the same VARIANT storage, so storing through ulVal serves VT_I4 too.
    case VT_UI4:
        hr = ReadNumber(read, 4, nValue);
        if (FAILED(hr))
            return hr;
        value.vt = entry.vt;
        value.ulVal = nValue;
        return S_OK;
    case VT_I2:
    case VT_BOOL:
        hr = ReadNumber(read, 2, nValue);
        if (FAILED(hr))
            return hr;
        value.vt = entry.vt;
        // The value goes back to 16 bits first, so 0xFFFF becomes -1.
        value.iVal = static_cast<SHORT>(static_cast<uint16_t>(nValue));
        return S_OK;
    case VT_BSTR:
        return DecodeText(read, value);
    default:
        return E_FAIL;
    }
}

} // namespace

HRESULT EncodePropertyStream(std::span<const PropertyMapEntry> map, std::span<const CVariant> values,
                             std::vector<BYTE>& out)
{
    if (values.size() != map.size())
        return E_INVALIDARG;
    // The stream starts with the tag; values are appended to this local, so out keeps its old
    // content on failure.
    std::vector<BYTE> bytes(std::begin(kPropertyStreamTag), std::end(kPropertyStreamTag));
    for (size_t i = 0; i < map.size(); ++i) {
        const HRESULT hr = EncodeValue(map[i], values[i], bytes);
        if (FAILED(hr))
            return hr;
    }
    out = std::move(bytes);
    return S_OK;
}

HRESULT DecodePropertyStream(std::span<const PropertyMapEntry> map, const PropertyStreamRead& read,
                             std::vector<CVariant>& values)
{
    BYTE tag[sizeof(kPropertyStreamTag)];
    HRESULT hr = read(tag, sizeof(tag));
    if (FAILED(hr))
        return hr;
    if (std::memcmp(tag, kPropertyStreamTag, sizeof(tag)) != 0)
        return E_FAIL;
    // One default CVariant per entry, filled in map order and moved into values only after all of
    // them have decoded.
    std::vector<CVariant> decoded(map.size());
    for (size_t i = 0; i < map.size(); ++i) {
        hr = DecodeValue(map[i], read, decoded[i]);
        if (FAILED(hr))
            return hr;
    }
    values = std::move(decoded);
    return S_OK;
}
