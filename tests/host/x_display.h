#pragma once
// An X server of the test's own (Xvfb on a display number it picks itself) and what the display
// tests do on it through Xlib: find the viewer's window, read the screen, resize and close it.

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

struct ScreenPicture {
    int32_t nWidth = 0;
    int32_t nHeight = 0;
    std::vector<uint8_t> rgb; // rows of nWidth R, G, B pixels
    // The pixel's colour as 0xRRGGBB; 0 outside the picture.
    uint32_t At(int32_t x, int32_t y) const;
};

struct WindowPlace {
    unsigned long window = 0; // X window id, 0: none
    int32_t x = 0;
    int32_t y = 0;
    int32_t nWidth = 0;
    int32_t nHeight = 0;
};

class XvfbServer {
public:
    XvfbServer() = default;
    // Stops the server.
    ~XvfbServer();
    XvfbServer(const XvfbServer&) = delete;
    XvfbServer& operator=(const XvfbServer&) = delete;

    // Starts Xvfb (1024x768, 24 bits) and connects to it; false with the reason in Error().
    bool Start();
    const std::string& Error() const { return m_strError; }
    // ":N", for DISPLAY.
    const std::string& Name() const { return m_strName; }

    // The mapped top-level window with this title (window 0 when there is none).
    WindowPlace FindWindow(const std::string& title);
    ScreenPicture Screenshot();
    void Resize(unsigned long window, int32_t nWidth, int32_t nHeight);
    // What a window manager's close button sends: WM_DELETE_WINDOW.
    void RequestClose(unsigned long window);

private:
    pid_t m_pid = -1;
    void* m_pDisplay = nullptr;
    std::string m_strName;
    std::string m_strError;
};
