#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "http_client/ip_camera_session.h"
#include "tests/http_client/http_test_support.h"
#include "tests/support/fake_camera.h"
#include "tests/support/test_jpeg.h"

namespace {

using namespace fake_camera;
using http_test::CameraRecord;
using http_test::ManualClock;
using http_test::RecordingNotify;

std::string BadPart(const std::string& lengthLine, size_t contentBytes)
{
    return "--frame\r\nContent-Type: image/jpeg\r\n" + lengthLine + "\r\n\r\n" + std::string(contentBytes, 'x') +
           "\r\n";
}

std::string Repeated(const std::string& text, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i)
        out += text;
    return out;
}

// Every hostile body is followed by two well-formed pictures on the same connection; the stream
// must recover and deliver both, with no crash and no hang. A part whose declared length is longer
// than what it sends ends at the next delimiter and is handed over as it is.
TEST(HttpHostileCamera, StreamRecoversAfterHostileParts)
{
    static const char kZeroBytes[] = "--frame\r\nContent-Type: ima\0e/jpeg\r\nContent-Length: 4\r\n\r\n\0\0\0\0\r\n";
    struct Case {
        const char* name;
        std::string hostile;
        std::vector<std::string> handedOver;
    };
    const Case cases[] = {
        {"negative length", BadPart("Content-Length: -100", 50), {}},
        {"huge length", BadPart("Content-Length: 99999999999999", 50), {}},
        {"above the largest buffer", BadPart("Content-Length: 17000000", 50), {}},
        {"longer than sent, above the first buffer size",
         BadPart("Content-Length: 1500000", 1200000),
         {std::string(1200000, 'x')}},
        {"length of the first buffer size", BadPart("Content-Length: 1000000", 300), {std::string(300, 'x')}},
        {"endless header", "--frame\r\nContent-Type: image/jpeg\r\n" + std::string(100000, 'h') + "\r\n", {}},
        {"zero bytes", std::string(kZeroBytes, sizeof(kZeroBytes) - 1), {}},
        {"garbage", std::string(30000, '\x17') + "\r\n\r\n--fr\r\n\x00\x01--frame-not\r\n", {}},
    };
    const std::string first = TestJpeg(48, 32, 3, 1);
    const std::vector<std::string> good = {TestJpeg(48, 32, 3, 2), TestJpeg(48, 32, 3, 3)};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The clock stands still, so no watchdog can start the stream over on a slow machine: the
        // recovery happens on the one connection.
        ManualClock clock;
        FakeCamera camera([&](int) {
            return Script{{},
                          {Send(ResponseHeader("frame")), Send(Part("--frame", first)), Send(c.hostile),
                           Send(Part("--frame", good[0]) + Part("--frame", good[1])), Stall()}};
        });
        RecordingNotify notify;
        CIPCameraSession session(&notify);
        ASSERT_EQ(session.Start(CameraRecord(camera.Port())), S_OK);
        std::vector<std::string> expected = {first};
        expected.insert(expected.end(), c.handedOver.begin(), c.handedOver.end());
        expected.insert(expected.end(), good.begin(), good.end());
        EXPECT_TRUE(notify.WaitForParts(expected.size(), 10000));
        session.Stop();
        EXPECT_TRUE(http_test::SameParts(notify.Parts(), expected));
        EXPECT_EQ(camera.Connections(), 1);
    }
}

// Response headers that are no usable answer end the connection; the receiver tries again and the
// camera's second answer is a good stream.
TEST(HttpHostileCamera, UnusableResponseHeadersLeadToANewConnection)
{
    struct Case {
        const char* name;
        Script script;
    };
    const Case cases[] = {
        {"header without end", {{}, {Send("HTTP/1.0 200 OK\r\nX: " + std::string(40000, 'y')), Stall()}}},
        {"endless header lines", {{}, {Send("HTTP/1.0 200 OK\r\n"), Send(Repeated("X-Filler: y\r\n", 2000)), Stall()}}},
        {"zero bytes", {{}, {Send(std::string(64, '\0') + "\r\n\r\n"), Stall()}}},
        {"empty boundary",
         {{}, {Send("HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=\r\n\r\n"), Stall()}}},
        {"closed at once", {{}, {Close()}}},
    };
    const std::vector<std::string> good = {TestJpeg(16, 16, 1, 5), TestJpeg(16, 16, 1, 6)};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ManualClock clock;
        FakeCamera camera([&](int n) {
            return n == 0 ? c.script
                          : Script{{},
                                   {Send(ResponseHeader("frame") + Part("--frame", good[0]) + Part("--frame", good[1])),
                                    Stall()}};
        });
        RecordingNotify notify;
        CIPCameraSession session(&notify);
        ASSERT_EQ(session.Start(CameraRecord(camera.Port())), S_OK);
        EXPECT_TRUE(clock.AdvanceUntil([&] { return notify.Parts().size() >= 2; }, 3000));
        session.Stop();
        EXPECT_TRUE(http_test::SameParts(notify.Parts(), good));
    }
}

} // namespace
