/*
 * Checks the exact bytes BuildHttpRequest makes from a camera record. The path and the query are
 * joined by '?', and an empty path becomes "/". An Authorization Basic line is added only for
 * credentials. Line breaks, spaces, bytes from 0x7F and marks not allowed in a request target are
 * percent-encoded, while well-formed escapes stay as they are. WipeRequest must zero the request's
 * bytes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "http_client/base64.h"
#include "http_client/http_request.h"
#include "platform/win32/strsafe.h"

namespace {

// Only path, query and credentials vary; port 80 and time-out 1 are fixed, and each field is
// copied into the record's fixed-size arrays.
IPCameraConnectParams Record(std::u16string_view path, std::u16string_view query, std::u16string_view authorization)
{
    IPCameraConnectParams params{};
    StringCchCopyW(params.szPath, path);
    StringCchCopyW(params.szQuery, query);
    StringCchCopyW(params.szAuthorization, authorization);
    params.nPort = 80;
    params.nTimeout = 1;
    return params;
}

// Base64Encode writes NUL-terminated text into the 400-byte buffer, so strlen gives its length;
// each byte is widened to one char16_t.
std::u16string Base64Of(const std::string& text)
{
    uint8_t encoded[400];
    Base64Encode(encoded, reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint32_t>(text.size()));
    return std::u16string(encoded, encoded + strlen(reinterpret_cast<const char*>(encoded)));
}

TEST(HttpRequest, ExactBytes)
{
    struct Case {
        const char* name;
        IPCameraConnectParams params;
        std::string expected;
    };
    // In "b=%zz%41%4", %41 is a complete escape and is kept, while %zz and the trailing %4 are
    // not, so their '%' becomes %25. In the latin-1 case, U+20AC becomes '?', and U+00E9 and
    // U+0080 become %E9 and %80.
    const Case cases[] = {
        {"path", Record(u"/a", u"", u""), "GET /a HTTP/1.0\r\n\r\n"},
        {"path and query", Record(u"/a", u"b=1", u""), "GET /a?b=1 HTTP/1.0\r\n\r\n"},
        {"credentials", Record(u"/video.cgi", u"res=half&fps=10", u"dXNlcjpwYXNz"),
         "GET /video.cgi?res=half&fps=10 HTTP/1.0\r\nAuthorization: Basic dXNlcjpwYXNz\r\n\r\n"},
        {"empty path", Record(u"", u"", u""), "GET / HTTP/1.0\r\n\r\n"},
        {"line breaks cannot enter the request", Record(u"/a\r\nX-Injected: 1", u"q=1 2\n", u""),
         "GET /a%0D%0AX-Injected:%201?q=1%202%0A HTTP/1.0\r\n\r\n"},
        {"characters beyond latin-1 replaced as the code page does, bytes from 0x7F encoded",
         Record(u"/\u20ac\u00e9\u0080", u"", u""), "GET /?%E9%80 HTTP/1.0\r\n\r\n"},
        {"marks that may not stand in a request target encoded, escapes kept",
         Record(u"/a\"#<>[\\]^`{|}", u"b=%zz%41%4", u""),
         "GET /a%22%23%3C%3E%5B%5C%5D%5E%60%7B%7C%7D?b=%25zz%41%254 HTTP/1.0\r\n\r\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BuildHttpRequest(c.params), c.expected) << c.name;
    }
}

TEST(HttpRequest, LongCredentialsAndFieldsAreSentWholeOnOneLine)
{
    // 100 credential bytes: the MIME form breaks the Base64 text after 76 characters.
    const std::string credentials = std::string(60, 'u') + ":" + std::string(39, 'p');
    const std::u16string mime = Base64Of(credentials);
    // Without a line break in the encoded text, the test would not show that the request joins it
    // onto one line.
    ASSERT_NE(mime.find(u"\r\n"), std::u16string::npos);
    std::u16string oneLine;
    for (char16_t c : mime)
        if (c != u'\r' && c != u'\n')
            oneLine.push_back(c);

    // A 59-character path, a 99-character query and 136 Base64 characters push the request past
    // 260 bytes.
    const std::u16string path = u"/" + std::u16string(58, u'p');
    const std::u16string query = std::u16string(99, u'q');
    const std::string request = BuildHttpRequest(Record(path, query, mime));
    // Narrowing each char16_t by iterator copy is exact here because every character is ASCII.
    const std::string expected = "GET " + std::string(path.begin(), path.end()) + "?" +
                                 std::string(query.begin(), query.end()) + " HTTP/1.0\r\nAuthorization: Basic " +
                                 std::string(oneLine.begin(), oneLine.end()) + "\r\n\r\n";
    EXPECT_EQ(request, expected);
    EXPECT_GT(request.size(), 260u);
    EXPECT_EQ(request.find("Host:"), std::string::npos);
}

TEST(HttpRequest, WipeClearsTheBytes)
{
    std::string request = BuildHttpRequest(Record(u"/a", u"", u"c2VjcmV0"));
    // Pointer and size are taken before the wipe, so the loop checks that the bytes in the
    // string's own storage were zeroed, not just that the string was emptied.
    const char* data = request.data();
    const size_t size = request.size();
    WipeRequest(request);
    EXPECT_TRUE(request.empty());
    for (size_t i = 0; i < size; ++i)
        ASSERT_EQ(data[i], '\0');
}

} // namespace
