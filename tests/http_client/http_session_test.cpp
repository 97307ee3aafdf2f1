#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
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

std::vector<std::string> Pictures(int count, int firstSeed = 0)
{
    std::vector<std::string> pictures;
    for (int i = 0; i < count; ++i)
        pictures.push_back(TestJpeg(32 + 8 * (i % 3), 24, 3, firstSeed + i));
    return pictures;
}

std::string Stream(const std::string& delimiter, const std::vector<std::string>& pictures,
                   const std::string& lineEnd = "\r\n")
{
    std::string body;
    for (const std::string& picture : pictures)
        body += Part(delimiter, picture, "image/jpeg", lineEnd);
    return body;
}

Script Streaming(const std::string& boundary, const std::string& delimiter, const std::vector<std::string>& pictures,
                 Step end = Stall())
{
    return {{}, {Send(ResponseHeader(boundary)), Send(Stream(delimiter, pictures)), end}};
}

// Streams from the camera until every picture has arrived: all of them in order, on one
// connection. The clock stands still, so that parts that take longer than the time-out to arrive
// on a slow machine never make the session start over.
void ExpectWholeStreamOnOneConnection(FakeCamera& camera, const std::vector<std::string>& pictures)
{
    ManualClock clock;
    RecordingNotify notify;
    CIPCameraSession session(&notify);
    ASSERT_EQ(session.Start(CameraRecord(camera.Port())), S_OK);
    EXPECT_TRUE(notify.WaitForParts(pictures.size(), 30000));
    session.Stop();
    EXPECT_TRUE(http_test::SameParts(notify.Parts(), pictures));
    EXPECT_EQ(camera.Connections(), 1);
}

TEST(HttpSessionProbe, ReportsTheFirstPictureAndSendsTheExactRequest)
{
    const std::string picture = TestJpeg(640, 480, 3, 1);
    FakeCamera camera([&](int) {
        Script script = Streaming("frame", "--frame", {picture, picture});
        script.requiredCredentials = "dXNlcjpwYXNz";
        return script;
    });
    RecordingNotify notify;
    CIPCameraSession session(&notify);
    LONG seen = 0, width = 0, height = 0, components = 0, reserved1 = 0, reserved2 = 0;
    double frameRate = 9.0;
    // A time-out long enough that a loaded machine cannot mistake waiting it out for an early end.
    IPCameraConnectParams record = CameraRecord(camera.Port(), u"/video.cgi", u"res=half", u"dXNlcjpwYXNz");
    record.nTimeout = 4;
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(session.Probe(record, &seen, &width, &height, &components, &frameRate, &reserved1, &reserved2), S_OK);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(3000));
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);
    EXPECT_EQ(components, 3);
    EXPECT_EQ(frameRate, 0.0);
    EXPECT_EQ(reserved1, -1);
    EXPECT_EQ(reserved2, -1);
    EXPECT_TRUE(notify.Parts().empty());
    ASSERT_EQ(camera.Requests().size(), 1u);
    EXPECT_EQ(camera.Requests()[0], "GET /video.cgi?res=half HTTP/1.0\r\nAuthorization: Basic dXNlcjpwYXNz\r\n\r\n");
    EXPECT_EQ(session.IsConnected(), 0);
}

