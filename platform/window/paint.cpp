/*
 * Painting entry points that find the window's back-end in the window table and leave the DC work
 * to it. BeginPaint reads and clears the window's update state under the table lock. It then asks
 * the back-end for a DC and sends WM_ERASEBKGND only after the lock is released, because the
 * procedure handling that message may itself call functions that take the table lock. EndPaint
 * hands the DC back through ReleaseDC, which gives it to the same back-end.
 */
#include "platform/window/paint.h"

#include "platform/window/message_queue.h"
#include "platform/window/window_table.h"

using namespace window_internal;

namespace {

std::shared_ptr<CWindowBackend> BackendOf(HWND hWnd)
{
    // The shared_ptr is copied while the lock is held, so the back-end stays alive after the lock
    // is released, even if the window is destroyed meanwhile.
    WindowTable& table = Table();
    std::lock_guard lock(table.mutex);
    const WindowRecord* pRecord = FindLocked(table, hWnd);
    return pRecord != nullptr ? pRecord->pBackend : nullptr;
}

} // namespace

HDC BeginPaint(HWND hWnd, PAINTSTRUCT* lpPaint)
{
    if (lpPaint == nullptr)
        return nullptr;
    *lpPaint = PAINTSTRUCT{};
    bool bErase = false;
    std::shared_ptr<CWindowBackend> pBackend;
    {
        WindowTable& table = Table();
        std::lock_guard lock(table.mutex);
        WindowRecord* pRecord = FindLocked(table, hWnd);
        if (pRecord == nullptr)
            return nullptr;
        // With no pending update, rcPaint stays all zero from the reset above.
        if (pRecord->bUpdate)
            lpPaint->rcPaint = pRecord->rcUpdate;
        bErase = pRecord->bErase;
        // The window is validated before any drawing. An InvalidateRect that arrives while the
        // window is painting therefore sets a new update region for the next WM_PAINT, and it is
        // not wiped out by this paint.
        pRecord->bUpdate = false;
        pRecord->bErase = false;
        pRecord->rcUpdate = {};
        pBackend = pRecord->pBackend;
    }
    const HDC hdc = pBackend->GetDC(hWnd);
    // The erase flag was taken under the lock. The message goes out only after the lock is
    // released, so the procedure can call back into the window table.
    if (bErase)
        lpPaint->fErase = SendMessageW(hWnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(hdc), 0) == 0;
    lpPaint->hdc = hdc;
    return hdc;
}

BOOL EndPaint(HWND hWnd, const PAINTSTRUCT* lpPaint)
{
    if (lpPaint != nullptr && lpPaint->hdc != nullptr)
        ReleaseDC(hWnd, lpPaint->hdc);
    return TRUE;
}

HDC GetDC(HWND hWnd)
{
    const std::shared_ptr<CWindowBackend> pBackend = BackendOf(hWnd);
    return pBackend ? pBackend->GetDC(hWnd) : nullptr;
}

INT ReleaseDC(HWND hWnd, HDC hDC)
{
    const std::shared_ptr<CWindowBackend> pBackend = BackendOf(hWnd);
    if (!pBackend || hDC == nullptr)
        return 0;
    // A DC that the back-end does not know still returns 1 here; the back-end decides whether to
    // ignore it.
    pBackend->ReleaseDC(hWnd, hDC);
    return 1;
}

std::shared_ptr<Surface> GetWindowSurface(HWND hWnd)
{
    const std::shared_ptr<CWindowBackend> pBackend = BackendOf(hWnd);
    return pBackend ? pBackend->GetSurface(hWnd) : nullptr;
}
