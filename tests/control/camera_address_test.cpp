#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "control/camera_address.h"
#include "tests/support/connect_params_printer.h"

namespace {

// Resolves a few fixed names and any dotted quad, without touching the network.
struct FakeResolver {
    std::vector<std::string> asked;

    HostResolver Get()
    {
        return [this](const std::string& host) -> std::optional<IPv4Address> {
            asked.push_back(host);
            static const std::map<std::string, IPv4Address> names = {{"camera1", {10, 1, 2, 3}},
                                                                     {"cam", {10, 0, 0, 9}},
                                                                     {"camer6", {10, 6, 6, 6}},
                                                                     {"multihomed", {172, 16, 0, 1}},
                                                                     {"caf\xE9-cam", {10, 9, 9, 9}}};
            if (auto it = names.find(host); it != names.end())
                return it->second;
            unsigned a, b, c, d;
            char tail;
            if (std::sscanf(host.c_str(), "%u.%u.%u.%u%c", &a, &b, &c, &d, &tail) == 4 && a < 256 && b < 256 &&
                c < 256 && d < 256)
                return IPv4Address{uint8_t(a), uint8_t(b), uint8_t(c), uint8_t(d)};
            return std::nullopt;
        };
    }
};

std::u16string Widen(const std::string& text) { return std::u16string(text.begin(), text.end()); }

std::u16string Field(const char16_t* field) { return std::u16string(field); }

std::string Base64Of(const std::string& plain)
{
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < plain.size(); i += 3) {
        uint32_t v = uint32_t(uint8_t(plain[i])) << 16;
        if (i + 1 < plain.size())
            v |= uint32_t(uint8_t(plain[i + 1])) << 8;
        if (i + 2 < plain.size())
            v |= uint8_t(plain[i + 2]);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += i + 1 < plain.size() ? alphabet[(v >> 6) & 63] : '=';
        out += i + 2 < plain.size() ? alphabet[v & 63] : '=';
    }
    return out;
}

IPCameraConnectParams FreshRecord()
{
    IPCameraConnectParams p;
    std::memset(&p, 0, sizeof(p));
    p.nTimeout = 20;
    return p;
}

struct Expected {
    std::u16string url, host, ip, path, query, user, password;
    std::string credentials; // plain "user:password" whose Base64 text is expected; empty: none
    int32_t port;
};

struct AddressCase {
    const char* name;
    std::u16string address;
    HRESULT result;
    Expected expected; // only for S_OK
};

// Secret fields are compared without printing their values.
void ExpectAddressFields(const IPCameraConnectParams& p, const Expected& e)
{
    EXPECT_TRUE(Field(p.szURL) == e.url) << MaskedAddress(p.szURL);
    EXPECT_EQ(Field(p.szHost), e.host);
    EXPECT_EQ(Field(p.szIPAddress), e.ip);
    EXPECT_EQ(Field(p.szPath), e.path);
    EXPECT_EQ(Field(p.szQuery), e.query);
    EXPECT_TRUE(Field(p.szUser) == e.user) << "user name differs";
    EXPECT_TRUE(Field(p.szPassword) == e.password) << "password differs";
    EXPECT_TRUE(Field(p.szAuthorization) == Widen(e.credentials.empty() ? "" : Base64Of(e.credentials)))
        << "credentials differ";
    EXPECT_EQ(p.nPort, e.port);
}

Expected Camera1(std::u16string url, std::u16string path, std::u16string query = u"", int32_t port = 80)
{
    return {std::move(url), u"camera1", u"10.1.2.3", std::move(path), std::move(query), u"", u"", "", port};
}

const std::string kLongUser(120, 'u');
const std::string kLongPath = "/" + std::string(70, 'p');
const std::string kLongQuery(120, 'q');

std::string EncodedSpaces(size_t nCount)
{
    std::string encoded;
    for (size_t i = 0; i < nCount; ++i)
        encoded += "%20";
    return encoded;
}

