/*
 * Table-driven tests of the byte-level readers in the multipart parser: the HTTP response header
 * parser, the part header parser, header value lookup, the CR LF searches and the delimiter
 * search. The parser tables are written once with CR LF and rewritten into CR, LF and CR LF forms
 * by WithLineEnds, so every case runs three times. Expected offsets are taken from marker text in
 * the rewritten bytes rather than stored, because each form shifts them. Outputs are preset to
 * values no case expects, so each check proves that the function wrote or cleared them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http_client/multipart_parser.h"

namespace {

// The pointer aims into the string's own storage and is valid only while that string lives; a
// temporary passed in, as in the FindCrLfCrLf call below, lives until the end of the full
// expression.
const BYTE* Bytes(const std::string& text) { return reinterpret_cast<const BYTE*>(text.data()); }
// The parsers take signed 32-bit lengths; every test text here is far below that range.
int32_t Size(const std::string& text) { return static_cast<int32_t>(text.size()); }

// Keeps only the low byte of each code unit; this is exact for the ASCII boundaries and headers
// used here and gives readable failure output.
std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

// Replaces every "\n" of a CR LF template by the given line end.
std::string WithLineEnds(const std::string& crlfText, const std::string& lineEnd)
{
    std::string out;
    for (size_t i = 0; i < crlfText.size(); ++i) {
        // compare clamps the count at the end of the string, so a trailing lone CR is copied
        // unchanged; for example "a\r\nb" with "\n" becomes "a\nb".
        if (crlfText.compare(i, 2, "\r\n") == 0) {
            out += lineEnd;
            // Skips the LF of the pair just replaced.
            ++i;
        } else {
            out.push_back(crlfText[i]);
        }
    }
    return out;
}

// kind is the code the parsers use for a line end: the test expects the response parser to report
// it and passes it to the part parser.
struct LineEndForm {
    const char* name;
    std::string text;
    int32_t kind;
};

const LineEndForm kForms[] = {{"CRLF", "\r\n", 0}, {"CR", "\r", 1}, {"LF", "\n", 2}};

struct ResponseCase {
    const char* name;
    std::string crlfText;    // written with CR LF, run in all three forms
    int32_t expectedResult;  // -1/-2, or 0 for "the offset of the marker BODY"
    int32_t expectedLineEnd; // -1, or 0 for "the form's kind"
    std::string expectedBoundary;
};

TEST(HttpResponseHeaderParser, TableInEveryLineEndForm)
{
    const ResponseCase cases[] = {
        {"plain", "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=MyBoundary\r\n\r\nBODY", 0, 0,
         "MyBoundary"},
        {"http11 upper case keywords",
         "HTTP/1.1 200 OK\r\nSERVER: x\r\nCONTENT-TYPE: MULTIPART/X-MIXED-REPLACE; BOUNDARY=Frame\r\n\r\nBODY", 0, 0,
         "Frame"},
        {"quoted boundary", "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace; boundary=\"q b\"\r\n\r\nBODY",
         0, 0, "q b"},
        {"parameter after boundary",
         "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=abc; charset=x\r\n\r\nBODY", 0, 0,
         "abc; charset=x"},
        {"boundary line not last",
         "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=--b\r\nCache-Control: no\r\n\r\nBODY", 0,
         0, "--b"},
        {"unauthorized", "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Basic\r\n\r\n", -1, -1, ""},
        {"status text not ok", "HTTP/1.0 200 Document follows\r\n\r\n", -2, -1, ""},
        {"blank before line end", "HTTP/1.0 200 OK \r\n\r\n", -1, -1, ""},
        {"not multipart", "HTTP/1.0 200 OK\r\nContent-Type: image/jpeg\r\n\r\n", -1, 0, ""},
        {"no boundary", "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace\r\n\r\n", -1, 0, ""},
        {"not http", "RTSP/1.0 200 OK\r\n\r\n", -1, -1, ""},
    };
    for (const LineEndForm& form : kForms) {
        for (const ResponseCase& c : cases) {
            SCOPED_TRACE(std::string(form.name) + ": " + c.name);
            const std::string text = WithLineEnds(c.crlfText, form.text);
            // Neither value is expected by any case, so a case expecting the boundary "" proves
            // the parser cleared it.
            int32_t lineEnd = 99;
            std::u16string boundary = u"stale";
            const int32_t result = ParseHttpResponseHeader(Size(text), Bytes(text), lineEnd, boundary);
            // In LF form "plain" is shorter than in CR LF form, so the BODY offset is searched in
            // the rewritten text.
            const int32_t expected = c.expectedResult == 0 ? static_cast<int32_t>(text.find("BODY")) : c.expectedResult;
            EXPECT_EQ(result, expected);
            // Failures before the status line is accepted leave -1; "not multipart" and "no
            // boundary" still report the detected line end while returning -1.
            EXPECT_EQ(lineEnd, c.expectedLineEnd == 0 ? form.kind : c.expectedLineEnd);
            EXPECT_EQ(Narrow(boundary), c.expectedBoundary);
        }
    }
}

TEST(HttpResponseHeaderParser, EdgeCases)
{
    int32_t lineEnd = 0;
    std::u16string boundary;

    // Cut before the empty line: the body offset falls back to the byte after the boundary line's CR.
    const std::string cut = "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=b\r\nX: y";
    EXPECT_EQ(ParseHttpResponseHeader(Size(cut), Bytes(cut), lineEnd, boundary), static_cast<int32_t>(cut.find("\nX")));

    // Empty boundary: positive result (the line end's position), boundary empty.
    const std::string empty = "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=\r\n\r\n";
    EXPECT_EQ(ParseHttpResponseHeader(Size(empty), Bytes(empty), lineEnd, boundary),
              static_cast<int32_t>(empty.find("=\r") + 1));
    EXPECT_TRUE(boundary.empty());

    // A zero byte before the boundary hides it.
    std::string zero = "HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=b\r\n\r\n";
    // Index 20 lies inside "Content-Type" on the second line, after the status line, so the line
    // end is still detected while the boundary is never found.
    zero[20] = '\0';
    EXPECT_EQ(ParseHttpResponseHeader(Size(zero), Bytes(zero), lineEnd, boundary), -1);
    EXPECT_EQ(lineEnd, 0);

    // Too short to hold the status text.
    for (const std::string& shortText :
         {std::string("HTTP/1.0 200 "), std::string("HTTP/1.0 200 O"), std::string("")}) {
        const int32_t result = ParseHttpResponseHeader(Size(shortText), Bytes(shortText), lineEnd, boundary);
        // An empty text gives -1; a text that starts a status line but stops before "OK" gives -2.
        EXPECT_EQ(result, shortText.empty() ? -1 : -2) << shortText;
        EXPECT_EQ(lineEnd, -1);
    }
    // A null buffer returns -1 even with a nonzero length.
    EXPECT_EQ(ParseHttpResponseHeader(10, nullptr, lineEnd, boundary), -1);
}

// type is 1 for JPEG, HTML, MJPEG and MJPG, 2 for MPEG-4, 3 for audio and -1 when the header is
// not accepted.
struct PartCase {
    const char* name;
    std::string crlfText;
    std::string boundary;
    int32_t type;
    int32_t contentLength;
    int32_t headerLength; // -1: offset of the marker DATA; 0: zero
};

TEST(HttpPartHeaderParser, TableInEveryLineEndForm)
{
    const PartCase cases[] = {
        {"jpeg", "--b\r\nContent-Type: image/jpeg\r\nContent-Length: 1234\r\n\r\nDATA", "--b", 1, 1234, -1},
        {"dashes before declared boundary", "--frame\r\nContent-Type: image/jpeg\r\nContent-Length: 5\r\n\r\nDATA",
         "frame", 1, 5, -1},
        {"leading line ends count", "\r\n\r\n--b\r\nContent-Type: image/jpeg\r\nContent-Length: 7\r\n\r\nDATA", "--b",
         1, 7, -1},
        {"upper case type", "--b\r\nContent-Type: IMAGE/JPEG\r\nContent-Length: 3\r\n\r\nDATA", "--b", 1, 3, -1},
        {"mpeg4", "--b\r\nContent-Type: image/mpeg4\r\nContent-Length: 3\r\n\r\nDATA", "--b", 2, 3, -1},
        {"audio", "--b\r\nContent-Type: audio/wav\r\nContent-Length: 3\r\n\r\nDATA", "--b", 3, 3, -1},
        {"text html", "--b\r\nContent-Type: text/html\r\nContent-Length: 3\r\n\r\nDATA", "--b", 1, 3, -1},
        {"mjpeg", "--b\r\nContent-Type: image/mjpeg\r\nContent-Length: 3\r\n\r\nDATA", "--b", 1, 3, -1},
        {"mjpg", "--b\r\nContent-Type: image/mjpg\r\nContent-Length: 3\r\n\r\nDATA", "--b", 1, 3, -1},
        {"type with parameter", "--b\r\nContent-Type: image/jpeg; charset=x\r\nContent-Length: 3\r\n\r\nDATA", "--b",
         -1, 3, -1},
        {"no blank after colon", "--b\r\nContent-Type:image/jpeg\r\nContent-Length: 3\r\n\r\nDATA", "--b", -1, 0, -1},
        {"no type", "--b\r\nContent-Length: 3\r\n\r\nDATA", "--b", -1, 0, -1},
        {"datalen", "--b\r\nContent-Type: image/jpeg\r\nDataLen: 1234\r\n\r\nDATA", "--b", 1, 1234, -1},
        {"blanks around length", "--b\r\nContent-Type: image/jpeg\r\nContent-Length:   1234  \r\n\r\nDATA", "--b", 1,
         1234, -1},
        {"digits then letters", "--b\r\nContent-Type: image/jpeg\r\nContent-Length: 12ab\r\n\r\nDATA", "--b", 1, 12,
         -1},
        {"empty length ignores datalen",
         "--b\r\nContent-Type: image/jpeg\r\nContent-Length: \r\nDataLen: 9\r\n\r\nDATA", "--b", 1, 0, -1},
        {"negative length", "--b\r\nContent-Type: image/jpeg\r\nContent-Length: -5\r\n\r\nDATA", "--b", 1, -5, -1},
        {"huge length", "--b\r\nContent-Type: image/jpeg\r\nContent-Length: 99999999999\r\n\r\nDATA", "--b", 1,
         2147483647, -1},
        {"no length", "--b\r\nContent-Type: image/jpeg\r\n\r\nDATA", "--b", 1, 0, -1},
        {"wrong boundary", "--x\r\nContent-Type: image/jpeg\r\nContent-Length: 3\r\n\r\nDATA", "--b", -1, 0, 0},
        {"boundary case differs", "--B\r\nContent-Type: image/jpeg\r\nContent-Length: 3\r\n\r\nDATA", "--b", -1, 0, 0},
        {"header not ended", "--b\r\nContent-Type: image/jpeg\r\nContent-Length: 3\r\n", "--b", -1, 0, 0},
        {"window inside delimiter", "\r\n--", "--b", -1, 0, 0},
        {"only line ends", "\r\n\r\n", "--b", -1, 0, 0},
    };
    for (const LineEndForm& form : kForms) {
        for (const PartCase& c : cases) {
            SCOPED_TRACE(std::string(form.name) + ": " + c.name);
            const std::string text = WithLineEnds(c.crlfText, form.text);
            const std::u16string boundary(c.boundary.begin(), c.boundary.end());
            // 77 is never expected, so a failed parse must reset both outputs to 0.
            int32_t contentLength = 77;
            int32_t headerLength = 77;
            const int32_t type = ParseMultipartPartHeader(Bytes(text), Size(text), form.kind, boundary.c_str(),
                                                          static_cast<int32_t>(boundary.size()), contentLength,
                                                          headerLength);
            EXPECT_EQ(type, c.type);
            EXPECT_EQ(contentLength, c.contentLength);
            // A header that ends with an empty line reports DATA's offset even when the type is
            // refused, as in "no type" and "type with parameter"; only an unmatched boundary or an
            // unfinished header gives 0.
            EXPECT_EQ(headerLength, c.headerLength == 0 ? 0 : static_cast<int32_t>(text.find("DATA")));
        }
    }
}

// Two complete part headers lie in one buffer; only the first should be consumed.
TEST(HttpPartHeaderParser, FirstHeaderEndWinsAndWindowIsRespected)
{
    const std::string first = "--b\r\nContent-Type: image/jpeg\r\nContent-Length: 4\r\n\r\n";
    const std::string text = first + "ABCD\r\n--b\r\nContent-Type: image/jpeg\r\nContent-Length: 4\r\n\r\n";
    const std::u16string boundary = u"--b";
    int32_t contentLength = 0;
    int32_t headerLength = 0;
    // The boundary "--b" has length 3 and line-end kind 0 is CR LF; the result 1 is the JPEG type.
    EXPECT_EQ(ParseMultipartPartHeader(Bytes(text), Size(text), 0, boundary.c_str(), 3, contentLength, headerLength),
              1);
    EXPECT_EQ(headerLength, Size(first));
    EXPECT_EQ(contentLength, 4);

    // The same bytes, but the window ends one byte before the first empty line is complete.
    EXPECT_EQ(
        ParseMultipartPartHeader(Bytes(text), Size(first) - 1, 0, boundary.c_str(), 3, contentLength, headerLength),
        -1);
    EXPECT_EQ(headerLength, 0);
    EXPECT_EQ(contentLength, 0);

    // A boundary character beyond ISO-8859-1 never matches.
    const std::u16string wide = u"--\u0162";
    const std::string bytes = "--\x62\r\nContent-Type: image/jpeg\r\n\r\n";
    EXPECT_EQ(ParseMultipartPartHeader(Bytes(bytes), Size(bytes), 0, wide.c_str(), 3, contentLength, headerLength), -1);
    EXPECT_EQ(ParseMultipartPartHeader(nullptr, 10, 0, boundary.c_str(), 3, contentLength, headerLength), -1);
    // A line-end kind of -1, as left by a failed response parse, is refused.
    EXPECT_EQ(ParseMultipartPartHeader(Bytes(text), Size(text), -1, boundary.c_str(), 3, contentLength, headerLength),
              -1);
}

// Result 0 means the key was found and 1 means it was not; on a miss the value is cleared.
TEST(HttpHeaderValue, FindsTrimmedValueOfTheFirstMatchingLine)
{
    struct Case {
        std::u16string header;
        std::u16string key;
        int32_t result;
        std::u16string value;
    };
    // The key includes its blank, so "key:" does not match; only a line start matches, so "xkey"
    // is skipped; the first matching line wins and its value is trimmed; LF-only and blank lines
    // are accepted.
    const Case cases[] = {
        {u"a: 1\r\nkey:  v w \r\nkey: second", u"key: ", 0, u"v w"},
        {u"a: 1\n\n\nkey: last", u"key: ", 0, u"last"},
        {u"xkey: 1\r\n", u"key: ", 1, u""},
        {u"key:\r\n", u"key: ", 1, u""},
        {u"key: \r\n", u"key: ", 0, u""},
        {u"", u"key: ", 1, u""},
    };
    for (const Case& c : cases) {
        // Preset so that the empty expected values prove the value was cleared or set.
        std::u16string value = u"stale";
        EXPECT_EQ(FindHeaderValue(c.header, c.key, value), c.result) << Narrow(c.header);
        EXPECT_EQ(value, c.value) << Narrow(c.header);
    }
}

TEST(HttpByteSearch, CrLfCrLfAndDoubledByte)
{
    struct Case {
        std::string text;
        int32_t crlfcrlf;
        int32_t doubledCr;
    };
    // In "abc\r\r\n\r\n" the doubled CR starts at 3 and the CR LF CR LF starts one byte later at
    // 4; "\r\n\r" is incomplete, so it gives -1.
    const Case cases[] = {
        {"", -1, -1},
        {"\r\r", -1, 0},
        {"\r\n\r", -1, -1},
        {"\r\n\r\n", 0, -1},
        {"ab\r\n\r\n\r\n", 2, -1},
        {"abc\r\r\n\r\n", 4, 3},
        {"0123456\r\n\r\nx", 7, -1},
        {"\r\r\r", -1, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FindCrLfCrLf(Size(c.text), Bytes(c.text)), c.crlfcrlf);
        EXPECT_EQ(FindDoubledByte(Size(c.text), Bytes(c.text), 0x0D), c.doubledCr);
    }
    const std::string lf = "ab\n\ncd";
    // The searched byte is a parameter; here LF is doubled at index 2.
    EXPECT_EQ(FindDoubledByte(Size(lf), Bytes(lf), 0x0A), 2);
    // Only the given length counts.
    EXPECT_EQ(FindCrLfCrLf(5, Bytes("ab\r\n\r\n")), -1);
}

// MatchDelimiterAt returns 1 for a match, 0 for no match and -1 when the bytes end inside a
// possible delimiter.
TEST(HttpDelimiterSearch, MatchAndNextDelimiter)
{
    const std::u16string boundary = u"frame";
    // "--frame" appears at index 11 after "xx" and again at index 20 at a line start.
    const std::string text = "garbage\r\nxx--frame\r\n--frame\r\nContent-Type: image/jpeg\r\n\r\n";
    EXPECT_EQ(MatchDelimiterAt(Bytes(text), Size(text), boundary.c_str(), 5), 0);
    EXPECT_EQ(MatchDelimiterAt(Bytes(text) + 20, Size(text) - 20, boundary.c_str(), 5), 1);
    EXPECT_EQ(MatchDelimiterAt(Bytes("\r\n--fr"), 6, boundary.c_str(), 5), -1);
    // Only a delimiter at a line start counts.
    EXPECT_EQ(FindNextDelimiter(Bytes(text), Size(text), 1, boundary.c_str(), 5), 20);
    // A window of 25 bytes cuts the delimiter at 20, and the one at 11 is not at a line start, so
    // nothing is found.
    EXPECT_EQ(FindNextDelimiter(Bytes(text), 25, 1, boundary.c_str(), 5), -1);
}

} // namespace
