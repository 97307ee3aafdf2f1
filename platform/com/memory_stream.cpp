/*
 * Implements an IStream over a byte vector with one read/write position. The position may lie past
 * the end: Read then returns zero bytes, and Write first extends the vector with zeros up to the
 * position. Size and position never exceed kMaxStreamSize, which keeps position-plus-count sums
 * and seek arithmetic far from overflow. CreateMemoryStream checks its arguments, creates the
 * object over the caller's bytes and returns it as IStream.
 */
#include "platform/com/memory_stream.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <vector>

#include "platform/com/com_object.h"

namespace {

// Bounds the stream so that its size and positions stay exact in every integer type used here.
constexpr uint64_t kMaxStreamSize = std::numeric_limits<int32_t>::max();

class CMemoryStream : public CComObjectRoot, public IStream {
public:
    CMemoryStream(const BYTE* pData, size_t nSize) : m_bytes(pData, pData + nSize) {}
    virtual ~CMemoryStream() = default;

    // Lists IStream, and ISequentialStream reached through IStream's base.
    static std::span<const InterfaceEntry> InterfaceTable()
    {
        static constexpr InterfaceEntry kTable[] = {
            InterfaceRow<CMemoryStream, IStream>(),
            InterfaceRow<CMemoryStream, ISequentialStream, IStream>(),
        };
        return kTable;
    }

    HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override
    {
        if (pcbRead != nullptr)
            *pcbRead = 0;
        if (pv == nullptr)
            return STG_E_INVALIDPOINTER;
        // After a seek or a shrinking SetSize the position can be past the end, in which case
        // nothing is available.
        const uint64_t nAvailable = m_nPosition < m_bytes.size() ? m_bytes.size() - m_nPosition : 0;
        // A short read is not an error: with size 10, position 8 and cb 5, two bytes are copied,
        // *pcbRead is 2 and the result is S_OK.
        const auto nCount = static_cast<ULONG>(std::min<uint64_t>(cb, nAvailable));
        if (nCount > 0)
            std::memcpy(pv, m_bytes.data() + m_nPosition, nCount);
        m_nPosition += nCount;
        if (pcbRead != nullptr)
            *pcbRead = nCount;
        return S_OK;
    }
    HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) override
    {
        if (pcbWritten != nullptr)
            *pcbWritten = 0;
        if (pv == nullptr)
            return STG_E_INVALIDPOINTER;
        // The position is at most kMaxStreamSize and cb fits in 32 bits, so the sum cannot wrap.
        // For example, position 2^31-2 with cb 2 exceeds the limit and nothing is written.
        if (m_nPosition + cb > kMaxStreamSize)
            return STG_E_MEDIUMFULL;
        // Resizing zero-fills any gap between the old end and the position.
        if (m_nPosition + cb > m_bytes.size())
            m_bytes.resize(m_nPosition + cb);
        std::memcpy(m_bytes.data() + m_nPosition, pv, cb);
        m_nPosition += cb;
        if (pcbWritten != nullptr)
            *pcbWritten = cb;
        return S_OK;
    }
    HRESULT Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) override
    {
        int64_t nBase = 0;
        switch (dwOrigin) {
        case STREAM_SEEK_SET:
            break;
        case STREAM_SEEK_CUR:
            nBase = static_cast<int64_t>(m_nPosition);
            break;
        case STREAM_SEEK_END:
            nBase = static_cast<int64_t>(m_bytes.size());
            break;
        default:
            return STG_E_INVALIDFUNCTION;
        }
        // Both terms are far from the limits of 64 bits: the base is bounded, the move is checked.
        if (dlibMove.QuadPart < -static_cast<int64_t>(kMaxStreamSize) ||
            dlibMove.QuadPart > static_cast<int64_t>(kMaxStreamSize))
            return STG_E_INVALIDFUNCTION;
        // For example, size 100 with STREAM_SEEK_END and move -30 gives 70, while move -101 gives
        // -1 and is refused.
        const int64_t nPosition = nBase + dlibMove.QuadPart;
        if (nPosition < 0 || static_cast<uint64_t>(nPosition) > kMaxStreamSize)
            return STG_E_INVALIDFUNCTION;
        // Positions past the end are allowed, up to kMaxStreamSize.
        m_nPosition = static_cast<uint64_t>(nPosition);
        if (plibNewPosition != nullptr)
            plibNewPosition->QuadPart = m_nPosition;
        return S_OK;
    }
    HRESULT SetSize(ULARGE_INTEGER libNewSize) override
    {
        if (libNewSize.QuadPart > kMaxStreamSize)
            return STG_E_MEDIUMFULL;
        // Shrinking leaves the position as it is, possibly past the new end. Growing zero-fills.
        m_bytes.resize(static_cast<size_t>(libNewSize.QuadPart));
        return S_OK;
    }
    HRESULT CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
    // Without transactions, Commit and Revert have nothing to do.
    HRESULT Commit(DWORD) override { return S_OK; }
    HRESULT Revert() override { return S_OK; }
    HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    HRESULT Stat(STATSTG* pstatstg, DWORD) override
    {
        if (pstatstg == nullptr)
            return STG_E_INVALIDPOINTER;
        *pstatstg = STATSTG{};
        pstatstg->type = STGTY_STREAM;
        pstatstg->cbSize.QuadPart = m_bytes.size();
        return S_OK;
    }
    HRESULT Clone(IStream** ppstm) override
    {
        if (ppstm != nullptr)
            *ppstm = nullptr;
        return E_NOTIMPL;
    }

private:
    std::vector<BYTE> m_bytes;
    uint64_t m_nPosition = 0;
};

} // namespace

HRESULT CreateMemoryStream(const BYTE* pData, size_t nSize, IStream** ppStream)
{
    if (ppStream == nullptr)
        return E_POINTER;
    *ppStream = nullptr;
    // Null data gives an empty stream whatever nSize says.
    if (pData == nullptr)
        nSize = 0;
    // An oversized copy is refused before anything is allocated.
    if (nSize > kMaxStreamSize)
        return E_OUTOFMEMORY;
    return CreateComObject<CMemoryStream>(IID_IStream, reinterpret_cast<void**>(ppStream), pData, nSize);
}
