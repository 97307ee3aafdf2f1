// rtsp:// addresses and the resolution of control attributes.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/rtsp/rtsp_url.h"

namespace {

struct UrlCase {
    const char* url;
    const char* host;
    uint16_t port;
    const char* path;
    const char* request;
};

TEST(RtspProtocolUrl, ValidAddresses)
{
    const std::vector<UrlCase> cases = {
        {"rtsp://cam/stream", "cam", 554, "/stream", "rtsp://cam/stream"},
        {"RTSP://10.0.0.5:8554/live/main?profile=1", "10.0.0.5", 8554, "/live/main?profile=1",
         "rtsp://10.0.0.5:8554/live/main?profile=1"},
        {"rtsp://host.example", "host.example", 554, "/", "rtsp://host.example/"},
        {"rtsp://h:1?x", "h", 1, "/?x", "rtsp://h:1/?x"},
        {"rtsp://h/p#fragment", "h", 554, "/p", "rtsp://h/p"},
        {"rtsp://u:p@h:65535/a/", "h", 65535, "/a/", "rtsp://h:65535/a/"},
    };
    for (const auto& c : cases) {
        const auto url = ParseRtspUrl(c.url);
        ASSERT_TRUE(url.has_value()) << c.url;
        EXPECT_EQ(url->strHost, c.host) << c.url;
        EXPECT_EQ(url->nPort, c.port) << c.url;
        EXPECT_EQ(url->strPathAndQuery, c.path) << c.url;
        EXPECT_EQ(url->RequestUrl(), c.request) << c.url;
    }
}

TEST(RtspProtocolUrl, UserInformationIsDecodedAndKeptOutOfTheRequestAddress)
{
    const auto url = ParseRtspUrl("rtsp://us%65r:p%40ss%3Aw%2Frd@192.168.1.2:554/s");
    ASSERT_TRUE(url.has_value());
    EXPECT_EQ(url->strUsername, "user");
    EXPECT_EQ(url->strPassword, "p@ss:w/rd");
    EXPECT_EQ(url->RequestUrl(), "rtsp://192.168.1.2:554/s");

    const auto onlyUser = ParseRtspUrl("rtsp://admin@h/s");
    ASSERT_TRUE(onlyUser.has_value());
    EXPECT_EQ(onlyUser->strUsername, "admin");
    EXPECT_FALSE(onlyUser->strPassword.has_value());

    // The last "@" ends the user information.
    const auto at = ParseRtspUrl("rtsp://a@b:c@d@h/s");
    ASSERT_TRUE(at.has_value());
    EXPECT_EQ(at->strUsername, "a@b");
    EXPECT_EQ(at->strPassword, "c@d");
    EXPECT_EQ(at->strHost, "h");

    EXPECT_FALSE(ParseRtspUrl("rtsp://h/s")->strUsername.has_value());
}

TEST(RtspProtocolUrl, InvalidAddresses)
{
    const std::vector<std::string> cases = {
        "",
        "rtsp:/h/s",
        "http://h/s",
        "rtsp://",
        "rtsp:///s",
        "rtsp://h:/s",
        "rtsp://h:0/s",
        "rtsp://h:65536/s",
        "rtsp://h:12a/s",
        "rtsp://h:123456/s",
        "rtsp://[::1]/s",
        "rtsp://h/a b",
        "rtsp://h/a\r\nX: y",
        "rtsp://h/a\tb",
        "rtsp://h/\x7f",
        "rtsp://h/\xc3\xa9",
        "rtsp://u:%4@h/s",
        "rtsp://u:%zz@h/s",
        "rtsp://u:%00@h/s",
        "rtsp://h$x/s",
        "rtsp://@/s",
    };
    for (const auto& url : cases) {
        EXPECT_FALSE(ParseRtspUrl(url).has_value()) << url;
    }
}

TEST(RtspProtocolUrl, ControlResolution)
{
    struct Case {
        const char* base;
        const char* control;
        const char* resolved;
    };
    const std::vector<Case> cases = {
        {"rtsp://h/s/", "track1", "rtsp://h/s/track1"},
        {"rtsp://h/s", "track1", "rtsp://h/s/track1"},
        {"rtsp://h/s/", "/track1", "rtsp://h/s/track1"},
        {"rtsp://h/s//", "//t", "rtsp://h/s/t"},
        {"rtsp://h/s/", "*", "rtsp://h/s/"},
        {"rtsp://h/s", "", "rtsp://h/s"},
        {"rtsp://h/s/", "rtsp://other:99/x/trackID=1", "rtsp://other:99/x/trackID=1"},
        {"rtsp://h/s/", "RTSP://other/x", "RTSP://other/x"},
        {"rtsp://h/s?a=1", "trackID=0", "rtsp://h/s?a=1/trackID=0"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ResolveControlUrl(c.base, c.control), c.resolved) << c.base << " + " << c.control;
    }
}

} // namespace
