#include "host/window_title.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(HostWindowTitle, NamesTheCameraWithoutItsCredentials)
{
    struct Case {
        std::string url;
        std::string title;
    };
    const Case cases[] = {
        {"", "vormel_host"},
        {"http://camera1/video.mjpg", "http://camera1/video.mjpg"},
        {"http://admin:secret@camera1:8080/video.mjpg?res=half", "http://camera1:8080/video.mjpg?res=half"},
        {"rtsp://viewer:p%40ss@127.0.0.1:554/stream", "rtsp://127.0.0.1:554/stream"},
        {"admin:secret@camera1/video", "camera1/video"},
        {"//admin@camera1/video", "//camera1/video"},
        {"http://admin:se@cret@camera1/x", "http://camera1/x"},
        {"rtsp://admin:secret@camera1?x=1", "rtsp://camera1?x=1"},
        {"rtsp://admin:secret@camera1#frag", "rtsp://camera1#frag"},
        {"http://camera1/user@example/x", "http://camera1/user@example/x"},
        {"admin:secret@camera1/a//b", "camera1/a//b"},
        {"http://admin:secret@camera1", "http://camera1"},
    };
    // Printed by number: the addresses hold credentials.
    for (size_t i = 0; i < std::size(cases); ++i) {
        const std::string title = WindowTitle(cases[i].url);
        EXPECT_TRUE(title == cases[i].title) << "case " << i;
        EXPECT_EQ(title.find("secret"), std::string::npos) << "case " << i;
    }
}

} // namespace
