#pragma once
// Decides, for the unconsumed bytes at the front of a receive buffer, what the next step of part
// extraction is: wait for more bytes, skip bytes that cannot become a part, or take one part.
// Pure; every offset it returns lies within the window it was given.
//
// A declared content length is believed only when the stream agrees with it: a JPEG part's content
// ends there with the end-of-picture marker, followed at most by the fill some cameras add (NUL,
// 0xFF, CR and LF bytes; the picture is taken without it), or the next delimiter follows it.
// Otherwise, and for a part without a length, the part ends at the line end before its next
// delimiter line; a delimiter line inside the declared length ends the part at once.

#include <cstdint>

#include "http_client/multipart_parser.h"
#include "platform/win32/win_types.h"

struct PartCut {
    enum class Action { Wait, Skip, Take };
    Action action = Action::Wait;
    // Skip and Take: bytes to consume from the window's start (Take: header, content and, for a
    // part cut at its next delimiter, the line end before that delimiter).
    int32_t nConsume = 0;
    // Take: the content's offset and length in the window (a picture's without the fill after its
    // end marker), and the part type (kPartJpeg, kPartMpeg4 or kPartAudio).
    int32_t nContentOffset = 0;
    int32_t nContentLength = 0;
    int32_t nType = kPartNone;
    // Wait: the window length at which the decision is expected (a part with its trailer and the
    // next delimiter), at most the largest window, so that the receiver can make room for it; and
    // how many of the window's bytes are known to hold no delimiter line, to be given back with
    // the next call on the same window so that a long part is searched only once.
    int32_t nWanted = 0;
    int32_t nSearched = 0;
};

// nMaxWindow is the largest window the receiver can hold: a part must fit into it with its header
// and trailer; anything larger is skipped. A part header (with the line ends before it) longer
// than nMaxPartHeader bytes is skipped as garbage. nSearched is the value of the last Wait on this
// window (0 for a new window).
PartCut CutNextPart(const BYTE* pWindow, int32_t nAvail, int32_t nLineEnd, const WCHAR* pBoundary,
                    int32_t nBoundaryLength, int32_t nMaxWindow, int32_t nMaxPartHeader, int32_t nSearched);