TEST(HttpSessionProbe, SilentAndUnreachableCamerasFail)
{
    FakeCamera silent([](int) { return Script{{}, {Send(ResponseHeader("frame")), Stall()}}; });
    RecordingNotify notify;
    {
        CIPCameraSession session(&notify);
        LONG seen = 0, width = 0, height = 0, components = 0, reserved1 = 0, reserved2 = 0;
        double frameRate = 9.0;
        EXPECT_EQ(session.Probe(CameraRecord(silent.Port()), &seen, &width, &height, &components, &frameRate,
                                &reserved1, &reserved2),
                  E_FAIL);
        EXPECT_EQ(seen, -1);
        EXPECT_EQ(width, -1);
        EXPECT_EQ(height, -1);
        EXPECT_EQ(components, -1);
        EXPECT_EQ(frameRate, 0.0);
    }
    {
        // Nothing listens on the camera's port once it is gone: the probe fails and writes nothing.
        uint16_t port = 0;
        {
            FakeCamera gone([](int) { return Script{}; });
            port = gone.Port();
        }
        CIPCameraSession session(&notify);
        LONG seen = 7, width = 7;
        EXPECT_EQ(session.Probe(CameraRecord(port), &seen, &width, nullptr, nullptr, nullptr, nullptr, nullptr),
                  E_FAIL);
        EXPECT_EQ(seen, 7);
        EXPECT_EQ(width, 7);
    }
}

