// Device contexts: memory DCs and surface DCs, bitmap selection, the clip region and the text
// attributes.

#include "platform/window/gdi_objects.h"

using namespace gdi;

// Validates hdc only when it is non-null, so a null hdc always succeeds. The new DC starts with
// the stock bitmap selected. That bitmap has no pixels, so drawing into the DC does nothing until
// a DIB section is selected, and the first SelectObject returns the stock handle.
HDC CreateCompatibleDC(HDC hdc)
{
    if (hdc != nullptr && !FindDC(hdc)) {
        return nullptr;
    }
    const StockBitmap& stock = Stock();
    auto pDC = std::make_shared<DeviceContext>();
    pDC->pBitmap = stock.pBitmap;
    pDC->nBitmap = stock.handle;
    return reinterpret_cast<HDC>(Handles().Insert(std::move(pDC)));
}

// A surface DC has no selected bitmap, so SelectObject refuses it. clip is in DC coordinates and
// is narrowed against the surface bounds only later, in DrawableOf.
HDC CreateSurfaceDC(std::shared_ptr<Surface> pSurface, POINT origin, const RECT& clip)
{
    if (!pSurface) {
        return nullptr;
    }
    auto pDC = std::make_shared<DeviceContext>();
    pDC->pSurface = std::move(pSurface);
    pDC->origin = origin;
    pDC->surfaceClip = Box::From(clip);
    return reinterpret_cast<HDC>(Handles().Insert(std::move(pDC)));
}

// Clearing nSelectedIn under the table lock lets DeleteObject free the bitmap afterwards. No
// SelectObject call can interleave between the check and the erase.
BOOL DeleteDC(HDC hdc)
{
    HandleTable& table = Handles();
    std::lock_guard lock(table.Mutex());
    const auto pDC = table.FindLocked<DeviceContext>(hdc, ObjectType::DeviceContext);
    if (!pDC) {
        return FALSE;
    }
    if (pDC->pBitmap && !pDC->pBitmap->bStock) {
        pDC->pBitmap->nSelectedIn = 0;
    }
    table.EraseLocked(hdc);
    return TRUE;
}

// Only bitmaps can be selected, and only into memory DCs. A non-stock bitmap can be in one DC at a
// time. Example: bitmap A is in DC1, so selecting it into DC2 returns null, while reselecting it
// into DC1 succeeds.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ h)
{
    HandleTable& table = Handles();
    std::lock_guard lock(table.Mutex());
    const auto pDC = table.FindLocked<DeviceContext>(hdc, ObjectType::DeviceContext);
    const auto pBitmap = table.FindLocked<Bitmap>(h, ObjectType::Bitmap);
    if (!pDC || !pBitmap || pDC->pSurface) {
        return nullptr;
    }
    // nSelectedIn stores the DC handle as a number, so this is the value compared and stored.
    const auto nDC = reinterpret_cast<uintptr_t>(hdc);
    if (!pBitmap->bStock && pBitmap->nSelectedIn != 0 && pBitmap->nSelectedIn != nDC) {
        return nullptr;
    }
    // Taken before nBitmap is overwritten below.
    const HGDIOBJ hPrevious = ToHandle(pDC->nBitmap);
    // Clearing the old mark before setting the new one matters. When the same bitmap is reselected
    // into the same DC, it ends up still marked as selected.
    if (!pDC->pBitmap->bStock) {
        pDC->pBitmap->nSelectedIn = 0;
    }
    if (!pBitmap->bStock) {
        pBitmap->nSelectedIn = nDC;
    }
    pDC->pBitmap = pBitmap;
    pDC->nBitmap = reinterpret_cast<uintptr_t>(h);
    return hPrevious;
}

// A null region removes the clip.
INT SelectClipRgn(HDC hdc, HRGN hrgn)
{
    const auto pDC = FindDC(hdc);
    if (!pDC) {
        return RGN_ERROR;
    }
    if (hrgn == nullptr) {
        pDC->clipRegion.reset();
        return SIMPLEREGION;
    }
    const auto pRegion = Handles().Find<Region>(hrgn, ObjectType::Region);
    if (!pRegion) {
        return RGN_ERROR;
    }
    // The box is copied rather than the region shared, so a later DeleteObject of the region
    // leaves this DC's clip in place.
    pDC->clipRegion = pRegion->box;
    return pRegion->box.Empty() ? NULLREGION : SIMPLEREGION;
}

namespace {

// Stores value in the DC's attribute and returns the previous one, or failure for a bad DC.
template <typename T>
T Exchange(HDC hdc, T DeviceContext::*attribute, T value, T failure)
{
    const auto pDC = FindDC(hdc);
    if (!pDC) {
        return failure;
    }
    const T previous = (*pDC).*attribute;
    (*pDC).*attribute = value;
    return previous;
}

} // namespace

// Flag bits are checked before the DC is looked up. A bad flag fails with GDI_ERROR whatever hdc
// is.
UINT SetTextAlign(HDC hdc, UINT align)
{
    const UINT horizontal = align & TA_CENTER;
    const UINT vertical = align & TA_BASELINE;
    // Only the three horizontal and three vertical placements; updating the current position and
    // right-to-left reading are not supported.
    if ((align & ~(TA_CENTER | TA_BASELINE)) != 0 || horizontal == 4 || vertical == 16) {
        return GDI_ERROR;
    }
    return Exchange(hdc, &DeviceContext::nTextAlign, align, GDI_ERROR);
}

COLORREF SetTextColor(HDC hdc, COLORREF color)
{
    // The top byte is dropped, so the stored and returned colours never carry it. CLR_INVALID is
    // returned only for a bad DC.
    return Exchange(hdc, &DeviceContext::textColor, color & 0x00FFFFFF, CLR_INVALID);
}

COLORREF SetBkColor(HDC hdc, COLORREF color)
{
    return Exchange(hdc, &DeviceContext::bkColor, color & 0x00FFFFFF, CLR_INVALID);
}

// Both a bad mode and a bad DC return 0. The mode is checked first.
INT SetBkMode(HDC hdc, INT mode)
{
    if (mode != TRANSPARENT && mode != OPAQUE) {
        return 0;
    }
    return Exchange(hdc, &DeviceContext::nBkMode, mode, 0);
}
