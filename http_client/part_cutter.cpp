#include "http_client/part_cutter.h"

#include <algorithm>

#include "http_client/multipart_parser.h"

namespace {

PartCut Wait(int64_t nWanted, int32_t nSearched, int32_t nMaxWindow)
{
    PartCut cut;
    cut.nWanted = static_cast<int32_t>(std::clamp<int64_t>(nWanted, 0, nMaxWindow));
    cut.nSearched = nSearched;
    return cut;
}

PartCut Skip(int32_t nBytes)
{
    PartCut cut;
    cut.action = PartCut::Action::Skip;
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
                      int32_t nBoundaryLength, int32_t nMaxWindow)
{
    const int32_t nNext = FindNextDelimiter(pWindow, nAvail, nFrom, pBoundary, nBoundaryLength);
    if (nNext > 0)
        return Skip(nNext);
    const int64_t nDrop = static_cast<int64_t>(nAvail) - (static_cast<int64_t>(nBoundaryLength) + 3);
    return nDrop > 0 ? Skip(static_cast<int32_t>(nDrop)) : Wait(static_cast<int64_t>(nAvail) + 1, 0, nMaxWindow);
}

// Cameras fill a picture's declared length after its end marker: hardware encoders with NUL bytes
// to a word boundary, others with 0xFF bytes, and some servers count the line end after it.
constexpr int32_t kMaxPictureFill = 1024;

bool IsFill(BYTE nByte) { return nByte == 0x00 || nByte == 0xFF || nByte == 0x0D || nByte == 0x0A; }

// The length of the picture in nLength bytes of content that end with its end-of-picture marker
// followed only by fill, or 0 when they do not end so.
int32_t PictureLength(const BYTE* pContent, int32_t nLength)
{
    const int32_t nStop = std::max(nLength - kMaxPictureFill, 0);
    int32_t nEnd = nLength;
    while (nEnd > nStop && IsFill(pContent[nEnd - 1]))
        --nEnd;
    return nEnd >= 2 && pContent[nEnd - 2] == 0xFF && pContent[nEnd - 1] == 0xD9 ? nEnd : 0;
}

// The part whose content runs from nContentOffset to the line end before the delimiter line at
// nDelimiter; a picture goes without its fill.
PartCut CutAtDelimiter(const BYTE* pWindow, int32_t nContentOffset, int32_t nDelimiter, int32_t nType)
{
    int32_t nEnd = nDelimiter;
    if (nEnd > nContentOffset && pWindow[nEnd - 1] == 0x0A)
        --nEnd;
    if (nEnd > nContentOffset && pWindow[nEnd - 1] == 0x0D)
        --nEnd;
    if (nType == kPartJpeg) {
        if (const int32_t nPicture = PictureLength(pWindow + nContentOffset, nEnd - nContentOffset))
            nEnd = nContentOffset + nPicture;
    }
    if (nType > 0 && nEnd > nContentOffset)
        return Take(nContentOffset, nEnd - nContentOffset, nType, nDelimiter);
    return Skip(nDelimiter);
}

} // namespace

PartCut CutNextPart(const BYTE* pWindow, int32_t nAvail, int32_t nLineEnd, const WCHAR* pBoundary,
                    int32_t nBoundaryLength, int32_t nMaxWindow, int32_t nMaxPartHeader, int32_t nSearched)
{
    if (pWindow == nullptr || nAvail <= 0 || pBoundary == nullptr || nBoundaryLength <= 0 || nMaxWindow <= 0)
        return {};
    int32_t nContentLength = 0;
    int32_t nHeaderLength = 0;
    // A part header longer than nMaxPartHeader is no header: it is neither searched nor converted.
    const int32_t nType = ParseMultipartPartHeader(pWindow, std::min(nAvail, nMaxPartHeader), nLineEnd, pBoundary,
                                                   nBoundaryLength, nContentLength, nHeaderLength);

    if (nHeaderLength <= 0 || nHeaderLength > nAvail) {
        // No complete part header: garbage in front, a header without end, or too few bytes yet.
        const int32_t nMatch = MatchDelimiterAt(pWindow, nAvail, pBoundary, nBoundaryLength);
        if (nMatch == 0 || nAvail > nMaxPartHeader)
            return Resynchronise(pWindow, nAvail, 1, pBoundary, nBoundaryLength, nMaxWindow);
        return Wait(static_cast<int64_t>(nAvail) + 1, 0, nMaxWindow);
    }

    const int64_t nTrailer = nLineEnd == kLineEndCrLf ? 2 : 1;
    const int64_t nEnd = static_cast<int64_t>(nHeaderLength) + nContentLength;
    if (nContentLength < 0 || nEnd + nTrailer > nMaxWindow) {
        // Not a part: its header goes, its content is then skipped as garbage.
        return Skip(nHeaderLength);
    }

    // The first delimiter line after the header; bytes searched by an earlier call on this window
    // are not searched again. A delimiter line may still be completing in the last bytes.
    const int32_t nFrom = std::clamp(nSearched, nHeaderLength, nAvail);
    const int32_t nNext = FindNextDelimiter(pWindow, nAvail, nFrom, pBoundary, nBoundaryLength);
    const int64_t nUndecided = static_cast<int64_t>(nAvail) - nBoundaryLength - 1;
    const int32_t nClear = nNext >= 0 ? nNext : static_cast<int32_t>(std::max<int64_t>(nFrom, nUndecided));

    if (nContentLength > 0) {
        if (nNext >= 0 && nNext < nEnd) {
            // The next part begins inside the declared length: the length is wrong.
            return CutAtDelimiter(pWindow, nHeaderLength, nNext, nType);
        }
        if (nAvail < nEnd) {
            const int64_t nDecided = nEnd + nTrailer + nBoundaryLength + 2;
            return Wait(nDecided, nClear, nMaxWindow);
        }
        // A part whose length is right is taken at once when its picture ends there, fill and all:
        // servers send the line end after the content only in front of the next delimiter, which
        // may be a picture interval later. The picture goes without its fill; the line end is
        // skipped in front of the next part header.
        const int32_t nContentEnd = static_cast<int32_t>(nEnd);
        const int32_t nPicture = nType == kPartJpeg ? PictureLength(pWindow + nHeaderLength, nContentLength) : 0;
        if (nPicture > 0)
            return Take(nHeaderLength, nPicture, nType, nContentEnd);
        const int32_t nFollows = MatchDelimiterAt(pWindow + nContentEnd, nAvail - nContentEnd, pBoundary,
                                                  nBoundaryLength);
        if (nFollows == 1) {
            if (nType <= 0) {
                // A well-formed part of a type nobody takes.
                return Skip(nContentEnd);
            }
            return Take(nHeaderLength, nContentLength, nType, nContentEnd);
        }
        if (nFollows < 0 && nAvail < nMaxWindow)
            return Wait(static_cast<int64_t>(nAvail) + 1, nClear, nMaxWindow);
    }
    // Without a length, or with one the stream does not confirm, the part ends at the line end
    // before the next delimiter line.
    if (nNext >= 0)
        return CutAtDelimiter(pWindow, nHeaderLength, nNext, nType);
    return nAvail >= nMaxWindow ? Skip(nHeaderLength) : Wait(static_cast<int64_t>(nAvail) + 1, nClear, nMaxWindow);
}
