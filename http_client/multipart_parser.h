#pragma once
// Readers of a camera's multipart/x-mixed-replace response: the HTTP response header at the start
// of a connection and the part headers of its body. Stateless; safe on any thread.

#include <cstdint>
#include <string>

#include "platform/win32/win_types.h"

// Line-end kind of a stream.
inline constexpr int32_t kLineEndUnknown = -1;
inline constexpr int32_t kLineEndCrLf = 0;
inline constexpr int32_t kLineEndCr = 1;
inline constexpr int32_t kLineEndLf = 2;

// Part type codes. kPartJpeg is also the kind of every picture a session hands over
// (CIPCameraReceiveNotify::OnFrameReceived).
inline constexpr int32_t kPartJpeg = 1;
inline constexpr int32_t kPartMpeg4 = 2;
inline constexpr int32_t kPartAudio = 3;
// No usable part header (not all there yet, not a part header, or no known content type).
inline constexpr int32_t kPartNone = -1;
// A working copy of the header could not be allocated.
inline constexpr int32_t kPartNoMemory = -2;

// Checks the response header in the first length bytes. Returns the offset at which the body
// begins (positive) when the status line is "HTTP/1.x 200 OK" and the header declares
// multipart/x-mixed-replace with a boundary; -1 or -2 otherwise. lineEnd is set as soon as the
// status line is accepted. A present but empty boundary parameter gives a positive result with an
// empty boundary, which callers reject. A quoted boundary value loses its quotes.
int32_t ParseHttpResponseHeader(int32_t length, const BYTE* data, int32_t& lineEnd, std::u16string& boundary);

// Reads the part header at the front of a window of avail bytes: optional CR and LF bytes, the
// delimiter (the boundary, or "--" followed by it), header lines and an empty line. Returns the
// part type; contentLength receives the declared length (0 when none), headerLength the number of
// bytes from the window's start to the first content byte once the header's end has been found
// (also when the type is kPartNone because the content type is missing or unknown).
int32_t ParseMultipartPartHeader(const BYTE* data, int32_t avail, int32_t lineEnd, const WCHAR* boundary,
                                 int32_t boundaryLength, int32_t& contentLength, int32_t& headerLength);

// 0 when a line of the header text begins with key (value = the rest of that line, trimmed);
// non-zero when no line does (value empty).
int32_t FindHeaderValue(const std::u16string& header, const std::u16string& key, std::u16string& value);

// Offset of the first 0D 0A 0D 0A within length bytes, or -1.
int32_t FindCrLfCrLf(int32_t length, const BYTE* data);

// Offset of the first of two adjacent bytes that both equal value within length bytes, or -1.
int32_t FindDoubledByte(int32_t length, const BYTE* data, BYTE value);

// Offset just past the empty line that ends a header in a stream of the given line-end kind, or
// -1 when it is not within length bytes.
int32_t FindHeaderEnd(int32_t length, const BYTE* data, int32_t lineEnd);

// Whether the window starts with a delimiter once its leading CR and LF bytes are skipped:
// 1 yes, 0 no, -1 too few bytes to tell.
int32_t MatchDelimiterAt(const BYTE* data, int32_t avail, const WCHAR* boundary, int32_t boundaryLength);

// Offset of the first delimiter line at or after from: a delimiter that starts the window or
// follows a CR or LF byte. -1 when there is none within avail bytes.
int32_t FindNextDelimiter(const BYTE* data, int32_t avail, int32_t from, const WCHAR* boundary, int32_t boundaryLength);