std::vector<AddressCase> Cases()
{
    const std::u16string bare = u"192.168.0.10/video.cgi";
    const Expected plain{bare, u"192.168.0.10", u"192.168.0.10", u"/video.cgi", u"", u"", u"", "", 80};
    std::vector<AddressCase> cases = {
        {"no scheme", bare, S_OK, plain},
        {"scheme", u"http://" + bare, S_OK, plain},
        {"double slash only", u"//" + bare, S_OK, plain},
        {"query", u"http://camera1/cgi/mjpg?res=half&fps=10", S_OK,
         Camera1(u"camera1/cgi/mjpg?res=half&fps=10", u"/cgi/mjpg", u"res=half&fps=10")},
        {"second question mark stays in query", u"camera1/a?b?c", S_OK, Camera1(u"camera1/a?b?c", u"/a", u"b?c")},
        {"port", u"camera1:8080/x", S_OK, Camera1(u"camera1:8080/x", u"/x", u"", 8080)},
        {"port 1", u"camera1:1/x", S_OK, Camera1(u"camera1:1/x", u"/x", u"", 1)},
        {"port 65535", u"camera1:65535/x", S_OK, Camera1(u"camera1:65535/x", u"/x", u"", 65535)},
        {"port digits then letters", u"camera1:80ab/x", S_OK, Camera1(u"camera1:80ab/x", u"/x", u"", 80)},
        {"port leading blank", u"camera1: 8080/x", S_OK, Camera1(u"camera1: 8080/x", u"/x", u"", 8080)},
        {"port plus sign", u"camera1:+8080/x", S_OK, Camera1(u"camera1:+8080/x", u"/x", u"", 8080)},
        {"mixed-case rtsp scheme is http", u"RtSp://camera1/x", S_OK, Camera1(u"camera1/x", u"/x")},
        {"later double slash stays in path", u"http://camera1/a//b", S_OK, Camera1(u"camera1/a//b", u"/a//b")},
        {"user and password",
         u"http://admin:secret@camera1/video",
         S_OK,
         {u"admin:secret@camera1/video", u"camera1", u"10.1.2.3", u"/video", u"", u"admin", u"secret", "admin:secret",
          80}},
        {"user without password",
         u"http://admin@camera1/video",
         S_OK,
         {u"admin@camera1/video", u"camera1", u"10.1.2.3", u"/video", u"", u"admin", u"", "", 80}},
        {"empty password",
         u"http://admin:@camera1/video",
         S_OK,
         {u"admin:@camera1/video", u"camera1", u"10.1.2.3", u"/video", u"", u"admin", u"", "", 80}},
        {"password with colons",
         u"admin:pa:ss@camera1:81/v",
         S_OK,
         {u"admin:pa:ss@camera1:81/v", u"camera1", u"10.1.2.3", u"/v", u"", u"admin", u"pa:ss", "admin:pa:ss", 81}},
        {"short host counted with user information",
         u"us@cam/x",
         S_OK,
         {u"us@cam/x", u"cam", u"10.0.0.9", u"/x", u"", u"us", u"", "", 80}},
        {"first address of several",
         u"multihomed/x",
         S_OK,
         {u"multihomed/x", u"multihomed", u"172.16.0.1", u"/x", u"", u"", u"", "", 80}},
        {"latin-1 host, latin-1 path encoded",
         u"caf\u00e9-cam/caf\u00e9",
         S_OK,
         {u"caf\u00e9-cam/caf\u00e9", u"caf\u00e9-cam", u"10.9.9.9", u"/caf%E9", u"", u"", u"", "", 80}},
        {"space in query encoded", u"http://camera1/cgi?name=front door", S_OK,
         Camera1(u"camera1/cgi?name=front door", u"/cgi", u"name=front%20door")},
        {"bytes that may not stand in a request target encoded", u"camera1/a b\"<>\\^`{|}[]#\u00a0?c d\"#\u00ff", S_OK,
         Camera1(u"camera1/a b\"<>\\^`{|}[]#\u00a0?c d\"#\u00ff", u"/a%20b%22%3C%3E%5C%5E%60%7B%7C%7D%5B%5D%23%A0",
                 u"c%20d%22%23%FF")},
        {"marks that may stand in a request target kept", u"camera1/-._~!$&'()*+,;=:@/Az09?a=/?:@&'", S_OK,
         Camera1(u"camera1/-._~!$&'()*+,;=:@/Az09?a=/?:@&'", u"/-._~!$&'()*+,;=:@/Az09", u"a=/?:@&'")},
        {"escapes kept, a stray percent encoded", u"camera1/a%20b%2fc%zz%4?q=100%&r=%41%", S_OK,
         Camera1(u"camera1/a%20b%2fc%zz%4?q=100%&r=%41%", u"/a%20b%2fc%25zz%254", u"q=100%25&r=%41%25")},
        {"https only as a prefix of the scheme", u"httpsx://camera1/x", S_OK, Camera1(u"camera1/x", u"/x")},
        {"long credentials not cut",
         Widen(kLongUser + ":pw@camera1/x"),
         S_OK,
         {Widen(kLongUser + ":pw@camera1/x"), u"camera1", u"10.1.2.3", u"/x", u"", Widen(kLongUser.substr(0, 99)),
          u"pw", kLongUser + ":pw", 80}},
        {"path and query that fill their fields",
         Widen("camera1" + kLongPath.substr(0, 59) + "?" + kLongQuery.substr(0, 99)), S_OK,
         Camera1(Widen("camera1" + kLongPath.substr(0, 59) + "?" + kLongQuery.substr(0, 99)),
                 Widen(kLongPath.substr(0, 59)), Widen(kLongQuery.substr(0, 99)))},
        {"encoded path and query that fill their fields",
         Widen("camera1/" + std::string(19, ' ') + "x?" + std::string(33, ' ')), S_OK,
         Camera1(Widen("camera1/" + std::string(19, ' ') + "x?" + std::string(33, ' ')),
                 Widen("/" + EncodedSpaces(19) + "x"), Widen(EncodedSpaces(33)))},
        {"147 credential bytes fit",
         Widen(std::string(140, 'a') + ":bcdefg@camera1/x"),
         S_OK,
         {Widen(std::string(140, 'a') + ":bcdefg@camera1/x"), u"camera1", u"10.1.2.3", u"/x", u"",
          Widen(std::string(99, 'a')), u"bcdefg", std::string(140, 'a') + ":bcdefg", 80}},
    };
    const std::pair<const char*, std::u16string> refused[] = {
        {"no slash", u"camera1"},
        {"slash at 3", u"cam/x"},
        {"slash at 5", u"u@cam/x"},
        {"single-slash rtsp", u"rtsp:/camera1/x"},
        {"double slash makes rest without slash", u"1.2.3.4/a//b"},
        {"colon at 3", u"cam:8080/x"},
        {"colon at 0", u":8080000/x"},
        {"colon at 6", u"camer6:8080/x"},
        {"port 0", u"camera1:0/x"},
        {"port 65536", u"camera1:65536/x"},
        {"negative port", u"camera1:-80/x"},
        {"port without digits", u"camera1:abc/x"},
        {"port beyond 32 bits", u"camera1:99999999999/x"},
        {"port that would wrap to 80", u"camera1:4294967376/x"},
        {"unresolvable host", u"nowhere1/x"},
        {"second at sign", u"a@b@camera1/video"},
        {"148 credential bytes", Widen(std::string(141, 'a') + ":bcdefg@camera1/x")},
        {"CR LF in path", u"camera1/a\r\nX-Injected: 1"},
        {"LF in query", u"camera1/a?b\nc"},
        {"tab", u"camera1/a\tb"},
        {"DEL", u"camera1/a\x7f"},
        {"zero character", std::u16string(u"camera1/a\0b", 11)},
        {"CR in user", u"ad\rmin:pw@camera1/x"},
        {"path one beyond its field", Widen("camera1" + kLongPath.substr(0, 60))},
        {"query one beyond its field", Widen("camera1/x?" + kLongQuery.substr(0, 100))},
        {"long path and query", Widen("camera1" + kLongPath + "?" + kLongQuery)},
        {"encoded path beyond its field", Widen("camera1/" + std::string(19, ' ') + "xy")},
        {"encoded query beyond its field", Widen("camera1/x?" + std::string(33, ' ') + "y")},
        {"https", u"https://camera1/x"},
        {"https in capitals with credentials", u"HTTPS://user:secret@camera1/cam.mjpg"},
        {"https in mixed case", u"hTtPs://camera1/x"},
        {"rtsps", u"rtsps://camera1/x"},
        {"rtsps in capitals", u"RTSPS://camera1/x"},
        {"rtsps in mixed case", u"RtSpS://user:secret@camera1/x"},
        {"https behind blanks", u"  https://user:secret@camera1/x"},
        {"wide character in path", u"camera1/\u20ac"},
        {"wide character in query", u"camera1/a?\u0101"},
        {"wide character in user", u"\u0101dmin:pw@camera1/x"},
        {"wide character in password", u"admin:p\u0101@camera1/x"},
    };
    for (const auto& [name, address] : refused)
        cases.push_back({name, address, E_INVALIDARG, {}});
    return cases;
}

