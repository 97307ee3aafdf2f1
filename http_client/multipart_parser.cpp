/*
 * Parses a multipart/x-mixed-replace HTTP stream from raw bytes. ParseHttpResponseHeader checks
 * the status line, takes the line-end style (CR LF, CR or LF) from the byte after "OK" and
 * extracts the boundary. FindNextDelimiter, MatchDelimiterAt and ParseMultipartPartHeader take
 * that style and boundary as inputs. They match delimiters byte by byte against the wide boundary,
 * with or without a leading "--", and header text is widened and lowercased before keys are looked
 * up.
 */
#include "http_client/multipart_parser.h"

#include <cstring>
#include <new>

#include "platform/win32/text_conversion.h"

namespace {

bool IsLineEndByte(BYTE b) { return b == 0x0D || b == 0x0A; }

// 1 when the bytes at data begin with the pattern (optionally "--" first), 0 when they cannot,
// -1 when the avail bytes match as far as they go but are fewer than the pattern.
int32_t ComparePattern(const BYTE* data, int64_t avail, bool dashes, const WCHAR* boundary, int32_t boundaryLength)
{
    const int64_t patternLength = boundaryLength + (dashes ? 2 : 0);
    for (int64_t k = 0; k < patternLength; ++k) {
        if (k >= avail)
            return -1;
        // A boundary character above 0xFF can never equal a byte, so it fails the match.
        const char16_t expected = dashes ? (k < 2 ? u'-' : boundary[k - 2]) : boundary[k];
        if (expected > 0xFF || data[k] != expected)
            return 0;
    }
    return 1;
}

// Length of the delimiter at data (the boundary, or "--" and the boundary), 0 when there is
// none, -1 when too few bytes are there to tell.
int32_t DelimiterLengthAt(const BYTE* data, int64_t avail, const WCHAR* boundary, int32_t boundaryLength)
{
    // The plain form is tried first. For the boundary "frame" and the bytes "--fra", plain fails
    // at '-' (0), while dashed matches all 5 bytes but needs 7 (-1), so the result is -1: more
    // data is needed.
    const int32_t plain = ComparePattern(data, avail, false, boundary, boundaryLength);
    if (plain == 1)
        return boundaryLength;
    const int32_t dashed = ComparePattern(data, avail, true, boundary, boundaryLength);
    if (dashed == 1)
        return boundaryLength + 2;
    return (plain == -1 || dashed == -1) ? -1 : 0;
}

int32_t PartType(const std::u16string& value)
{
    struct Entry {
        const char16_t* text;
        int32_t type;
    };
    // The comparison is exact against the lowercased value: text/html and both mjpeg spellings are
    // handled as JPEG, and anything else, including a value with parameters, gives kPartNone.
    static constexpr Entry kTypes[] = {
        {u"image/jpeg", kPartJpeg}, {u"image/mpeg4", kPartMpeg4}, {u"audio/wav", kPartAudio},
        {u"text/html", kPartJpeg},  {u"image/mjpeg", kPartJpeg},  {u"image/mjpg", kPartJpeg},
    };
    for (const Entry& entry : kTypes)
        if (value == entry.text)
            return entry.type;
    return kPartNone;
}

int32_t FindText(const std::u16string& text, const char16_t* needle, size_t from = 0)
{
    const size_t pos = text.find(needle, from);
    return pos == std::u16string::npos ? -1 : static_cast<int32_t>(pos);
}

} // namespace

int32_t FindCrLfCrLf(int32_t length, const BYTE* data)
{
    if (data == nullptr)
        return -1;
    for (int32_t i = 0; i + 4 <= length; ++i) {
        // memchr looks only up to index length-4, so p[1] to p[3] stay in range; i jumps to the CR
        // it found. For "ab\r\n\r\n" the result is 2.
        const BYTE* p = static_cast<const BYTE*>(memchr(data + i, 0x0D, static_cast<size_t>(length - 3 - i)));
        if (p == nullptr)
            return -1;
        i = static_cast<int32_t>(p - data);
        if (p[1] == 0x0A && p[2] == 0x0D && p[3] == 0x0A)
            return i;
    }
    return -1;
}

