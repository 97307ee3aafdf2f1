#pragma once
// Decides, for the unconsumed bytes at the front of a receive buffer, what the next step of part
// extraction is: wait for more bytes, skip bytes that cannot become a part, or take one part.
// Pure; every offset it returns lies within the window it was given.

#include <cstdint>

#include "platform/win32/win_types.h"

struct PartCut {
    enum class Action { Wait, Skip, Take };
    Action action = Action::Wait;
    // Skip and Take: bytes to consume from the window's start (Take: header, content and, for a
    // part without a length, the line end before the next delimiter).
    int32_t nConsume = 0;
    // Take: the content's offset and length in the window, and the part type (1, 2 or 3).
    int32_t nContentOffset = 0;
    int32_t nContentLength = 0;
    int32_t nType = -1;
};

// nBufferSize is the size of the whole receive buffer: a part must fit into it with its header
// and trailer; anything larger is skipped. A part header (with the line ends before it) longer
// than nMaxPartHeader bytes is skipped as garbage.
PartCut CutNextPart(const BYTE* pWindow, int32_t nAvail, int32_t nLineEnd, const WCHAR* pBoundary,
                    int32_t nBoundaryLength, int32_t nBufferSize, int32_t nMaxPartHeader);
