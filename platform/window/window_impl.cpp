/*
 * Ties a CWindowImplBase object to a window of one shared class. Create passes the object as
 * lpParam, and WindowProc stores it in GWLP_USERDATA at WM_NCCREATE. Each message then goes to
 * ProcessWindowMessage until WM_NCDESTROY detaches it and calls OnFinalMessage. Clearing
 * GWLP_USERDATA cuts a window loose, because its later messages find no object and get only
 * DefWindowProcW.
 */
#include "platform/window/window_impl.h"

#include <mutex>

namespace {

constexpr char16_t kWindowClass[] = u"VormelObjectWindow";

} // namespace

HWND CWindowImplBase::Create(HWND hWndParent, const RECT& rcPos, LPCWSTR szWindowName, DWORD dwStyle, DWORD dwExStyle)
{
    // call_once registers the class at most once per process, even when objects are created on
    // several threads at once. A second RegisterClassW with the taken name would return 0.
    static std::once_flag s_registered;
    std::call_once(s_registered, [] {
        WNDCLASSW wc{};
        wc.lpfnWndProc = &CWindowImplBase::WindowProc;
        wc.lpszClassName = kWindowClass;
        RegisterClassW(&wc);
    });
    return CreateWindowExW(dwExStyle, kWindowClass, szWindowName, dwStyle, rcPos.left, rcPos.top,
                           rcPos.right - rcPos.left, rcPos.bottom - rcPos.top, hWndParent, nullptr, nullptr, this);
}

CWindowImplBase::~CWindowImplBase()
{
    // exchange lets only one path take the handle. User data is cleared before DestroyWindow, so
    // the WM_DESTROY sent during destruction does not reach the object being torn down.
    if (HWND hWnd = m_hWnd.exchange(nullptr)) {
        SetWindowLongPtrW(hWnd, GWLP_USERDATA, 0);
        DestroyWindow(hWnd);
    }
}

void CWindowImplBase::DestroyObjectWindow()
{
    const HWND hWnd = m_hWnd;
    // On success, WM_NCDESTROY in WindowProc has already nulled m_hWnd and detached the object.
    if (hWnd == nullptr || DestroyWindow(hWnd))
        return;
    m_hWnd = nullptr;
    SetWindowLongPtrW(hWnd, GWLP_USERDATA, 0);
}

void CWindowImplBase::OnFinalMessage(HWND) {}

LRESULT CWindowImplBase::WindowProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    auto* pThis = reinterpret_cast<CWindowImplBase*>(GetWindowLongPtrW(hWnd, GWLP_USERDATA));
    if (pThis == nullptr && uMsg == WM_NCCREATE) {
        const auto* pCreate = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        pThis = static_cast<CWindowImplBase*>(pCreate->lpCreateParams);
        if (pThis != nullptr) {
            SetWindowLongPtrW(hWnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(pThis));
            pThis->m_hWnd = hWnd;
        }
    }
    if (pThis == nullptr)
        return DefWindowProcW(hWnd, uMsg, wParam, lParam);
    LRESULT lResult = 0;
    if (!pThis->ProcessWindowMessage(hWnd, uMsg, wParam, lParam, lResult, 0))
        lResult = DefWindowProcW(hWnd, uMsg, wParam, lParam);
    if (uMsg == WM_NCDESTROY) {
        SetWindowLongPtrW(hWnd, GWLP_USERDATA, 0);
        pThis->m_hWnd = nullptr;
        pThis->OnFinalMessage(hWnd);
    }
    return lResult;
}
