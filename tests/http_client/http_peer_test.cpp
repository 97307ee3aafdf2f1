/*
 * Checks that a session receives every picture of a multipart stream that ffmpeg itself writes.
 * SetUp encodes 24 frames of ffmpeg's synthetic test pattern at 320x240 into JPEG files in a
 * directory named after the process, and keeps their bytes. Multipart has ffmpeg copy those files
 * unchanged into an mpjpeg stream on its standard output. ExpectEveryPicture has a fake camera
 * serve that stream behind a multipart header naming the boundary. It probes the picture size,
 * then streams and compares each part with the stored files. ffmpeg must be runnable through the
 * shell.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "http_client/ip_camera_session.h"
#include "tests/http_client/http_test_support.h"
#include "tests/support/fake_camera.h"

namespace {

using namespace fake_camera;
using http_test::CameraRecord;
using http_test::RecordingNotify;

constexpr int kFrames = 24;

// Reads the whole file as raw bytes; a file that cannot be opened gives an empty string, which
// SetUp's check turns into a failure.
std::string ReadFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs the command through the shell and collects its standard output in 64 KiB reads until fread
// returns 0. A failed popen gives an empty string, and the command's exit status is not looked at.
std::string RunForOutput(const std::string& command)
{
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return output;
    char buffer[65536];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0)
        output.append(buffer, n);
    pclose(pipe);
    return output;
}

class HttpPeerFfmpeg : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps test runs in separate processes from sharing one directory;
        // TearDown removes it with everything in it.
        m_directory = std::filesystem::temp_directory_path() / ("vormel_http_peer_" + std::to_string(getpid()));
        std::filesystem::create_directories(m_directory);
        // The pictures are encoded once and then copied into the multipart stream, so the files
        // hold exactly the bytes that ffmpeg writes into each part.
        const std::string encode = "ffmpeg -nostdin -v error -y -f lavfi -i testsrc=size=320x240:rate=25 -frames:v " +
                                   std::to_string(kFrames) + " -c:v mjpeg -q:v 4 -f image2 '" +
                                   (m_directory / "frame_%03d.jpg").string() + "'";
        // A non-zero result, from a missing ffmpeg or a failed encode, stops the test before any
        // file is read.
        ASSERT_EQ(std::system(encode.c_str()), 0);
        // The image2 numbering starts at 1, so the files are frame_001.jpg to frame_024.jpg, the
        // names %03d gives.
        for (int i = 1; i <= kFrames; ++i) {
            char name[32];
            std::snprintf(name, sizeof(name), "frame_%03d.jpg", i);
            m_pictures.push_back(ReadFile(m_directory / name));
            ASSERT_FALSE(m_pictures.back().empty());
        }
    }

    void TearDown() override { std::filesystem::remove_all(m_directory); }

    std::string Multipart(const std::string& boundaryOption)
    {
        // -c:v copy keeps each JPEG's bytes as encoded, so the parts can be compared byte for byte
        // with m_pictures; pipe:1 sends the stream to the output RunForOutput captures.
        return RunForOutput("ffmpeg -nostdin -v error -framerate 25 -i '" + (m_directory / "frame_%03d.jpg").string() +
                            "' -c:v copy -f mpjpeg -flush_packets 1 " + boundaryOption + " pipe:1");
    }

    void ExpectEveryPicture(const std::string& boundaryParameter, const std::string& body)
    {
        ASSERT_FALSE(body.empty());
        // Every connection, the probe's and the session's, gets the same script; Stall keeps the
        // connection open after the body, so no close follows the last picture.
        FakeCamera camera([&](int) {
            return Script{{},
                          {Send("HTTP/1.0 200 OK\r\nContent-Type: multipart/x-mixed-replace;boundary=" +
                                boundaryParameter + "\r\n\r\n"),
                           Send(body), Stall()}};
        });
        RecordingNotify notify;
        CIPCameraSession probe(&notify);
        LONG seen = 0, width = 0, height = 0, components = 0, reserved1 = 0, reserved2 = 0;
        double frameRate = 0.0;
        // The probe reads the first picture: the 320x240 colour pattern must give 320, 240 and 3
        // components.
        EXPECT_EQ(probe.Probe(CameraRecord(camera.Port()), &seen, &width, &height, &components, &frameRate, &reserved1,
                              &reserved2),
                  S_OK);
        EXPECT_EQ(width, 320);
        EXPECT_EQ(height, 240);
        EXPECT_EQ(components, 3);

        CIPCameraSession session(&notify);
        ASSERT_EQ(session.Start(CameraRecord(camera.Port())), S_OK);
        // Waits up to 10000 ms for as many parts as there are pictures, 24.
        EXPECT_TRUE(notify.WaitForParts(m_pictures.size(), 10000));
        session.Stop();
        EXPECT_TRUE(http_test::SameParts(notify.Parts(), m_pictures));
    }

    std::filesystem::path m_directory;
    std::vector<std::string> m_pictures;
};

TEST_F(HttpPeerFfmpeg, MyBoundaryTag) { ExpectEveryPicture("myboundary", Multipart("-boundary_tag myboundary")); }

// An empty option leaves ffmpeg's own boundary, which the header then declares as "ffmpeg".
TEST_F(HttpPeerFfmpeg, DefaultBoundary) { ExpectEveryPicture("ffmpeg", Multipart("")); }

} // namespace
