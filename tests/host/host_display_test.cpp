// vormel_host in a real window on an X server of the test's own: what the display shows, a resize
// of the window, and a close request.
#include "tests/host/camera_pictures.h"
#include "tests/host/host_test_support.h"
#include "tests/support/fake_camera.h"
#include "tests/support/wait_helpers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

namespace {

constexpr uint32_t kBackground = 0x206040; // --backcolor 0x406020

class HostDisplay : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_control.Registered());
        ASSERT_TRUE(m_server.Start()) << m_server.Error();
        const char* pszDisplay = std::getenv("DISPLAY");
        if (pszDisplay != nullptr)
            m_previousDisplay = pszDisplay;
        ::setenv("DISPLAY", m_server.Name().c_str(), 1);
    }
    void TearDown() override
    {
        if (m_previousDisplay)
            ::setenv("DISPLAY", m_previousDisplay->c_str(), 1);
        else
            ::unsetenv("DISPLAY");
    }

    // Waits until the viewer's window is on the screen with that title and size and its whole area
    // looks as inside() says.
    bool WaitForWindow(const std::string& title, int32_t nWidth, int32_t nHeight,
                       const std::function<bool(const ScreenPicture&, const WindowPlace&)>& inside)
    {
        return PollUntil(
            [&] {
                m_place = m_server.FindWindow(title);
                return m_place.window != 0 && m_place.nWidth == nWidth && m_place.nHeight == nHeight &&
                       inside(m_server.Screenshot(), m_place);
            },
            std::chrono::seconds(20));
    }

    RegisteredControl m_control;
    XvfbServer m_server;
    std::optional<std::string> m_previousDisplay;
    WindowPlace m_place;
};

// The idle picture fills the window: the background at the corners and at the sides of the
// caption, the caption's colour in the middle.
bool ShowsIdlePicture(const ScreenPicture& screen, const WindowPlace& place)
{
    const auto at = [&](int32_t x, int32_t y) { return screen.At(place.x + x, place.y + y); };
    const int32_t w = place.nWidth;
    const int32_t h = place.nHeight;
    for (const auto& [x, y] :
         {std::pair{0, 0}, {w - 1, 0}, {0, h - 1}, {w - 1, h - 1}, {w / 8, h / 2}, {w - w / 8, h / 2}})
        if (ColourDistance(at(x, y), kBackground) > 2)
            return false;
    int nCaption = 0;
    for (int32_t y = h / 2 - 10; y < h / 2 + 10; ++y)
        for (int32_t x = w / 2 - 60; x < w / 2 + 60; ++x)
            nCaption += ColourDistance(at(x, y), 0xDCDCC8) <= 8;
    return nCaption > 20;
}

TEST_F(HostDisplay, TheWindowShowsTheControlFollowsAResizeAndACloseRequestEndsTheRunInOrder)
{
    ChildProcess host({VORMEL_HOST, "--backcolor", "0x406020", "--caption", "On screen", "--print"});
    ASSERT_TRUE(host.Started());
    ASSERT_TRUE(WaitForWindow("vormel_host", 640, 480, ShowsIdlePicture)) << "the idle picture in a 640x480 window";

    m_server.Resize(m_place.window, 300, 200);
    ASSERT_TRUE(WaitForWindow("vormel_host", 300, 200, ShowsIdlePicture)) << "the control fills the resized window";

    m_server.RequestClose(m_place.window);
    const std::optional<int> nExit = host.Wait(std::chrono::seconds(20));
    ASSERT_EQ(nExit, 0) << host.Output();
    EXPECT_EQ(PrintedValues(host.Output()).at("Caption"), "On screen");
    EXPECT_EQ(OutputLines(host.Output()).size(), 9u) << "no complaint, so DllCanUnloadNow said S_OK: " << host.Output();
}

TEST_F(HostDisplay, TheCameraIsShownInTheWindowAndRescaledWithIt)
{
    fake_camera::FakeCamera camera([](int) {
        fake_camera::Script script;
        script.steps.push_back(fake_camera::Send(QuadrantStreamStart()));
        for (int i = 0; i < 1500; ++i) {
            script.steps.push_back(fake_camera::Send(QuadrantPart()));
            script.steps.push_back(fake_camera::Delay(40));
        }
        return script;
    });
    const std::string url = "http://127.0.0.1:" + std::to_string(camera.Port()) + "/video.mjpg";
    ChildProcess host({VORMEL_HOST, "--url", url});
    ASSERT_TRUE(host.Started());
    ASSERT_TRUE(WaitForWindow(url, 640, 480, [](const ScreenPicture& screen, const WindowPlace& place) {
        return CompareQuadrants(screen, place.x, place.y, RECT{0, 0, 640, 480}, false).empty();
    })) << CompareQuadrants(m_server.Screenshot(), m_place.x, m_place.y, RECT{0, 0, 640, 480}, false);

    // 400x150: the picture is scaled to 200x150 and centred, with black on both sides.
    m_server.Resize(m_place.window, 400, 150);
    ASSERT_TRUE(WaitForWindow(url, 400, 150, [](const ScreenPicture& screen, const WindowPlace& place) {
        return screen.At(place.x + 50, place.y + 75) == 0 && screen.At(place.x + 350, place.y + 75) == 0 &&
               CompareQuadrants(screen, place.x, place.y, RECT{100, 0, 300, 150}, false).empty();
    })) << CompareQuadrants(m_server.Screenshot(), m_place.x, m_place.y, RECT{100, 0, 300, 150}, false);

    m_server.RequestClose(m_place.window);
    EXPECT_EQ(host.Wait(std::chrono::seconds(20)), 0) << host.Output();
    EXPECT_EQ(host.Output(), "");
}

// Setting URL holds the viewer while the probe waits for a camera that never answers (its whole
// 20 s): the window is already there, titled with the camera, showing the idle picture.
TEST_F(HostDisplay, TheWindowShowsTheIdlePictureTitledWithTheCameraWhileUrlIsSet)
{
    fake_camera::FakeCamera camera([](int) { return fake_camera::Script{{}, {fake_camera::Stall()}}; });
    const std::string address = "127.0.0.1:" + std::to_string(camera.Port()) + "/video.mjpg";
    ChildProcess host({VORMEL_HOST, "http://viewer:secret@" + address, "--backcolor", "0x406020"});
    ASSERT_TRUE(host.Started());
    ASSERT_TRUE(WaitForWindow("http://" + address, 640, 480, ShowsIdlePicture))
        << "the idle picture in a window titled with the address without its credentials";
    // The window is shown before URL is set, so the probe may connect only after it appears. The
    // permanent session would connect only once the probe's 20 s are over.
    ASSERT_TRUE(camera.WaitForConnections(1, 10000)) << "the probe connects while URL is being set";
    EXPECT_EQ(camera.Connections(), 1) << "only the probe's connection so far: URL is still being set";
}

} // namespace