// A probe whose receiver has failed for good ends at once, with the result of a probe that saw
// no picture; one picture sent right before the close is still seen. The time-out is a minute:
// the deadline catches a probe that waits for it.
TEST(HttpSessionProbe, ADefiniteRefusalEndsTheProbeAtOnce)
{
    const std::string picture = TestJpeg(48, 32, 3, 7);
    struct Case {
        const char* name;
        Script script;
        HRESULT hr;
    };
    const std::vector<Case> cases = {
        {"401", {"dXNlcjpwYXNz", {}}, E_FAIL},
        {"500", {{}, {Send("HTTP/1.0 500 Internal Server Error\r\n\r\n"), Stall()}}, E_FAIL},
        {"reset", {{}, {Reset()}}, E_FAIL},
        {"close before the response", {{}, {Close()}}, E_FAIL},
        {"not multipart",
         {{}, {Send("HTTP/1.0 200 OK\r\nContent-Type: image/jpeg\r\n\r\n" + picture), Stall()}},
         E_FAIL},
        {"close after the header", {{}, {Send(ResponseHeader("frame")), Close()}}, E_FAIL},
        {"unreadable first picture",
         {{}, {Send(ResponseHeader("frame") + Part("--frame", "NOT-A-JPEG") + Part("--frame", "NOT-A-JPEG")), Stall()}},
         E_FAIL},
        {"a picture, then a close", {{}, {Send(ResponseHeader("frame") + Part("--frame", picture)), Close()}}, S_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeCamera camera([&](int) { return c.script; });
        IPCameraConnectParams record = CameraRecord(camera.Port());
        record.nTimeout = 60;
        CIPCameraSession session(nullptr);
        LONG seen = 0, width = 0, height = 0, components = 0, reserved1 = 0, reserved2 = 0;
        double frameRate = 9.0;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(session.Probe(record, &seen, &width, &height, &components, &frameRate, &reserved1, &reserved2), c.hr);
        EXPECT_LT(MillisecondsSince(start), 20000);
        EXPECT_EQ(seen, c.hr == S_OK ? 1 : -1);
        EXPECT_EQ(width, c.hr == S_OK ? 48 : -1);
        EXPECT_EQ(height, c.hr == S_OK ? 32 : -1);
        EXPECT_EQ(frameRate, 0.0);
        EXPECT_EQ(reserved1, -1);
    }
}

struct StreamForm {
    const char* name;
    std::string boundaryParameter;
    std::string delimiter;
    std::string lineEnd;
};

TEST(HttpSessionStream, PicturesArriveInOrderInEveryForm)
{
    const StreamForm forms[] = {
        {"dashes before declared boundary", "frame", "--frame", "\r\n"},
        {"declared without dashes, sent without", "frame", "frame", "\r\n"},
        {"declared with dashes", "--abc", "--abc", "\r\n"},
        {"myboundary rule", "MyBoundary", "--myboundary", "\r\n"},
        {"quoted boundary", "\"q1\"", "--q1", "\r\n"},
        {"CR lines", "frame", "--frame", "\r"},
        {"LF lines", "frame", "--frame", "\n"},
    };
    const std::vector<std::string> pictures = Pictures(12);
    for (const StreamForm& form : forms) {
        SCOPED_TRACE(form.name);
        FakeCamera camera([&](int) {
            return Script{{},
                          {Send(ResponseHeader(form.boundaryParameter, form.lineEnd)),
                           Send(Stream(form.delimiter, pictures, form.lineEnd)), Stall()}};
        });
        RecordingNotify notify;
        CIPCameraSession session(&notify);
        ASSERT_EQ(session.Start(CameraRecord(camera.Port())), S_OK);
        EXPECT_TRUE(notify.WaitForParts(pictures.size(), 5000));
        session.Stop();
        EXPECT_TRUE(http_test::SameParts(notify.Parts(), pictures));
        for (int32_t kind : notify.Kinds())
            EXPECT_EQ(kind, 1);
    }
}

// Servers send the line end after a part's content only in front of the next delimiter, which may
// come a picture interval later: each picture is handed over while the camera still holds it back.
TEST(HttpSessionStream, PicturesAreHandedOverBeforeTheLineEndThatFollowsThem)
{
    const std::vector<std::string> pictures = Pictures(3);
    for (const std::string lineEnd : {"\r\n", "\r"}) {
        SCOPED_TRACE(lineEnd == "\r" ? "CR lines" : "CR LF lines");
        std::vector<Step> steps = {Send(ResponseHeader("frame", lineEnd))};
        for (size_t i = 0; i < pictures.size(); ++i) {
            const std::string part = Part("--frame", pictures[i], "image/jpeg", lineEnd);
            steps.push_back(Send((i == 0 ? "" : lineEnd) + part.substr(0, part.size() - lineEnd.size())));
            steps.push_back(Gate());
        }
        ManualClock clock;
        FakeCamera camera([&](int) { return Script{{}, steps}; });
        RecordingNotify notify;
        CIPCameraSession session(&notify);
        ASSERT_EQ(session.Start(CameraRecord(camera.Port())), S_OK);
        for (size_t i = 0; i < pictures.size(); ++i) {
            EXPECT_TRUE(notify.WaitForParts(i + 1, 5000)) << "picture " << i;
            camera.OpenGate();
        }
        session.Stop();
        EXPECT_TRUE(http_test::SameParts(notify.Parts(), pictures));
        EXPECT_EQ(camera.Connections(), 1);
    }
}

// Parts of every known type are handed over, each as kind 1; only a JPEG part serves as the
// first picture, and a first JPEG part that cannot be read leaves the probe without a size.
TEST(HttpSessionStream, EveryTypeIsHandedOverAndOnlyAReadableJpegIsProbed)
{
    const std::string picture = TestJpeg(80, 64, 1, 3);
    const std::string body = Part("--frame", "MPEG4-DATA", "image/mpeg4") + Part("--frame", "WAV-DATA", "audio/wav") +
                             Part("--frame", picture) + Part("--frame", picture, "image/mjpg");
    FakeCamera camera([&](int) { return Script{{}, {Send(ResponseHeader("frame") + body), Stall()}}; });
    RecordingNotify notify;
    {
        CIPCameraSession probe(&notify);
        LONG seen = 0, width = 0, height = 0, components = 0;
        EXPECT_EQ(
            probe.Probe(CameraRecord(camera.Port()), &seen, &width, &height, &components, nullptr, nullptr, nullptr),
            S_OK);
        EXPECT_EQ(width, 80);
        EXPECT_EQ(height, 64);
        EXPECT_EQ(components, 1);
    }
    CIPCameraSession session(&notify);
    ASSERT_EQ(session.Start(CameraRecord(camera.Port())), S_OK);
    EXPECT_TRUE(notify.WaitForParts(4, 5000));
    session.Stop();
    EXPECT_TRUE(http_test::SameParts(notify.Parts(), {"MPEG4-DATA", "WAV-DATA", picture, picture}));
    EXPECT_EQ(notify.Kinds(), (std::vector<int32_t>{1, 1, 1, 1}));

    FakeCamera unreadable([&](int) {
        return Script{
            {}, {Send(ResponseHeader("frame") + Part("--frame", "NOT-A-JPEG") + Part("--frame", picture)), Stall()}};
    });
    CIPCameraSession probe(&notify);
    LONG seen = 0, width = 0;
    EXPECT_EQ(probe.Probe(CameraRecord(unreadable.Port()), &seen, &width, nullptr, nullptr, nullptr, nullptr, nullptr),
              E_FAIL);
    EXPECT_EQ(seen, -1);
    EXPECT_EQ(width, -1);
}

TEST(HttpSessionStream, HeaderSplitAcrossSegmentsAndSlowCamera)
{
    const std::vector<std::string> pictures = Pictures(3);
    FakeCamera camera([&](int) {
        return Script{{},
                      {SendByteByByte(ResponseHeader("frame")), SendByteByByte(Stream("--frame", pictures)), Stall()}};
    });
    ExpectWholeStreamOnOneConnection(camera, pictures);
}

// Parts above half the buffer, and parts of which more than one but less than two fit in it: the
// bytes after a part taken are moved to the front, whatever their share of the buffer.
TEST(HttpSessionStream, PartsLargerThanHalfTheBuffer)
{
    std::vector<std::string> pictures;
    for (const size_t size : {600000, 600001, 400002, 400003, 400004, 600005})
        pictures.push_back(PaddedJpeg(TestJpeg(64, 48, 3, static_cast<int>(pictures.size())), size));
    FakeCamera camera([&](int) { return Streaming("frame", "--frame", pictures); });
    ExpectWholeStreamOnOneConnection(camera, pictures);
}

// Parts near and above the buffer's first size at 10 a second, each sent together with the start
// of the next one, so that a receive crosses every part's end; and a part above the largest
// buffer, which is skipped while the part after it is shown.
TEST(HttpSessionStream, LargePartsAreAllHandedOver)
{
    constexpr size_t kOverlap = 5000;
    struct Case {
        const char* name;
        std::vector<size_t> sizes;
        std::vector<size_t> shown;
    };
    const Case cases[] = {
        {"999,900 bytes", std::vector<size_t>(6, 999900), {0, 1, 2, 3, 4, 5}},
        {"3 MB", std::vector<size_t>(4, 3000000), {0, 1, 2, 3}},
        {"above the largest buffer", {20000, 17000000, 20000}, {0, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> pictures;
        std::string body;
        std::vector<size_t> ends;
        for (const size_t size : c.sizes) {
            pictures.push_back(PaddedJpeg(TestJpeg(64, 48, 3, static_cast<int>(pictures.size())), size));
            body += Part("--frame", pictures.back());
            ends.push_back(body.size());
        }
        FakeCamera camera([&](int) {
            Script script{{}, {Send(ResponseHeader("frame"))}};
            size_t sent = 0;
            for (size_t end : ends) {
                end = std::min(end + kOverlap, body.size());
                script.steps.push_back(Send(body.substr(sent, end - sent)));
                script.steps.push_back(Delay(100));
                sent = end;
            }
            script.steps.push_back(Stall());
            return script;
        });
        std::vector<std::string> shown;
        for (const size_t i : c.shown)
            shown.push_back(pictures[i]);
        ExpectWholeStreamOnOneConnection(camera, shown);
    }
}

// A server that gets the first part's length wrong, either way: every picture is handed over
// whole and none is lost; a part whose length is right is handed over before the next one is sent.
TEST(HttpSessionStream, FirstDeclaredLengthThatLies)
{
    struct Case {
        const char* name;
        int64_t off;
    };
    const Case cases[] = {{"too long", 185}, {"too short", -675}};
    std::vector<std::string> pictures;
    for (int i = 0; i < 4; ++i)
        pictures.push_back(PaddedJpeg(TestJpeg(64, 48, 3, i), 90196));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeCamera camera([&](int) {
            Script script{{}, {Send(ResponseHeader("frame"))}};
            for (size_t i = 0; i < pictures.size(); ++i) {
                const int64_t declared = static_cast<int64_t>(pictures[i].size()) + (i == 0 ? c.off : 0);
                const std::string part = PartDeclaring("--frame", pictures[i], declared);
                // As many servers do, the line end after a part goes out with the next part.
                script.steps.push_back(Send((i == 0 ? "" : "\r\n") + part.substr(0, part.size() - 2)));
                script.steps.push_back(Gate());
            }
            return script;
        });
        ManualClock clock;
        RecordingNotify notify;
        CIPCameraSession session(&notify);
        ASSERT_EQ(session.Start(CameraRecord(camera.Port())), S_OK);
        // The first part ends at the second one's delimiter; each later one on its own.
        for (size_t sent = 2; sent <= pictures.size(); ++sent) {
            camera.OpenGate();
            EXPECT_TRUE(notify.WaitForParts(sent, 10000)) << sent << " parts sent";
        }
        session.Stop();
        EXPECT_TRUE(http_test::SameParts(notify.Parts(), pictures));
    }
}

// The receiver reconnects in place: the second connection's pictures follow the first's before
// the session's own watchdog (twice the time-out) would have acted.
TEST(HttpSessionReconnect, InPlaceAfterCloseResetAndSilence)
{
    struct Case {
        const char* name;
        Step end;
        DWORD dwClockStart;
        DWORD dwNoSooner;
        DWORD dwSooner;
    };
    // A close or a reset is acted on at once, before the data watchdog's time-out (1 s) could
    // notice the silence; a silence is noticed once more than the time-out has passed, also when
    // the clock wraps meanwhile.
    const Case cases[] = {{"close", Close(), 1000000, 0, 1000},
                          {"reset", Reset(), 1000000, 0, 1000},
                          {"silence", Stall(), 1000000, 1000, 2000},
                          {"silence across the clock's wrap", Stall(), 0xFFFFFE00u, 1000, 2000}};
    const std::vector<std::string> first = Pictures(2, 0);
    const std::vector<std::string> second = Pictures(2, 10);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ManualClock clock(c.dwClockStart);
        FakeCamera camera([&](int n) {
            return n == 0 ? Streaming("frame", "--frame", first, c.end) : Streaming("frame", "--frame", second);
        });
        RecordingNotify notify;
        CIPCameraSession session(&notify);
        ASSERT_EQ(session.Start(CameraRecord(camera.Port())), S_OK);
        ASSERT_TRUE(notify.WaitForParts(2, 5000));
        EXPECT_TRUE(clock.AdvanceUntil([&] { return notify.Parts().size() >= 4; }, 3000));
        EXPECT_LT(clock.Advanced(), c.dwSooner);
        EXPECT_GT(clock.Advanced(), c.dwNoSooner);
        session.Stop();
        std::vector<std::string> expected = first;
        expected.insert(expected.end(), second.begin(), second.end());
        EXPECT_TRUE(http_test::SameParts(notify.Parts(), expected));
        EXPECT_EQ(camera.Connections(), 2);
    }
}

TEST(HttpSessionReconnect, SessionReplacesAFailedReceiver)
{
    ManualClock clock;
    const std::vector<std::string> first = Pictures(2, 0);
    const std::vector<std::string> second = Pictures(2, 20);
    FakeCamera camera([&](int n) { return Streaming("frame", "--frame", n == 0 ? first : second); });
    RecordingNotify notify;
    CIPCameraSession session(&notify);
    ASSERT_EQ(session.Start(CameraRecord(camera.Port())), S_OK);
    ASSERT_TRUE(notify.WaitForParts(2, 5000));

    // The camera goes away: the receiver's reconnection is refused, the session's attempt too.
    camera.StopListening();
    camera.CloseConnections();
    EXPECT_TRUE(clock.AdvanceUntil([&] { return session.IsConnected() == 0; }, 1000));
    clock.Advance(3000);
    EXPECT_EQ(session.IsConnected(), 0);

    // Back again: the next Reconnect from outside restores the stream.
    ASSERT_TRUE(camera.ResumeListening());
    EXPECT_EQ(session.Reconnect(), S_OK);
    EXPECT_TRUE(notify.WaitForParts(4, 5000));
    // Its timers are back: a silence is noticed again.
    camera.CloseConnections();
    EXPECT_TRUE(clock.AdvanceUntil([&] { return camera.Connections() >= 3; }, 3000));
    session.Stop();
    const std::vector<std::string> parts = notify.Parts();
    ASSERT_GE(parts.size(), 4u);
    EXPECT_TRUE(http_test::SameParts(std::vector<std::string>(parts.begin(), parts.begin() + 4),
                                     {first[0], first[1], second[0], second[1]}));
}

TEST(HttpSessionReconnect, RejectedAnswersAreRetriedWithBackOff)
{
    struct Case {
        const char* name;
        std::function<Script(int)> script;
    };
    const Case cases[] = {
        {"401",
         [](int) {
             return Script{"c2VjcmV0", {}};
         }},
        {"no boundary",
         [](int) {
             return Script{{}, {Send("HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace\r\n\r\n"), Stall()}};
         }},
        {"not multipart",
         [](int) {
             return Script{{}, {Send("HTTP/1.0 200 OK\r\nContent-Type: text/html\r\n\r\n")}};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ManualClock clock;
        FakeCamera camera(c.script);
        RecordingNotify notify;
        CIPCameraSession session(&notify);
        ASSERT_EQ(session.Start(CameraRecord(camera.Port(), u"/video", u"", u"d3Jvbmc=")), S_OK);
        ASSERT_TRUE(camera.WaitForConnections(1, 2000));
        // Five seconds: one attempt every 100 ms would be fifty connections.
        for (int tick = 0; tick < 50; ++tick) {
            const int before = camera.Connections();
            clock.Advance(100);
            camera.WaitForConnections(before + 1, 20);
        }
        session.Stop();
        RecordProperty(std::string("connections ") + c.name, camera.Connections());
        EXPECT_GE(camera.Connections(), 3);
        EXPECT_LE(camera.Connections(), 20);
        EXPECT_TRUE(notify.Parts().empty());
    }
}

TEST(HttpSessionStop, ReturnsPromptlyAndLeavesNothingRunning)
{
    ManualClock clock;
    http_test::EnsureTimerDispatcher();
    const int threadsBefore = http_test::ThreadCount();
    const std::vector<std::string> pictures = Pictures(4);
    FakeCamera camera([&](int) { return Streaming("frame", "--frame", pictures); });
    const int threadsWithCamera = http_test::ThreadCount();
    RecordingNotify notify;
    auto session = std::make_unique<CIPCameraSession>(&notify);
    ASSERT_EQ(session->Start(CameraRecord(camera.Port())), S_OK);
    ASSERT_TRUE(notify.WaitForParts(pictures.size(), 5000));
    EXPECT_GT(http_test::ThreadCount(), threadsWithCamera);

    const auto started = std::chrono::steady_clock::now();
    session->Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(500));
    session.reset();
    EXPECT_TRUE(http_test::WaitForThreadCount(threadsWithCamera, 2000));

    // No timer is left: however long the clock runs, nobody reconnects.
    const int connections = camera.Connections();
    clock.Advance(10000);
    EXPECT_EQ(camera.Connections(), connections);
    EXPECT_GE(threadsWithCamera, threadsBefore);
}

} // namespace
