#include "platform/window/display_backend.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/registry/utf8_text.h"
#include "platform/window/window.h"

struct CDisplayWindowBackend::Impl {
    std::string strTitle;
    // The event type that Wake pushes; at most one is pending at a time.
    Uint32 nWakeEvent = 0;
    std::atomic<bool> bWakePending{false};
    // Something shown changed since the screen was last composited.
    std::atomic<bool> bChanged{true};
    // The screen window; made, shown, hidden and drawn on the display thread only.
    SDL_Window* pScreen = nullptr;

    std::mutex mutex;
    // Every window of this back-end with its parent (null for a top-level window), in creation
    // order, which is the order of their ids: parents before children, later siblings on top.
    std::map<HWND, HWND> windows;
    HWND hShown = nullptr;
    // The program changed the shown window's size: the screen window follows.
    bool bResizeScreen = false;
    // The shown window is being moved to the screen window's size (display thread).
    bool bFollowingScreen = false;
};

namespace {

RECT SizeRect(const RECT& rc) { return {0, 0, rc.right - rc.left, rc.bottom - rc.top}; }

RECT Intersection(const RECT& a, const RECT& b)
{
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

bool IsEmpty(const RECT& rc) { return rc.right <= rc.left || rc.bottom <= rc.top; }

// Virtual-key code and the character TranslateMessage would make of it (0: none) for the keys a
// host may want; 0 for the others.
std::pair<WPARAM, char16_t> VirtualKey(SDL_Keycode key)
{
    if (key >= SDLK_a && key <= SDLK_z)
        return {static_cast<WPARAM>('A' + (key - SDLK_a)), 0};
    if (key >= SDLK_0 && key <= SDLK_9)
        return {static_cast<WPARAM>('0' + (key - SDLK_0)), 0};
    switch (key) {
    case SDLK_ESCAPE:
        return {VK_ESCAPE, 0x1B};
    case SDLK_RETURN:
        return {VK_RETURN, 0x0D};
    case SDLK_BACKSPACE:
        return {VK_BACK, 0x08};
    case SDLK_TAB:
        return {VK_TAB, 0x09};
    case SDLK_SPACE:
        return {VK_SPACE, 0};
    default:
        return {0, 0};
    }
}

} // namespace

std::shared_ptr<CDisplayWindowBackend> CDisplayWindowBackend::Open(const std::string& title, std::string& error)
{
    // A close request is the shown window's WM_CLOSE, not the end of the program; SDL_QUIT then
    // comes only from SIGINT and SIGTERM.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // The window's pixels go to the display as they are (shared memory on X11), without a
    // graphics driver in between.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // Only the display systems a desktop offers, and only those this environment names: SDL
    // would otherwise try the console's graphics device or settle for a window-less driver.
    std::string drivers;
    for (const auto& [pszVariable, pszDriver] : {std::pair{"DISPLAY", "x11"}, {"WAYLAND_DISPLAY", "wayland"}}) {
        const char* pszValue = std::getenv(pszVariable);
        if (pszValue == nullptr || *pszValue == '\0')
            continue;
        if (!drivers.empty())
            drivers += ',';
        drivers += pszDriver;
    }
    if (drivers.empty()) {
        error = "neither DISPLAY nor WAYLAND_DISPLAY is set";
        return nullptr;
    }
    SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        error = SDL_GetError();
        return nullptr;
    }
    auto pImpl = std::make_unique<Impl>();
    pImpl->strTitle = title;
    pImpl->nWakeEvent = SDL_RegisterEvents(1);
    if (pImpl->nWakeEvent == static_cast<Uint32>(-1)) {
        error = "no user event type left";
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    return std::shared_ptr<CDisplayWindowBackend>(new CDisplayWindowBackend(std::move(pImpl)));
}

CDisplayWindowBackend::CDisplayWindowBackend(std::unique_ptr<Impl> pImpl) : m_pImpl(std::move(pImpl)) {}

CDisplayWindowBackend::~CDisplayWindowBackend()
{
    if (m_pImpl->pScreen != nullptr)
        SDL_DestroyWindow(m_pImpl->pScreen);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void CDisplayWindowBackend::Changed()
{
    m_pImpl->bChanged = true;
    Wake();
}

void CDisplayWindowBackend::OnCreate(HWND hWnd, HWND hWndParent, const RECT& rcWindow)
{
    CSurfaceWindowBackend::OnCreate(hWnd, hWndParent, rcWindow);
    {
        std::lock_guard lock(m_pImpl->mutex);
        m_pImpl->windows[hWnd] = hWndParent;
        if (hWndParent == nullptr && m_pImpl->hShown == nullptr)
            m_pImpl->hShown = hWnd;
    }
    Changed();
}

void CDisplayWindowBackend::OnDestroy(HWND hWnd)
{
    CSurfaceWindowBackend::OnDestroy(hWnd);
    {
        std::lock_guard lock(m_pImpl->mutex);
        m_pImpl->windows.erase(hWnd);
        if (m_pImpl->hShown == hWnd)
            m_pImpl->hShown = nullptr;
    }
    Changed();
}

void CDisplayWindowBackend::OnMove(HWND hWnd, const RECT& rcWindow)
{
    CSurfaceWindowBackend::OnMove(hWnd, rcWindow);
    {
        std::lock_guard lock(m_pImpl->mutex);
        if (hWnd == m_pImpl->hShown && !m_pImpl->bFollowingScreen)
            m_pImpl->bResizeScreen = true;
    }
    Changed();
}

void CDisplayWindowBackend::OnShow(HWND, BOOL) { Changed(); }

void CDisplayWindowBackend::ReleaseDC(HWND hWnd, HDC hDC)
{
    CSurfaceWindowBackend::ReleaseDC(hWnd, hDC);
    Changed();
}

void CDisplayWindowBackend::Wake()
{
    if (m_pImpl->bWakePending.exchange(true))
        return;
    SDL_Event event{};
    event.type = m_pImpl->nWakeEvent;
    if (SDL_PushEvent(&event) != 1)
        m_pImpl->bWakePending = false;
}

namespace {

// What the display thread does with the shown window: one pass of compositing and one of
// event handling.
class CScreen {
public:
    CScreen(CDisplayWindowBackend& backend, CDisplayWindowBackend::Impl& impl) : m_backend(backend), m_impl(impl) {}

    void Present();
    void Handle(const SDL_Event& event);

private:
    void Composite(HWND hShown, const RECT& rcShown);
    void FollowScreenSize(int32_t nWidth, int32_t nHeight);
    HWND Shown()
    {
        std::lock_guard lock(m_impl.mutex);
        return m_impl.hShown;
    }

    CDisplayWindowBackend& m_backend;
    CDisplayWindowBackend::Impl& m_impl;
};

void CScreen::Present()
{
    bool bResize = false;
    HWND hShown = nullptr;
    {
        std::lock_guard lock(m_impl.mutex);
        hShown = m_impl.hShown;
        bResize = std::exchange(m_impl.bResizeScreen, false);
    }
    RECT rcShown{};
    if (hShown == nullptr || !GetWindowRect(hShown, &rcShown)) {
        if (m_impl.pScreen != nullptr)
            SDL_HideWindow(m_impl.pScreen);
        return;
    }
    rcShown = SizeRect(rcShown);
    if (m_impl.pScreen == nullptr) {
        m_impl.pScreen = SDL_CreateWindow(m_impl.strTitle.c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                          std::max<LONG>(rcShown.right, 1), std::max<LONG>(rcShown.bottom, 1),
                                          SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIDDEN);
        if (m_impl.pScreen == nullptr)
            return;
        m_impl.bChanged = true;
    } else if (bResize) {
        SDL_SetWindowSize(m_impl.pScreen, std::max<LONG>(rcShown.right, 1), std::max<LONG>(rcShown.bottom, 1));
    }
    if (!IsWindowVisible(hShown)) {
        SDL_HideWindow(m_impl.pScreen);
        return;
    }
    if ((SDL_GetWindowFlags(m_impl.pScreen) & SDL_WINDOW_SHOWN) == 0) {
        SDL_ShowWindow(m_impl.pScreen);
        m_impl.bChanged = true;
    }
    if (m_impl.bChanged.exchange(false))
        Composite(hShown, rcShown);
}

void CScreen::Composite(HWND hShown, const RECT& rcShown)
{
    SDL_Surface* pTarget = SDL_GetWindowSurface(m_impl.pScreen);
    if (pTarget == nullptr || (SDL_MUSTLOCK(pTarget) && SDL_LockSurface(pTarget) != 0))
        return;
    SDL_FillRect(pTarget, nullptr, SDL_MapRGB(pTarget->format, 0, 0, 0));
    std::map<HWND, HWND> windows;
    {
        std::lock_guard lock(m_impl.mutex);
        windows = m_impl.windows;
    }
    const RECT rcTarget = Intersection(rcShown, RECT{0, 0, pTarget->w, pTarget->h});
    for (const auto& [hWnd, hParent] : windows) {
        if (!IsWindowVisible(hWnd))
            continue;
        // Where the window lies on the screen, cut by every ancestor's area; skipped unless its
        // top-level ancestor is the shown window.
        RECT rcWindow{};
        if (hWnd != hShown && !GetWindowRect(hWnd, &rcWindow))
            continue;
        if (hWnd == hShown)
            rcWindow = rcShown;
        RECT rcVisible = Intersection(rcWindow, rcTarget);
        HWND hAncestor = hParent;
        while (hAncestor != nullptr && hAncestor != hShown) {
            const auto it = windows.find(hAncestor);
            RECT rcAncestor{};
            if (it == windows.end() || !GetWindowRect(hAncestor, &rcAncestor)) {
                hAncestor = nullptr;
                break;
            }
            rcVisible = Intersection(rcVisible, rcAncestor);
            hAncestor = it->second;
        }
        if (hWnd != hShown && hAncestor != hShown)
            continue;
        const std::shared_ptr<Surface> pSurface = m_backend.GetSurface(hWnd);
        if (!pSurface)
            continue;
        rcVisible = Intersection(rcVisible, RECT{rcWindow.left, rcWindow.top, rcWindow.left + pSurface->Width(),
                                                 rcWindow.top + pSurface->Height()});
        if (IsEmpty(rcVisible))
            continue;
        const uint8_t* pSource = pSurface->Row(rcVisible.top - rcWindow.top) +
                                 int64_t{rcVisible.left - rcWindow.left} * 4;
        uint8_t* pDestination = static_cast<uint8_t*>(pTarget->pixels) + int64_t{rcVisible.top} * pTarget->pitch +
                                int64_t{rcVisible.left} * pTarget->format->BytesPerPixel;
        // A surface pixel is B, G, R, X in memory: SDL's XRGB8888 on a little-endian machine.
        SDL_ConvertPixels(rcVisible.right - rcVisible.left, rcVisible.bottom - rcVisible.top, SDL_PIXELFORMAT_RGB888,
                          pSource, static_cast<int>(pSurface->Stride()), pTarget->format->format, pDestination,
                          pTarget->pitch);
    }
    if (SDL_MUSTLOCK(pTarget))
        SDL_UnlockSurface(pTarget);
    SDL_UpdateWindowSurface(m_impl.pScreen);
}

void CScreen::FollowScreenSize(int32_t nWidth, int32_t nHeight)
{
    const HWND hShown = Shown();
    RECT rc{};
    if (hShown == nullptr || !GetWindowRect(hShown, &rc))
        return;
    {
        std::lock_guard lock(m_impl.mutex);
        m_impl.bFollowingScreen = true;
    }
    MoveWindow(hShown, rc.left, rc.top, nWidth, nHeight, TRUE);
    std::lock_guard lock(m_impl.mutex);
    m_impl.bFollowingScreen = false;
}

void CScreen::Handle(const SDL_Event& event)
{
    const HWND hShown = Shown();
    switch (event.type) {
    case SDL_WINDOWEVENT:
        if (m_impl.pScreen == nullptr || event.window.windowID != SDL_GetWindowID(m_impl.pScreen))
            return;
        switch (event.window.event) {
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            FollowScreenSize(event.window.data1, event.window.data2);
            m_impl.bChanged = true;
            return;
        case SDL_WINDOWEVENT_EXPOSED:
            m_impl.bChanged = true;
            return;
        case SDL_WINDOWEVENT_CLOSE:
            PostMessageW(hShown, WM_CLOSE, 0, 0);
            return;
        default:
            return;
        }
    case SDL_QUIT:
        PostMessageW(hShown, WM_CLOSE, 0, 0);
        return;
    case SDL_KEYDOWN: {
        const auto [vk, ch] = VirtualKey(event.key.keysym.sym);
        if (vk == 0)
            return;
        PostMessageW(hShown, WM_KEYDOWN, vk, 0);
        if (ch != 0)
            PostMessageW(hShown, WM_CHAR, ch, 0);
        return;
    }
    case SDL_TEXTINPUT: {
        std::u16string text;
        if (Utf8ToUtf16(event.text.text, text))
            for (char16_t ch : text)
                PostMessageW(hShown, WM_CHAR, ch, 0);
        return;
    }
    default:
        return;
    }
}

} // namespace

void CDisplayWindowBackend::Present() { CScreen(*this, *m_pImpl).Present(); }

void CDisplayWindowBackend::Wait()
{
    CScreen screen(*this, *m_pImpl);
    screen.Present();
    SDL_Event event;
    if (SDL_WaitEvent(&event) == 0) {
        // The display failed: keep the loop from spinning while it does.
        SDL_Delay(10);
        return;
    }
    // Wakes from here on push a new event, which this drain or the next wait takes.
    m_pImpl->bWakePending = false;
    do
        screen.Handle(event);
    while (SDL_PollEvent(&event) == 1);
}
