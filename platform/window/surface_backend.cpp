/*
 * Keeps, for each window handle and under one mutex, a surface of the window rectangle's size and
 * the list of DCs handed out over that surface. OnCreate adds the entry, and OnMove replaces the
 * surface only when the size changes. GetDC and ReleaseDC add DCs to the list and remove them.
 * OnDestroy deletes every DC still out and then drops the entry.
 */
#include "platform/window/surface_backend.h"

#include <algorithm>

#include "platform/window/gdi.h"

namespace {

std::shared_ptr<Surface> SurfaceFor(const RECT& rcWindow)
{
    // A rectangle with a negative width or height, or a side beyond the limit, gives a null
    // surface, because Create refuses it.
    return Surface::Create(rcWindow.right - rcWindow.left, rcWindow.bottom - rcWindow.top);
}

} // namespace

void CSurfaceWindowBackend::OnCreate(HWND hWnd, HWND, const RECT& rcWindow)
{
    // The surface is allocated before the lock is taken, so a large allocation does not hold up
    // other windows. operator[] creates the entry, or replaces the surface of an entry that is
    // already there.
    std::shared_ptr<Surface> pSurface = SurfaceFor(rcWindow);
    std::lock_guard lock(m_mutex);
    m_windows[hWnd].pSurface = std::move(pSurface);
}

void CSurfaceWindowBackend::OnDestroy(HWND hWnd)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_windows.find(hWnd);
    if (it == m_windows.end())
        return;
    // A DC still out can no longer be given back through the window: it ends with it.
    for (HDC hDC : it->second.dcs)
        DeleteDC(hDC);
    m_windows.erase(it);
}

void CSurfaceWindowBackend::OnMove(HWND hWnd, const RECT& rcWindow)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_windows.find(hWnd);
    if (it == m_windows.end())
        return;
    const std::shared_ptr<Surface>& pOld = it->second.pSurface;
    const LONG nWidth = rcWindow.right - rcWindow.left;
    const LONG nHeight = rcWindow.bottom - rcWindow.top;
    // DCs handed out before keep drawing into the surface they were made for.
    if (!pOld || pOld->Width() != nWidth || pOld->Height() != nHeight)
        it->second.pSurface = SurfaceFor(rcWindow);
}

HDC CSurfaceWindowBackend::GetDC(HWND hWnd)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_windows.find(hWnd);
    if (it == m_windows.end() || !it->second.pSurface)
        return nullptr;
    const Surface& surface = *it->second.pSurface;
    // The clip rectangle covers the whole surface, whose size is the window's client size.
    const HDC hDC = CreateSurfaceDC(it->second.pSurface, POINT{0, 0}, RECT{0, 0, surface.Width(), surface.Height()});
    if (hDC != nullptr)
        it->second.dcs.push_back(hDC);
    return hDC;
}

void CSurfaceWindowBackend::ReleaseDC(HWND hWnd, HDC hDC)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_windows.find(hWnd);
    if (it == m_windows.end())
        return;
    std::vector<HDC>& dcs = it->second.dcs;
    const auto itDC = std::find(dcs.begin(), dcs.end(), hDC);
    // A DC that is not in this window's list is left alone. A second release of the same DC, or a
    // DC from another window, does nothing.
    if (itDC == dcs.end())
        return;
    dcs.erase(itDC);
    DeleteDC(hDC);
}

std::shared_ptr<Surface> CSurfaceWindowBackend::GetSurface(HWND hWnd)
{
    std::lock_guard lock(m_mutex);
    const auto it = m_windows.find(hWnd);
    // The result may be null for a window whose size could not get a surface.
    return it != m_windows.end() ? it->second.pSurface : nullptr;
}
