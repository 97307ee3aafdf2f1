#include "http_client/part_cutter.h"

#include <algorithm>

#include "http_client/multipart_parser.h"

namespace {

PartCut Wait() { return {}; }

PartCut Skip(int32_t nBytes)
{
    PartCut cut;
    cut.action = nBytes > 0 ? PartCut::Action::Skip : PartCut::Action::Wait;
    cut.nConsume = nBytes;
    return cut;
}

PartCut Take(int32_t nOffset, int32_t nLength, int32_t nType, int32_t nConsume)
{
    PartCut cut;
    cut.action = PartCut::Action::Take;
    cut.nConsume = nConsume;
    cut.nContentOffset = nOffset;
    cut.nContentLength = nLength;
    cut.nType = nType;
    return cut;
}

// Skips to the next delimiter line after nFrom; without one, drops all but the last bytes, which
// may be the start of a delimiter line that is still arriving.
PartCut Resynchronise(const BYTE* pWindow, int32_t nAvail, int32_t nFrom, const WCHAR* pBoundary,
                      int32_t nBoundaryLength)
{
    const int32_t nNext = FindNextDelimiter(pWindow, nAvail, nFrom, pBoundary, nBoundaryLength);
    if (nNext > 0)
        return Skip(nNext);
    const int64_t nDrop = static_cast<int64_t>(nAvail) - (static_cast<int64_t>(nBoundaryLength) + 3);
    return nDrop > 0 ? Skip(static_cast<int32_t>(nDrop)) : Wait();
}

} // namespace

PartCut CutNextPart(const BYTE* pWindow, int32_t nAvail, int32_t nLineEnd, const WCHAR* pBoundary,
                    int32_t nBoundaryLength, int32_t nBufferSize, int32_t nMaxPartHeader)
{
    if (pWindow == nullptr || nAvail <= 0 || pBoundary == nullptr || nBoundaryLength <= 0)
        return Wait();
    int32_t nContentLength = 0;
    int32_t nHeaderLength = 0;
    int32_t nType = -1;
    try {
        // A part header longer than nMaxPartHeader is no header: it is neither searched nor converted.
        nType = ParseMultipartPartHeader(pWindow, std::min(nAvail, nMaxPartHeader), nLineEnd, pBoundary,
                                         nBoundaryLength, nContentLength, nHeaderLength);
    } catch (...) {
        nType = -1;
        nContentLength = 0;
        nHeaderLength = 0;
    }

    if (nHeaderLength <= 0 || nHeaderLength > nAvail) {
        // No complete part header: garbage in front, a header without end, or too few bytes yet.
        const int32_t nMatch = MatchDelimiterAt(pWindow, nAvail, pBoundary, nBoundaryLength);
        if (nMatch == 0 || nAvail > nMaxPartHeader)
            return Resynchronise(pWindow, nAvail, 1, pBoundary, nBoundaryLength);
        return Wait();
    }

    const int64_t nTrailer = nLineEnd == kLineEndCrLf ? 2 : 1;
    const int64_t nCapacity = static_cast<int64_t>(nBufferSize) - nHeaderLength - nTrailer;
    if (nContentLength < 0 || nContentLength > nCapacity) {
        // Not a part: its header goes, its content is then skipped as garbage.
        return Skip(nHeaderLength);
    }
    if (nContentLength == 0) {
        // Without a length the part ends at the line end before the next delimiter line.
        const int32_t nNext = FindNextDelimiter(pWindow, nAvail, nHeaderLength, pBoundary, nBoundaryLength);
        if (nNext < 0)
            return nAvail >= nBufferSize ? Skip(nHeaderLength) : Wait();
        int32_t nEnd = nNext;
        if (nEnd > nHeaderLength && pWindow[nEnd - 1] == 0x0A)
            --nEnd;
        if (nEnd > nHeaderLength && pWindow[nEnd - 1] == 0x0D)
            --nEnd;
        if (nType > 0 && nEnd > nHeaderLength)
            return Take(nHeaderLength, nEnd - nHeaderLength, nType, nNext);
        return Skip(nNext);
    }
    // A part whose content is complete is taken at once: servers send the line end after the
    // content only in front of the next delimiter, which may be a picture interval later. The line
    // end is skipped in front of the next part header when it comes.
    if (static_cast<int64_t>(nHeaderLength) + nContentLength > nAvail)
        return Wait();
    if (nType <= 0) {
        // A well-formed part of a type nobody takes.
        return Skip(nHeaderLength + nContentLength);
    }
    return Take(nHeaderLength, nContentLength, nType, nHeaderLength + nContentLength);
}