// Addresses may hold credentials: a case prints as its name only.
void PrintTo(const AddressCase& c, std::ostream* os) { *os << c.name; }

class CameraAddress : public ::testing::TestWithParam<AddressCase> {};

TEST_P(CameraAddress, FillsOrKeepsEveryField)
{
    const AddressCase& c = GetParam();
    FakeResolver resolver;

    // Start from a record that already holds another address and probe results.
    IPCameraConnectParams params = FreshRecord();
    ASSERT_EQ(ParseCameraAddress(u"old:pw@192.168.7.7:8000/old?q=1", params, resolver.Get()), S_OK);
    params.nWidth = 640;
    params.nHeight = 480;
    params.nComponents = 3;
    params.nStreamInfoKnown = 1;
    params.dFrameRate = 25.0;
    params.nReserved1 = 7;
    params.nReserved2 = 8;
    const IPCameraConnectParams before = params;

    EXPECT_EQ(ParseCameraAddress(c.address, params, resolver.Get()), c.result) << c.name;

    EXPECT_EQ(params.nWidth, 0);
    EXPECT_EQ(params.nHeight, 0);
    EXPECT_EQ(params.nComponents, 0);
    EXPECT_EQ(params.nStreamInfoKnown, 0);
    EXPECT_EQ(params.dFrameRate, 0.0);
    EXPECT_EQ(params.nReserved1, 7);
    EXPECT_EQ(params.nReserved2, 8);
    EXPECT_EQ(params.nTimeout, 20);

    if (c.result == S_OK) {
        ExpectAddressFields(params, c.expected);
        EXPECT_EQ(Field(params.szAuthorization).find_first_of(u"\r\n"), std::u16string::npos);
    } else {
        const size_t addressBytes = offsetof(IPCameraConnectParams, nTimeout);
        EXPECT_EQ(std::memcmp(&params, &before, addressBytes), 0) << "an address field changed";
    }
}

