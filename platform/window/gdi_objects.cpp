// The handle table and the objects that are not device contexts: DIB sections, brushes, regions.

#include "platform/window/gdi_objects.h"

#include <cstring>

namespace gdi {

// Handles start at 0x10000 and step by 4. Example: the first is 0x10000 and the second 0x10004, so
// none is 0 and none is reused.
uintptr_t HandleTable::Insert(std::shared_ptr<GdiObject> object)
{
    std::lock_guard lock(m_mutex);
    const uintptr_t handle = m_nNextId;
    m_nNextId += 4;
    m_objects.emplace(handle, std::move(object));
    return handle;
}

HandleTable& Handles()
{
    // Never destroyed, so that handles stay valid for other static objects' destructors.
    static HandleTable* const pTable = new HandleTable;
    return *pTable;
}

// Built on the first call and shared by every memory DC. bStock keeps DeleteObject from removing
// it and keeps SelectObject from tracking which DC holds it. Its pBits stays null, so PixelsOf
// yields an empty target for it.
const StockBitmap& Stock()
{
    static const StockBitmap stock = [] {
        auto pBitmap = std::make_shared<Bitmap>();
        pBitmap->nWidth = 1;
        pBitmap->nHeight = 1;
        pBitmap->nBitsPerPixel = 1;
        pBitmap->nRowBytes = 2;
        pBitmap->bStock = true;
        const uintptr_t handle = Handles().Insert(pBitmap);
        return StockBitmap{handle, std::move(pBitmap)};
    }();
    return stock;
}

// Maps DC coordinates to bytes for DrawTarget::At. For a surface, the clip is the surface bounds
// shifted by the origin. Example: a 100 x 50 surface with origin (10, 5) gives clip {-10, -5, 90,
// 45}, and DC pixel (-10, -5) lands on surface pixel (0, 0).
DrawTarget PixelsOf(const DeviceContext& dc)
{
    DrawTarget target;
    if (dc.pSurface) {
        Surface& surface = *dc.pSurface;
        // A zero-sized surface leaves pTop null and clip empty, so every drawing call returns
        // early.
        if (surface.Width() > 0 && surface.Height() > 0) {
            target.pTop = surface.Row(0);
            target.nStride = surface.Stride();
            target.nBytesPerPixel = 4;
            target.origin = dc.origin;
            target.clip = Box{0, 0, surface.Width(), surface.Height()}.Offset(-int64_t{dc.origin.x},
                                                                              -int64_t{dc.origin.y});
        }
    } else if (dc.pBitmap && dc.pBitmap->pBits) {
        const Bitmap& bitmap = *dc.pBitmap;
        uint8_t* pBits = bitmap.pBits.get();
        // Bottom-up DIBs store the top row last. pTop points at that last row and the stride is
        // negative, so y = 0 is always the top. Example: 3 rows of 12 bytes give pTop = pBits + 24
        // and stride -12.
        target.pTop = bitmap.bTopDown ? pBits : pBits + (bitmap.nHeight - 1) * bitmap.nRowBytes;
        target.nStride = bitmap.bTopDown ? bitmap.nRowBytes : -bitmap.nRowBytes;
        target.nBytesPerPixel = bitmap.nBitsPerPixel / 8;
        target.clip = Box{0, 0, bitmap.nWidth, bitmap.nHeight};
    }
    return target;
}

// The surface clip is applied first and then the clip region, so drawing touches only their common
// part.
DrawTarget DrawableOf(const DeviceContext& dc)
{
    DrawTarget target = PixelsOf(dc);
    if (dc.pSurface) {
        target.clip = target.clip.Intersect(dc.surfaceClip);
    }
    if (dc.clipRegion) {
        target.clip = target.clip.Intersect(*dc.clipRegion);
    }
    return target;
}

void FillBox(const DrawTarget& target, const Box& box, COLORREF c)
{
    const Box area = box.Intersect(target.clip);
    if (area.Empty() || target.pTop == nullptr) {
        return;
    }
    const int32_t bpp = target.nBytesPerPixel;
    // Bytes are laid out blue, green, red, then 0, in memory order. A 3-byte target takes only the
    // first three.
    uint8_t pixel[4] = {GetBValue(c), GetGValue(c), GetRValue(c), 0};
    // The first row pixel by pixel, the others copied from it.
    uint8_t* first = target.At(area.left, area.top);
    const auto rowBytes = static_cast<size_t>((area.right - area.left) * bpp);
    for (size_t i = 0; i < rowBytes; i += static_cast<size_t>(bpp)) {
        std::memcpy(first + i, pixel, static_cast<size_t>(bpp));
    }
    for (int64_t y = area.top + 1; y < area.bottom; ++y) {
        std::memcpy(target.At(area.left, y), first, rowBytes);
    }
}

} // namespace gdi

