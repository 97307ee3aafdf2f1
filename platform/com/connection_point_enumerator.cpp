/*
 * Implements the connection-point enumerator. The point list is moved into one shared, read-only
 * vector. Each enumerator, every clone included, keeps its own position into it, so advancing one
 * never moves another.
 */
#include "platform/com/connection_point_enumerator.h"

#include <algorithm>
#include <memory>

#include "platform/com/com_object.h"

namespace {

using PointList = std::vector<ComPtr<IConnectionPoint>>;

class CConnectionPointEnumerator : public CComObjectRoot, public IEnumConnectionPoints {
public:
    CConnectionPointEnumerator(std::shared_ptr<const PointList> pPoints, size_t nPosition)
        : m_pPoints(std::move(pPoints)), m_nPosition(nPosition)
    {
    }
    virtual ~CConnectionPointEnumerator() = default;

    static std::span<const InterfaceEntry> InterfaceTable()
    {
        static constexpr InterfaceEntry kTable[] = {InterfaceRow<CConnectionPointEnumerator, IEnumConnectionPoints>()};
        return kTable;
    }

    HRESULT Next(ULONG cConnections, IConnectionPoint** ppCP, ULONG* pcFetched) override
    {
        if (pcFetched != nullptr)
            *pcFetched = 0;
        // pcFetched may be null only when exactly one point is asked for. It is cleared before
        // this check, so it reads zero on error.
        if (ppCP == nullptr || (pcFetched == nullptr && cConnections != 1))
            return E_POINTER;
        // Takes what is left. With 3 points, position 2 and a request for 5, one point is copied
        // and the position becomes 3. S_FALSE then reports the shortfall.
        const size_t nCount = std::min<size_t>(cConnections, m_pPoints->size() - m_nPosition);
        for (size_t i = 0; i < nCount; ++i)
            (*m_pPoints)[m_nPosition + i].CopyTo(&ppCP[i]);
        m_nPosition += nCount;
        if (pcFetched != nullptr)
            *pcFetched = static_cast<ULONG>(nCount);
        return nCount == cConnections ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG cConnections) override
    {
        // Skipping past the end stops at the end and returns S_FALSE; skipping exactly what is
        // left returns S_OK.
        const size_t nLeft = m_pPoints->size() - m_nPosition;
        m_nPosition += std::min<size_t>(cConnections, nLeft);
        return cConnections <= nLeft ? S_OK : S_FALSE;
    }
    HRESULT Reset() override
    {
        m_nPosition = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumConnectionPoints** ppEnum) override
    {
        return CreateComObject<CConnectionPointEnumerator>(IID_IEnumConnectionPoints, reinterpret_cast<void**>(ppEnum),
                                                           m_pPoints, m_nPosition);
    }

private:
    const std::shared_ptr<const PointList> m_pPoints;
    size_t m_nPosition;
};

} // namespace

HRESULT CreateConnectionPointEnumerator(std::vector<ComPtr<IConnectionPoint>> points, IEnumConnectionPoints** ppEnum)
{
    if (ppEnum == nullptr)
        return E_POINTER;
    *ppEnum = nullptr;
    try {
        // make_shared can throw bad_alloc before CreateComObject is entered, so the allocation is
        // caught here as well.
        return CreateComObject<CConnectionPointEnumerator>(IID_IEnumConnectionPoints, reinterpret_cast<void**>(ppEnum),
                                                           std::make_shared<const PointList>(std::move(points)),
                                                           size_t{0});
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}