INSTANTIATE_TEST_SUITE_P(Control, CameraAddress, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<AddressCase>& info) {
                             std::string name;
                             for (char ch : std::string(info.param.name))
                                 name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             return name;
                         });

TEST(ControlCameraAddress, ResolvesTheHostAsLatin1Text)
{
    FakeResolver resolver;
    IPCameraConnectParams params = FreshRecord();
    ASSERT_EQ(ParseCameraAddress(u"http://u:p@caf\u00e9-cam:8080/x", params, resolver.Get()), S_OK);
    ASSERT_EQ(resolver.asked.size(), 1u);
    EXPECT_EQ(resolver.asked[0], "caf\xE9-cam");
}

TEST(ControlCameraAddress, CredentialsOfFiftySevenBytesAreOneLine)
{
    FakeResolver resolver;
    IPCameraConnectParams params = FreshRecord();
    const std::string user(40, 'x'), password(16, 'y'); // 57 bytes joined
    ASSERT_EQ(ParseCameraAddress(Widen(user + ":" + password + "@camera1/x"), params, resolver.Get()), S_OK);
    EXPECT_EQ(Field(params.szAuthorization).size(), 76u);
    EXPECT_TRUE(Field(params.szAuthorization) == Widen(Base64Of(user + ":" + password)));
}

