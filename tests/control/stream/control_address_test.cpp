// Camera addresses as the cameras receive them: what may not stand in a request line arrives
// percent-encoded on both roads, and an address the control cannot keep is refused before any
// connection is made.

#include <gtest/gtest.h>

#include "tests/control/stream/stream_test_support.h"
#include "tests/support/fake_rtsp_server.h"

namespace {

using namespace stream_test;
using fake_camera::FakeCamera;
using fake_camera::Script;

struct RequestCase {
    std::u16string pathAndQuery;
    std::string requestLine;
};

TEST(ControlAddress, TheHttpCameraReceivesWhatMayNotStandInTheRequestLineEncoded)
{
    const RequestCase cases[] = {
        {u"/cgi?name=front door", "GET /cgi?name=front%20door HTTP/1.0\r\n"},
        {u"/my pictures/caf\u00e9 \"1\"<2>?a=[b]&c={d}|e^f`g\\h#i",
         "GET /my%20pictures/caf%E9%20%221%22%3C2%3E?a=%5Bb%5D&c=%7Bd%7D%7Ce%5Ef%60g%5Ch%23i HTTP/1.0\r\n"},
        {u"/a%20b/100%?q=%41%zz", "GET /a%20b/100%25?q=%41%25zz HTTP/1.0\r\n"},
    };
    ShownControl control;
    for (const RequestCase& c : cases) {
        FakeCamera camera([](int) { return Script{{}, {fake_camera::Close()}}; });
        const std::u16string address = u"http://127.0.0.1:" + ToUtf16(std::to_string(camera.Port())) + c.pathAndQuery;
        ASSERT_EQ(control.PutUrl(address), S_OK);
        EXPECT_EQ(control.Url(), address) << "the address is kept as it was given";
        // The probe's connection and the session's.
        ASSERT_TRUE(PollUntil([&] { return camera.Requests().size() >= 2; }, std::chrono::seconds(20)));
        for (const std::string& request : camera.Requests())
            EXPECT_EQ(request, c.requestLine + "\r\n");
        ASSERT_EQ(control.PutUrl(u""), S_OK);
    }
}

TEST(ControlAddress, TheRtspServerReceivesWhatMayNotStandInTheRequestLineEncoded)
{
    fake_rtsp::FakeRtspServer server;
    ShownControl control;
    const std::u16string address = ToUtf16(server.Url("/live stream")) + u"?name=front door&n=%41";
    ASSERT_EQ(control.PutUrl(address), S_OK);
    EXPECT_EQ(control.Url(), address);
    ASSERT_TRUE(server.WaitForRequests(1, 20000));
    EXPECT_EQ(server.Requests()[0].url, server.Url("/live%20stream") + "?name=front%20door&n=%41");
}

TEST(ControlAddress, AddressesTheControlCannotKeepAreRefusedBeforeAnyConnection)
{
    const std::string red = SolidJpeg(64, 48, RGB(255, 0, 0));
    FakeCamera running([&](int) { return LiveStream(red); });
    FakeCamera camera([](int) { return Script{{}, {fake_camera::Close()}}; });
    fake_rtsp::FakeRtspServer server;
    const std::string port = std::to_string(camera.Port());
    const std::u16string refused[] = {
        ToUtf16("https://user:secret@127.0.0.1:" + port + "/cam.mjpg"),
        ToUtf16("HTTPS://127.0.0.1:" + port + "/cam.mjpg"),
        ToUtf16("rtsps://127.0.0.1:" + port + "/stream"),
        ToUtf16("RtSpS://127.0.0.1:" + port + "/stream"),
        ToUtf16("http://127.0.0.1:" + port + "/" + std::string(59, 'p')),
        ToUtf16("http://127.0.0.1:" + port + "/x?" + std::string(34, ' ')),
        ToUtf16("http://127.0.0.1:" + port + "/a\r\nX-Injected: 1"),
        ToUtf16("http://127.0.0.1:" + port + "/") + u"\u20ac",
        ToUtf16(server.Url("/a\r\nCSeq: 1")),
        ToUtf16(server.Url("/")) + u"\u20ac",
    };
    ShownControl control;
    const std::u16string earlier = CameraUrl(running.Port());
    ASSERT_EQ(control.PutUrl(earlier), S_OK);
    // Printed by number: an address may hold credentials.
    for (size_t i = 0; i < std::size(refused); ++i) {
        EXPECT_EQ(control.PutUrl(refused[i]), E_INVALIDARG) << "case " << i;
        EXPECT_EQ(control.Url(), earlier) << "case " << i;
        EXPECT_EQ(control.State(), 0) << "case " << i;
    }
    EXPECT_EQ(camera.Connections(), 0) << "no refused address reached the camera";
    EXPECT_EQ(server.Connections(), 0) << "no refused address reached the RTSP server";
}

} // namespace