using namespace gdi;

// *ppvBits is cleared first, so it stays null on every failure. Sizes are bounded by SupportedDib
// before allocation. Example: width 3 at 24 bits gives ((72 + 31) / 32) * 4 = 12 bytes a row.
HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* pbmi, UINT usage, void** ppvBits, HANDLE hSection, DWORD offset)
{
    if (ppvBits != nullptr) {
        *ppvBits = nullptr;
    }
    if (pbmi == nullptr || usage != DIB_RGB_COLORS || hSection != nullptr) {
        return nullptr;
    }
    const BITMAPINFOHEADER& header = pbmi->bmiHeader;
    if (!SupportedDib(header)) {
        return nullptr;
    }
    const int64_t width = header.biWidth;
    const int64_t height = DibRows(header);
    auto pBitmap = std::make_shared<Bitmap>();
    pBitmap->nWidth = static_cast<int32_t>(width);
    pBitmap->nHeight = static_cast<int32_t>(height);
    pBitmap->nBitsPerPixel = header.biBitCount;
    pBitmap->bTopDown = header.biHeight < 0;
    pBitmap->nRowBytes = DibRowBytes(width, header.biBitCount);
    // calloc zero-fills the pixels. FreeDeleter releases them with free.
    pBitmap->pBits.reset(static_cast<uint8_t*>(std::calloc(static_cast<size_t>(pBitmap->nRowBytes * height), 1)));
    if (!pBitmap->pBits) {
        return nullptr;
    }
    // Read before pBitmap is moved into the table.
    void* pBits = pBitmap->pBits.get();
    const HBITMAP hBitmap = ToHandle(Handles().Insert(std::move(pBitmap)));
    if (ppvBits != nullptr) {
        *ppvBits = pBits;
    }
    return hBitmap;
}

HBRUSH CreateSolidBrush(COLORREF color)
{
    // The top byte is dropped, as in SetTextColor.
    return ToHandle(Handles().Insert(std::make_shared<Brush>(color & 0x00FFFFFF)));
}

HRGN CreateRectRgn(INT x1, INT y1, INT x2, INT y2)
{
    // Corners are sorted, so CreateRectRgn(10, 20, 0, 5) gives the box {0, 5, 10, 20}.
    const Box box{std::min(x1, x2), std::min(y1, y2), std::max(x1, x2), std::max(y1, y2)};
    return ToHandle(Handles().Insert(std::make_shared<Region>(box)));
}

// DCs are refused here and need DeleteDC. Deleting the stock bitmap reports success but keeps it.
// A bitmap still selected into a DC is refused until that DC deletes it or selects another bitmap.
BOOL DeleteObject(HGDIOBJ ho)
{
    HandleTable& table = Handles();
    std::lock_guard lock(table.Mutex());
    const auto object = table.FindAnyLocked(ho);
    if (!object || object->type == ObjectType::DeviceContext) {
        return FALSE;
    }
    if (object->type == ObjectType::Bitmap) {
        const auto& bitmap = static_cast<const Bitmap&>(*object);
        if (bitmap.bStock) {
            return TRUE;
        }
        if (bitmap.nSelectedIn != 0) {
            return FALSE;
        }
    }
    table.EraseLocked(ho);
    return TRUE;
}

// Only bitmaps are answered. A null pv asks for the size, and a buffer smaller than BITMAP returns
// 0 without writing.
INT GetObject(HGDIOBJ h, INT c, LPVOID pv)
{
    const auto pBitmap = Handles().Find<Bitmap>(h, ObjectType::Bitmap);
    if (!pBitmap) {
        return 0;
    }
    if (pv == nullptr) {
        return static_cast<INT>(sizeof(BITMAP));
    }
    if (c < static_cast<INT>(sizeof(BITMAP))) {
        return 0;
    }
    BITMAP info{};
    info.bmWidth = pBitmap->nWidth;
    // Always the positive row count, whatever the DIB's orientation.
    info.bmHeight = pBitmap->nHeight;
    info.bmWidthBytes = static_cast<LONG>(pBitmap->nRowBytes);
    info.bmPlanes = 1;
    info.bmBitsPixel = static_cast<WORD>(pBitmap->nBitsPerPixel);
    info.bmBits = pBitmap->pBits.get();
    std::memcpy(pv, &info, sizeof info);
    return static_cast<INT>(sizeof(BITMAP));
}
