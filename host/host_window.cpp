/*
 * Registers the host window class once per process and creates the window, passing the CHostWindow
 * through the creation parameters so that the static procedure can find it. On every WM_SIZE the
 * procedure stretches the attached control over the client area again, and it posts the quit
 * message that ends the caller's loop. Destroy lets go of the control pointers before the window
 * goes.
 */
#include "host/host_window.h"

#include "platform/window/message_queue.h"
#include "platform/window/window.h"

namespace {

constexpr char16_t kClassName[] = u"VormelHostWindow";

bool RegisterHostClass(WNDPROC pfnProcedure)
{
    // The static initialiser runs only once, so the class keeps the first procedure given, and a
    // failed registration stays failed for the rest of the process.
    static const ATOM s_atom = [pfnProcedure] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = pfnProcedure;
        wc.lpszClassName = kClassName;
        return RegisterClassW(&wc);
    }();
    return s_atom != 0;
}

} // namespace

CHostWindow::~CHostWindow() { Destroy(); }

bool CHostWindow::Create(int32_t nWidth, int32_t nHeight)
{
    if (!RegisterHostClass(&CHostWindow::Procedure))
        return false;
    m_hWnd = CreateWindowExW(0, kClassName, u"vormel_host", WS_OVERLAPPED | WS_VISIBLE | WS_CLIPCHILDREN, 0, 0, nWidth,
                             nHeight, nullptr, nullptr, nullptr, this);
    return m_hWnd != nullptr;
}

void CHostWindow::Destroy()
{
    SetControl(nullptr, nullptr);
    // std::exchange clears the handle, so the destructor's Destroy after an explicit one does
    // nothing.
    if (m_hWnd != nullptr)
        DestroyWindow(std::exchange(m_hWnd, nullptr));
}

RECT CHostWindow::ClientRect() const
{
    RECT rc{};
    GetClientRect(m_hWnd, &rc);
    return rc;
}

void CHostWindow::SetControl(IOleInPlaceObject* pInPlaceObject, IOleInPlaceSite* pSite)
{
    m_pInPlaceObject = pInPlaceObject;
    m_pSite = pSite;
}

void CHostWindow::FitControl()
{
    if (!m_pInPlaceObject || !m_pSite)
        return;
    const RECT rc = ClientRect();
    m_pSite->OnPosRectChange(&rc);
    m_pInPlaceObject->SetObjectRects(&rc, &rc);
}

LRESULT CHostWindow::Procedure(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (uMsg == WM_NCCREATE) {
        const auto* pCreate = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        // Messages that arrive before WM_NCCREATE find nothing stored, so pThis is null for them.
        SetWindowLongPtrW(hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(pCreate->lpCreateParams));
    }
    auto* pThis = reinterpret_cast<CHostWindow*>(GetWindowLongPtrW(hWnd, GWLP_USERDATA));
    switch (uMsg) {
    case WM_SIZE:
        if (pThis != nullptr)
            pThis->FitControl();
        return 0;
    case WM_CLOSE:
        PostQuitMessage(0);
        return 0;
    case WM_KEYDOWN:
        if (wParam == VK_ESCAPE)
            PostQuitMessage(0);
        return 0;
    case WM_CHAR:
        if (wParam == 'q' || wParam == 'Q')
            PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(hWnd, uMsg, wParam, lParam);
    }
}