int32_t FindDoubledByte(int32_t length, const BYTE* data, BYTE value)
{
    if (data == nullptr)
        return -1;
    for (int32_t i = 0; i + 2 <= length; ++i) {
        // The same scan for two equal bytes: for "a\n\n" with LF the result is 1.
        const BYTE* p = static_cast<const BYTE*>(memchr(data + i, value, static_cast<size_t>(length - 1 - i)));
        if (p == nullptr)
            return -1;
        i = static_cast<int32_t>(p - data);
        if (p[1] == value)
            return i;
    }
    return -1;
}

int32_t FindHeaderEnd(int32_t length, const BYTE* data, int32_t lineEnd)
{
    int32_t pos = -1;
    // Returns the offset just past the blank line, 6 for "ab\r\n\r\n" with CR LF; -1 when the
    // header is incomplete or the style is unknown.
    switch (lineEnd) {
    case kLineEndCrLf:
        pos = FindCrLfCrLf(length, data);
        return pos < 0 ? -1 : pos + 4;
    case kLineEndCr:
        pos = FindDoubledByte(length, data, 0x0D);
        return pos < 0 ? -1 : pos + 2;
    case kLineEndLf:
        pos = FindDoubledByte(length, data, 0x0A);
        return pos < 0 ? -1 : pos + 2;
    default:
        return -1;
    }
}

int32_t FindHeaderValue(const std::u16string& header, const std::u16string& key, std::u16string& value)
{
    value.clear();
    size_t start = 0;
    while (start < header.size()) {
        size_t end = header.find_first_of(u"\r\n", start);
        if (end == std::u16string::npos)
            end = header.size();
        // A key matches only at the start of a line and is compared exactly, so callers pass
        // lowercase keys that include ": ". The value is trimmed of ASCII spaces; 0 on the first
        // match, 1 when there is none.
        if (end > start && header.compare(start, key.size(), key) == 0 && end - start >= key.size()) {
            size_t first = start + key.size();
            size_t last = end;
            while (first < last && IsAsciiSpace(header[first]))
                ++first;
            while (last > first && IsAsciiSpace(header[last - 1]))
                --last;
            value.assign(header, first, last - first);
            return 0;
        }
        // The empty stretch between CR and LF fails end > start and is skipped.
        start = end + 1;
    }
    return 1;
}

int32_t ParseHttpResponseHeader(int32_t length, const BYTE* data, int32_t& lineEnd, std::u16string& boundary)
{
    lineEnd = kLineEndUnknown;
    boundary.clear();
    if (data == nullptr || length <= 0)
        return -1;
    try {
        const std::u16string text = AnsiToWide(data, static_cast<size_t>(length));
        const std::u16string lower = AsciiToLower(text);
        // Only a 200 status in HTTP 1.0 or 1.1 is accepted; -2 when "200 " is not followed by
        // "ok".
        if (lower.compare(0, 13, u"http/1.0 200 ") != 0 && lower.compare(0, 13, u"http/1.1 200 ") != 0)
            return -1;
        const auto at = [&lower](size_t i) { return i < lower.size() ? lower[i] : u'\0'; };
        if (at(13) != u'o' || at(14) != u'k')
            return -2;
        // The byte after "OK" sets the style: CR then LF gives CR LF, a lone CR gives CR, LF gives
        // LF.
        if (at(15) == u'\r')
            lineEnd = at(16) == u'\n' ? kLineEndCrLf : kLineEndCr;
        else if (at(15) == u'\n')
            lineEnd = kLineEndLf;
        else
            return -1;

        if (FindText(lower, u"multipart/x-mixed-replace") < 0)
            return -1;
        const int32_t key = FindText(lower, u"boundary=");
        if (key < 0)
            return -1;
        const int32_t valueStart = key + 9;
        // The value ends at the first CR, else LF, else ';'; an empty value returns its position
        // with the boundary left empty.
        int32_t valueEnd = FindText(lower, u"\r", static_cast<size_t>(valueStart));
        if (valueEnd < 0)
            valueEnd = FindText(lower, u"\n", static_cast<size_t>(valueStart));
        if (valueEnd < 0)
            valueEnd = FindText(lower, u";", static_cast<size_t>(valueStart));
        if (valueEnd < 0)
            return -1;
        if (valueEnd == valueStart)
            return valueEnd;

        int32_t first = valueStart;
        int32_t last = valueEnd;
        // Quotes are dropped, and the boundary keeps its original case, taken from text rather
        // than lower.
        if (text[static_cast<size_t>(first)] == u'"') {
            ++first;
            const int32_t closing = FindText(text, u"\"", static_cast<size_t>(first));
            if (closing >= 0 && closing < valueEnd)
                last = closing;
        }
        boundary.assign(text, static_cast<size_t>(first), static_cast<size_t>(last - first));

        // Returns the offset of the first byte after the header: the blank line found after the
        // boundary if there is one, else just past the next line break, else valueEnd.
        const int32_t rest = static_cast<int32_t>(text.size()) - valueEnd;
        const int32_t headerEnd = FindHeaderEnd(rest, data + valueEnd, lineEnd);
        if (headerEnd >= 0)
            return valueEnd + headerEnd;
        int32_t lineBreak = FindText(text, u"\r", static_cast<size_t>(valueEnd));
        if (lineBreak < 0)
            lineBreak = FindText(text, u"\n", static_cast<size_t>(valueEnd));
        return lineBreak >= 0 ? lineBreak + 1 : valueEnd;
    } catch (const std::bad_alloc&) {
        boundary.clear();
        return -2;
    }
}

