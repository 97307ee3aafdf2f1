// vormel_host offscreen against the fake HTTP camera (Motion JPEG): the picture written at the end
// is the one the camera sent; a camera that refuses and a bad or TLS address end with one line.
#include "tests/host/camera_pictures.h"
#include "tests/host/host_test_support.h"
#include "tests/host/png_reader.h"
#include "tests/support/fake_camera.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace {

// A camera that sends the quadrant picture 25 times a second for a while.
fake_camera::Script QuadrantCamera(int)
{
    // Sends the header, then 250 pictures 40 ms apart, which is about ten seconds of stream and
    // more than the two-second runs below need. The script ends with a Stall step.
    fake_camera::Script script;
    script.steps.push_back(fake_camera::Send(QuadrantStreamStart()));
    for (int i = 0; i < 250; ++i) {
        script.steps.push_back(fake_camera::Send(QuadrantPart()));
        script.steps.push_back(fake_camera::Delay(40));
    }
    script.steps.push_back(fake_camera::Stall());
    return script;
}

class HostCamera : public ::testing::Test {
protected:
    // A failing ASSERT in SetUp skips the test body, so no test runs without a registered control.
    void SetUp() override { ASSERT_TRUE(m_control.Registered()); }
    std::string File(const std::string& name) const
    {
        // Output files go into the registered control's own folder.
        return (std::filesystem::path(m_control.Folder()) / name).string();
    }
    std::string CameraUrl() const { return "http://127.0.0.1:" + std::to_string(m_camera.Port()) + "/video.mjpg"; }

    RegisteredControl m_control;
    // Members are built in declaration order, so the control is registered before the camera
    // starts. Each connection gets the script from QuadrantCamera, which ignores its int argument.
    fake_camera::FakeCamera m_camera{&QuadrantCamera};
};

TEST_F(HostCamera, AnHttpCameraIsShownScaledToTheWindow)
{
    const std::string png = File("http.png");
    // The address first, as ./run view passes it on.
    const ProgramRun run = RunHost({CameraUrl(), "--offscreen", "--seconds", "2", "--png", png, "--print"});
    ASSERT_EQ(run.nExit, 0) << run.output;
    const auto printed = PrintedValues(run.output);
    EXPECT_EQ(printed.at("URL"), CameraUrl());
    // The camera sends 320x240, but VideoWidth and VideoHeight report the default 640x480 window
    // the picture is scaled into.
    EXPECT_EQ(printed.at("VideoWidth"), "640");
    EXPECT_EQ(printed.at("VideoHeight"), "480");
    ScreenPicture picture;
    ASSERT_TRUE(ReadPng(png, picture));
    // The whole 640x480 window is compared in scaled mode, so window pixel (x, y) is checked
    // against reference pixel (x/2, y/2).
    EXPECT_EQ(CompareQuadrants(picture, 0, 0, RECT{0, 0, 640, 480}, false), "");
}

TEST_F(HostCamera, CropShowsTheCentreOfThePictureInASmallerWindow)
{
    const std::string png = File("crop.png");
    const ProgramRun run = RunHost({"--offscreen", "--seconds", "2", "--url", CameraUrl(), "--size", "200x100",
                                    "--crop", "--png", png, "--print"});
    ASSERT_EQ(run.nExit, 0) << run.output;
    // With --crop and --size 200x100, the values reported are the window size, and EnableResize
    // reads 0.
    EXPECT_EQ(PrintedValues(run.output).at("VideoWidth"), "200");
    EXPECT_EQ(PrintedValues(run.output).at("VideoHeight"), "100");
    EXPECT_EQ(PrintedValues(run.output).at("EnableResize"), "0");
    ScreenPicture picture;
    ASSERT_TRUE(ReadPng(png, picture));
    ASSERT_EQ(picture.nWidth, 200);
    // Crop mode compares against the reference's centre, starting at picture pixel ((320-200)/2,
    // (240-100)/2) = (60, 70).
    EXPECT_EQ(CompareQuadrants(picture, 0, 0, RECT{0, 0, 200, 100}, true), "");
}

TEST_F(HostCamera, ACameraThatRefusesOrABadAddressGiveOneLineAndExitCodeOne)
{
    // Nothing listens on the port any more, so the first case gets no picture. The https and RTSPS
    // cases name that same port but are refused with E_INVALIDARG (0x80070057).
    m_camera.StopListening();
    struct Case {
        std::string url;
        std::string line;
    };
    const Case cases[] = {
        {CameraUrl(), "vormel_host: no picture came from the camera"},
        {"http://nowhere", "vormel_host: the control refused the camera address: 0x80070057"},
        {"https://127.0.0.1:" + std::to_string(m_camera.Port()) + "/video.mjpg",
         "vormel_host: the control refused the camera address: 0x80070057"},
        {"RTSPS://127.0.0.1:" + std::to_string(m_camera.Port()) + "/stream",
         "vormel_host: the control refused the camera address: 0x80070057"},
    };
    for (const Case& c : cases) {
        // Each case must end with exit code 1 and exactly one output line.
        const ProgramRun run = RunHost({"--offscreen", "--seconds", "1", "--url", c.url});
        EXPECT_EQ(run.nExit, 1) << c.url << ": " << run.output;
        EXPECT_EQ(OutputLines(run.output), std::vector<std::string>{c.line}) << c.url;
    }
}

} // namespace
