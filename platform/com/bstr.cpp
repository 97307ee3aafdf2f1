/*
 * Implements BSTR strings. Each one is a malloc block holding a 4-byte byte count, the text and a
 * terminating zero character, and the BSTR points just past the count. Lengths come from that
 * count, so zero characters inside the text are counted, and a null BSTR has length 0.
 * CBstr::CopyTo duplicates its string the same way.
 */
#include "platform/com/bstr.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

// The byte count sits in the 4 bytes before the text.
constexpr size_t kPrefixBytes = sizeof(uint32_t);

uint32_t* Header(BSTR bstr) { return reinterpret_cast<uint32_t*>(reinterpret_cast<BYTE*>(bstr) - kPrefixBytes); }

} // namespace

BSTR SysAllocStringLen(const OLECHAR* pch, UINT cch)
{
    const uint64_t nBytes = static_cast<uint64_t>(cch) * sizeof(OLECHAR);
    // The limit keeps prefix, text and terminator within 32 bits. For example, a cch of 0x80000000
    // two-byte characters gives 2^32 bytes and returns null.
    if (nBytes > std::numeric_limits<uint32_t>::max() - kPrefixBytes - sizeof(OLECHAR))
        return nullptr;
    auto* pBlock = static_cast<BYTE*>(std::malloc(kPrefixBytes + nBytes + sizeof(OLECHAR)));
    if (pBlock == nullptr)
        return nullptr;
    const auto nByteCount = static_cast<uint32_t>(nBytes);
    std::memcpy(pBlock, &nByteCount, kPrefixBytes);
    auto* bstr = reinterpret_cast<BSTR>(pBlock + kPrefixBytes);
    if (pch != nullptr)
        std::memcpy(bstr, pch, nBytes);
    else
        std::memset(bstr, 0, nBytes);
    // The terminator is outside the stored byte count.
    bstr[cch] = 0;
    return bstr;
}

BSTR SysAllocString(const OLECHAR* psz)
{
    if (psz == nullptr)
        return nullptr;
    const size_t nLength = std::char_traits<char16_t>::length(psz);
    if (nLength > std::numeric_limits<UINT>::max())
        return nullptr;
    return SysAllocStringLen(psz, static_cast<UINT>(nLength));
}

void SysFreeString(BSTR bstr)
{
    if (bstr != nullptr)
        std::free(Header(bstr));
}

UINT SysStringByteLen(BSTR bstr)
{
    if (bstr == nullptr)
        return 0;
    uint32_t nBytes;
    std::memcpy(&nBytes, Header(bstr), kPrefixBytes);
    return nBytes;
}

// An odd byte count rounds down.
UINT SysStringLen(BSTR bstr) { return SysStringByteLen(bstr) / sizeof(OLECHAR); }

HRESULT CBstr::CopyTo(BSTR* pbstr) const
{
    if (pbstr == nullptr)
        return E_POINTER;
    *pbstr = nullptr;
    if (m_str == nullptr)
        return S_OK;
    *pbstr = SysAllocStringLen(m_str, Length());
    return *pbstr != nullptr ? S_OK : E_OUTOFMEMORY;
}