int32_t MatchDelimiterAt(const BYTE* data, int32_t avail, const WCHAR* boundary, int32_t boundaryLength)
{
    if (data == nullptr || boundary == nullptr || boundaryLength <= 0 || avail <= 0)
        return -1;
    int32_t i = 0;
    // Leading CR and LF bytes are skipped; the result is 1 when a delimiter follows, 0 when none
    // can, and -1 when only line ends or too few bytes are there.
    while (i < avail && IsLineEndByte(data[i]))
        ++i;
    if (i == avail)
        return -1;
    const int32_t length = DelimiterLengthAt(data + i, avail - i, boundary, boundaryLength);
    return length > 0 ? 1 : length;
}

int32_t FindNextDelimiter(const BYTE* data, int32_t avail, int32_t from, const WCHAR* boundary, int32_t boundaryLength)
{
    if (data == nullptr || boundary == nullptr || boundaryLength <= 0 || from < 0)
        return -1;
    for (int32_t p = from; p < avail; ++p) {
        // A delimiter counts only at offset 0 or right after CR or LF, so boundary text in the
        // middle of a line of data is passed over; a partial match at the end is not reported.
        if (p > 0 && !IsLineEndByte(data[p - 1]))
            continue;
        if (DelimiterLengthAt(data + p, avail - p, boundary, boundaryLength) > 0)
            return p;
    }
    return -1;
}

int32_t ParseMultipartPartHeader(const BYTE* data, int32_t avail, int32_t lineEnd, const WCHAR* boundary,
                                 int32_t boundaryLength, int32_t& contentLength, int32_t& headerLength)
{
    contentLength = 0;
    headerLength = 0;
    if (data == nullptr || boundary == nullptr || boundaryLength <= 0 || avail <= 0)
        return kPartNone;
    int32_t skipped = 0;
    while (skipped < avail && IsLineEndByte(data[skipped]))
        ++skipped;
    const BYTE* delimiter = data + skipped;
    const int32_t rest = avail - skipped;
    if (DelimiterLengthAt(delimiter, rest, boundary, boundaryLength) <= 0)
        return kPartNone;
    // The header is searched from the delimiter, and headerLength adds back the skipped line ends:
    // "\r\n--b\r\nContent-Type: image/jpeg\r\n\r\n" gives headerSize 33 and headerLength 35.
    const int32_t headerSize = FindHeaderEnd(rest, delimiter, lineEnd);
    if (headerSize < 0)
        return kPartNone;
    headerLength = skipped + headerSize;
    try {
        const std::u16string lower = AsciiToLower(AnsiToWide(delimiter, static_cast<size_t>(headerSize)));
        std::u16string value;
        if (FindHeaderValue(lower, u"content-type: ", value) != 0)
            return kPartNone;
        const int32_t type = PartType(value);
        // Content-Length is tried first, else DataLen; when neither is present, value stays empty
        // (FindHeaderValue clears it) and contentLength stays 0.
        if (FindHeaderValue(lower, u"content-length: ", value) != 0)
            FindHeaderValue(lower, u"datalen: ", value);
        if (!value.empty())
            contentLength = wcstol32(value.c_str(), nullptr, nullptr);
        return type;
    } catch (const std::bad_alloc&) {
        // headerLength is already set when memory runs out.
        return kPartNoMemory;
    }
}