TEST(ControlCameraAddress, PrintingMasksCredentials)
{
    FakeResolver resolver;
    IPCameraConnectParams params = FreshRecord();
    ASSERT_EQ(ParseCameraAddress(u"http://admin:hunter2@camera1/video", params, resolver.Get()), S_OK);
    const std::string printed = ::testing::PrintToString(params);
    EXPECT_EQ(printed.find("admin"), std::string::npos);
    EXPECT_EQ(printed.find("hunter2"), std::string::npos);
    EXPECT_EQ(printed.find(Base64Of("admin:hunter2")), std::string::npos);
    EXPECT_NE(printed.find("camera1/video"), std::string::npos);

    // A user name longer than the address field leaves no "/" and no "@" in it.
    const std::string longUser = "secretuser" + std::string(300, 'u');
    ASSERT_EQ(ParseCameraAddress(Widen(longUser + "@camera1/x"), params, resolver.Get()), S_OK);
    EXPECT_EQ(::testing::PrintToString(params).find("secretuser"), std::string::npos);
}

TEST(ControlCameraAddress, RtspAddressesCarryTheirPathAndQueryEncoded)
{
    struct Case {
        std::u16string address;
        HRESULT result;
        std::string expected;
    };
    const Case cases[] = {
        {u"rtsp://camera1/live", S_OK, "rtsp://camera1/live"},
        {u"RTSP://camera1:8554/live stream?name=front door", S_OK,
         "RTSP://camera1:8554/live%20stream?name=front%20door"},
        {u"rtsp://camera1/a%20b%zz\u00e9[1]", S_OK, "rtsp://camera1/a%20b%25zz%E9%5B1%5D"},
        {u"rtsp://camera1?q=a b", S_OK, "rtsp://camera1?q=a%20b"},
        // User information (which the RTSP client percent-decodes) and the fragment stay as written.
        {u"rtsp://us er:p%40ss@camera1/x y#frag ment", S_OK, "rtsp://us er:p%40ss@camera1/x%20y#frag ment"},
        {u"rtsp://camera1/a\r\nCSeq: 9", E_INVALIDARG, ""},
        {u"rtsp://camera1/a\tb", E_INVALIDARG, ""},
        {u"rtsp://camera1/\u20ac", E_INVALIDARG, ""},
        {u"rtsp://c\u0101mera/x", E_INVALIDARG, ""},
    };
    // Printed by number: an address may hold credentials.
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::string prepared;
        EXPECT_EQ(PrepareRtspAddress(cases[i].address, prepared), cases[i].result) << "case " << i;
        if (cases[i].result == S_OK) {
            EXPECT_TRUE(prepared == cases[i].expected) << "case " << i;
        }
    }
}

TEST(ControlCameraAddress, WipeCredentialsClearsSecretsOnly)
{
    FakeResolver resolver;
    IPCameraConnectParams params = FreshRecord();
    ASSERT_EQ(ParseCameraAddress(u"http://admin:hunter2@camera1/video", params, resolver.Get()), S_OK);
    WipeCredentials(params);
    EXPECT_EQ(Field(params.szUser), u"");
    EXPECT_EQ(Field(params.szPassword), u"");
    EXPECT_EQ(Field(params.szAuthorization), u"");
    EXPECT_EQ(Field(params.szPath), u"/video");
}

} // namespace
