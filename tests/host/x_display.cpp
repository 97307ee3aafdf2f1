#include "tests/host/x_display.h"

#include "tests/support/wait_helpers.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

Display* Dpy(void* p) { return static_cast<Display*>(p); }

// Reads one line from fd within the limit; empty when none came.
std::string ReadLine(int fd, std::chrono::milliseconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::string line;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                                std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return {};
        pollfd pfd{fd, POLLIN, 0};
        if (::poll(&pfd, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char ch = 0;
        if (::read(fd, &ch, 1) != 1)
            return {};
        if (ch == '\n')
            return line;
        line += ch;
    }
}

} // namespace

uint32_t ScreenPicture::At(int32_t x, int32_t y) const
{
    if (x < 0 || y < 0 || x >= nWidth || y >= nHeight)
        return 0;
    const uint8_t* p = &rgb[(size_t(y) * size_t(nWidth) + size_t(x)) * 3];
    return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
}

XvfbServer::~XvfbServer()
{
    if (m_pDisplay != nullptr)
        XCloseDisplay(Dpy(m_pDisplay));
    if (m_pid <= 0)
        return;
    ::kill(m_pid, SIGTERM);
    if (!PollUntil([this] { return ::waitpid(m_pid, nullptr, WNOHANG) != 0; }, std::chrono::seconds(5))) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
}

bool XvfbServer::Start()
{
    // Xvfb picks a free display number and writes it to the pipe once it accepts connections.
    int fds[2];
    if (::pipe(fds) != 0) {
        m_strError = "no pipe";
        return false;
    }
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    const std::string displayFd = std::to_string(fds[1]);
    const char* argv[] = {"/usr/bin/Xvfb", "-displayfd", displayFd.c_str(), "-screen", "0", "1024x768x24",
                          "-nolisten",     "tcp",        "-noreset",        nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const int nSpawn = ::posix_spawn(&m_pid, argv[0], &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (nSpawn != 0) {
        m_pid = -1;
        ::close(fds[0]);
        m_strError = "cannot start /usr/bin/Xvfb (install xvfb)";
        return false;
    }
    const std::string number = ReadLine(fds[0], std::chrono::seconds(20));
    ::close(fds[0]);
    if (number.empty()) {
        m_strError = "Xvfb did not start within 20 s";
        return false;
    }
    m_strName = ":" + number;
    m_pDisplay = XOpenDisplay(m_strName.c_str());
    if (m_pDisplay == nullptr) {
        m_strError = "cannot connect to Xvfb at " + m_strName;
        return false;
    }
    return true;
}

WindowPlace XvfbServer::FindWindow(const std::string& title)
{
    Display* pDisplay = Dpy(m_pDisplay);
    const Window root = DefaultRootWindow(pDisplay);
    Window rootReturn = 0;
    Window parent = 0;
    Window* pChildren = nullptr;
    unsigned int nChildren = 0;
    WindowPlace place;
    if (!XQueryTree(pDisplay, root, &rootReturn, &parent, &pChildren, &nChildren))
        return place;
    for (unsigned int i = 0; i < nChildren && place.window == 0; ++i) {
        XWindowAttributes attributes{};
        char* pszName = nullptr;
        if (!XGetWindowAttributes(pDisplay, pChildren[i], &attributes) || attributes.map_state != IsViewable)
            continue;
        if (XFetchName(pDisplay, pChildren[i], &pszName) && pszName != nullptr) {
            if (title == pszName) {
                place.window = pChildren[i];
                place.x = attributes.x;
                place.y = attributes.y;
                place.nWidth = attributes.width;
                place.nHeight = attributes.height;
            }
            XFree(pszName);
        }
    }
    if (pChildren != nullptr)
        XFree(pChildren);
    return place;
}

ScreenPicture XvfbServer::Screenshot()
{
    Display* pDisplay = Dpy(m_pDisplay);
    const Window root = DefaultRootWindow(pDisplay);
    XWindowAttributes attributes{};
    XGetWindowAttributes(pDisplay, root, &attributes);
    ScreenPicture picture;
    XImage* pImage = XGetImage(pDisplay, root, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (pImage == nullptr)
        return picture;
    picture.nWidth = attributes.width;
    picture.nHeight = attributes.height;
    picture.rgb.resize(size_t(picture.nWidth) * size_t(picture.nHeight) * 3);
    for (int32_t y = 0; y < picture.nHeight; ++y)
        for (int32_t x = 0; x < picture.nWidth; ++x) {
            const unsigned long pixel = XGetPixel(pImage, x, y);
            uint8_t* p = &picture.rgb[(size_t(y) * size_t(picture.nWidth) + size_t(x)) * 3];
            p[0] = static_cast<uint8_t>((pixel & pImage->red_mask) >> 16);
            p[1] = static_cast<uint8_t>((pixel & pImage->green_mask) >> 8);
            p[2] = static_cast<uint8_t>(pixel & pImage->blue_mask);
        }
    XDestroyImage(pImage);
    return picture;
}

void XvfbServer::Resize(unsigned long window, int32_t nWidth, int32_t nHeight)
{
    XResizeWindow(Dpy(m_pDisplay), window, static_cast<unsigned>(nWidth), static_cast<unsigned>(nHeight));
    XFlush(Dpy(m_pDisplay));
}

void XvfbServer::RequestClose(unsigned long window)
{
    Display* pDisplay = Dpy(m_pDisplay);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(pDisplay, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(pDisplay, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(pDisplay, window, False, NoEventMask, &event);
    XFlush(pDisplay);
}
