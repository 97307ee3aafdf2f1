#pragma once
// BSTR: UTF-16 text preceded by its length in bytes (32-bit, just before the pointer) and followed
// by a zero unit. A null BSTR is the empty text. CBstr owns one.

#include <string_view>

#include "platform/com/com_types.h"

using BSTR = OLECHAR*;

// Copy of a zero-terminated text; null for a null text or when memory is short.
BSTR SysAllocString(const OLECHAR* psz);
// cch units of pch (which may hold zeros), or cch zero units when pch is null. Null when memory is
// short or the byte count would not fit 32 bits.
BSTR SysAllocStringLen(const OLECHAR* pch, UINT cch);
void SysFreeString(BSTR bstr);
UINT SysStringLen(BSTR bstr);
UINT SysStringByteLen(BSTR bstr);

// The units of a BSTR (empty for null).
inline std::u16string_view BstrView(BSTR bstr) { return {bstr, SysStringLen(bstr)}; }

class CBstr {
public:
    CBstr() = default;
    // Null when memory is short; check with operator bool where it matters.
    explicit CBstr(std::u16string_view text) : m_str(SysAllocStringLen(text.data(), static_cast<UINT>(text.size()))) {}
    ~CBstr() { SysFreeString(m_str); }
    CBstr(CBstr&& other) noexcept : m_str(other.Detach()) {}
    CBstr& operator=(CBstr&& other) noexcept
    {
        Attach(other.Detach());
        return *this;
    }
    CBstr(const CBstr&) = delete;
    CBstr& operator=(const CBstr&) = delete;

    BSTR Get() const { return m_str; }
    explicit operator bool() const { return m_str != nullptr; }
    UINT Length() const { return SysStringLen(m_str); }
    std::u16string_view View() const { return BstrView(m_str); }

    void Attach(BSTR bstr)
    {
        if (bstr != m_str)
            SysFreeString(m_str);
        m_str = bstr;
    }
    BSTR Detach()
    {
        BSTR bstr = m_str;
        m_str = nullptr;
        return bstr;
    }
    // Frees the held text and gives its slot to a function that writes a new one.
    BSTR* ReleaseAndGetAddressOf()
    {
        Attach(nullptr);
        return &m_str;
    }
    // A new copy for an out-parameter: S_OK (a null copy of a null text), E_POINTER or
    // E_OUTOFMEMORY.
    HRESULT CopyTo(BSTR* pbstr) const;

private:
    BSTR m_str = nullptr;
};
