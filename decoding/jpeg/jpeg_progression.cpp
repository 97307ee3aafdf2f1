/*
 * Tracks, per component and zig-zag coefficient, the point transform Al of the last progressive
 * scan that coded it, along with a budget of block visits. Start resets both for a picture.
 * AddScan first checks a scan's own parameters with CheckScan, then checks it against the recorded
 * state. Only when every test passes does it charge the scan's blocks and record its Al, so a
 * refused scan changes nothing.
 */
#include "decoding/jpeg/jpeg_progression.h"

#include <cstring>

#include "decoding/jpeg/jpeg_types.h"

CJpegProgression::CJpegProgression() { Start(0); }

int32_t CJpegProgression::CheckScan(const JpegScanHeader& scan)
{
    const bool bDc = scan.nSs == 0;
    if (scan.nComponents < 1 || scan.nComponents > 4)
        return JpegErrFrameParams;
    if (scan.nSe > 63 || scan.nSs > scan.nSe || (bDc && scan.nSe != 0) || (!bDc && scan.nComponents != 1))
        return JpegErrFrameParams;
    if (scan.nAh > 13 || scan.nAl > 13 || (scan.nAh != 0 && scan.nAl != scan.nAh - 1))
        return JpegErrFrameParams;
    return JpegOk;
}

void CJpegProgression::Start(int64_t nBlocks)
{
    std::memset(m_nLastAl, -1, sizeof(m_nLastAl));
    m_nBlocksLeft = nBlocks;
}

int32_t CJpegProgression::AddScan(const JpegScanHeader& scan, int64_t nBlocks)
{
    if (CheckScan(scan) != JpegOk)
        return JpegErrFrameParams;
    // A first scan finds its coefficients uncoded (-1); a refinement finds them at Al = its Ah.
    const int32_t nExpected = scan.nAh == 0 ? -1 : scan.nAh;
    for (int32_t j = 0; j < scan.nComponents; ++j) {
        if (scan.indexes[j] < 0 || scan.indexes[j] > 3)
            return JpegErrFrameParams;
        const int8_t* pLastAl = m_nLastAl[scan.indexes[j]];
        // An AC band needs the component's DC first scan: when Ss is 1 or more, coefficient 0 must
        // already hold an Al.
        if (scan.nSs > 0 && pLastAl[0] < 0)
            return JpegErrFrameParams;
        for (int32_t k = scan.nSs; k <= scan.nSe; ++k) {
            // E.g. a DC first scan with Ah 0 and Al 1 finds -1 and records 1; a refinement with Ah
            // 1 and Al 0 finds 1 and records 0; repeating the first scan finds 1, not -1, and is
            // refused.
            if (pLastAl[k] != nExpected)
                return JpegErrFrameParams;
        }
    }
    if (nBlocks > m_nBlocksLeft)
        return JpegErrUnsupported;
    m_nBlocksLeft -= nBlocks;
    for (int32_t j = 0; j < scan.nComponents; ++j)
        std::memset(&m_nLastAl[scan.indexes[j]][scan.nSs], scan.nAl, static_cast<size_t>(scan.nSe - scan.nSs + 1));
    return JpegOk;
}
