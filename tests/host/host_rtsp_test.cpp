// vormel_host offscreen against GStreamer's RTSP server (H.264, MPEG-4): the picture written at the
// end is the one the server sent.
#include "tests/host/camera_pictures.h"
#include "tests/host/host_test_support.h"
#include "tests/host/png_reader.h"
#include "tests/support/gst_rtsp_server.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace {

// GStreamer's RTSP server with still colour bars on both mounts, shared by the tests.
class HostRtspCamera : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        gst_rtsp::ServerOptions options;
        options.pattern = "smpte";
        options.mpeg4Source = "smptebars";
        s_pServer = std::make_unique<gst_rtsp::GstRtspServer>(options);
        if (!s_pServer->Start())
            s_strError = s_pServer->Error();
    }
    static void TearDownTestSuite() { s_pServer.reset(); }
    void SetUp() override
    {
        ASSERT_TRUE(s_strError.empty()) << s_strError;
        ASSERT_TRUE(m_control.Registered());
    }

    void ExpectColourBars(const std::string& mount, uint8_t nLevel)
    {
        const std::string png = (std::filesystem::path(m_control.Folder()) / "rtsp.png").string();
        const ProgramRun run = RunHost(
            {"--offscreen", "--seconds", "4", "--url", s_pServer->Url(mount), "--png", png, "--print"});
        ASSERT_EQ(run.nExit, 0) << run.output;
        EXPECT_EQ(PrintedValues(run.output).at("VideoWidth"), "640");
        EXPECT_EQ(PrintedValues(run.output).at("VideoHeight"), "480");
        ScreenPicture picture;
        ASSERT_TRUE(ReadPng(png, picture));
        EXPECT_EQ(CompareColourBars(picture, RECT{0, 0, 640, 480}, nLevel), "");
    }

    static inline std::unique_ptr<gst_rtsp::GstRtspServer> s_pServer;
    static inline std::string s_strError;
    RegisteredControl m_control;
};

// GStreamer's bars are full ones, ffmpeg's 75% ones.
TEST_F(HostRtspCamera, AnH264CameraIsShown) { ExpectColourBars("/h264", 0xFF); }

TEST_F(HostRtspCamera, AnMpeg4CameraIsShown) { ExpectColourBars("/mpeg4", 0xBF); }

} // namespace
