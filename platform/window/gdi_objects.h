#pragma once
// The drawing objects behind GDI handles and the process-wide table that maps handles to them.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

#include "platform/window/gdi.h"
#include "platform/window/surface.h"

namespace gdi {

// A rectangle in 64-bit coordinates, so that sums of 32-bit coordinates and sizes cannot overflow.
struct Box {
    int64_t left = 0;
    int64_t top = 0;
    int64_t right = 0;
    int64_t bottom = 0;

    bool Empty() const { return right <= left || bottom <= top; }
    Box Intersect(const Box& o) const
    {
        return {std::max(left, o.left), std::max(top, o.top), std::min(right, o.right), std::min(bottom, o.bottom)};
    }
    Box Offset(int64_t dx, int64_t dy) const { return {left + dx, top + dy, right + dx, bottom + dy}; }
    static Box From(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }
};

enum class ObjectType { DeviceContext, Bitmap, Brush, Region };

struct GdiObject {
    explicit GdiObject(ObjectType t) : type(t) {}
    virtual ~GdiObject() = default;
    const ObjectType type;
};

struct FreeDeleter {
    void operator()(uint8_t* p) const { std::free(p); }
};

struct Bitmap : GdiObject {
    Bitmap() : GdiObject(ObjectType::Bitmap) {}

    int32_t nWidth = 0;
    int32_t nHeight = 0; // rows, always positive
    int32_t nBitsPerPixel = 0;
    bool bTopDown = false;
    int64_t nRowBytes = 0;
    std::unique_ptr<uint8_t, FreeDeleter> pBits; // null for the stock bitmap, which has no pixels
    bool bStock = false;
    uintptr_t nSelectedIn = 0; // the DC it is selected into (0: none); guarded by the table's lock
};

struct Brush : GdiObject {
    explicit Brush(COLORREF c) : GdiObject(ObjectType::Brush), color(c) {}
    const COLORREF color;
};

struct Region : GdiObject {
    explicit Region(const Box& b) : GdiObject(ObjectType::Region), box(b) {}
    const Box box;
};

struct DeviceContext : GdiObject {
    DeviceContext() : GdiObject(ObjectType::DeviceContext) {}

    // A memory DC draws into its selected bitmap; a surface DC into its surface.
    std::shared_ptr<Bitmap> pBitmap;
    uintptr_t nBitmap = 0;
    std::shared_ptr<Surface> pSurface;
    POINT origin{0, 0};
    Box surfaceClip;
    std::optional<Box> clipRegion;

    UINT nTextAlign = TA_LEFT | TA_TOP;
    COLORREF textColor = RGB(0, 0, 0);
    COLORREF bkColor = RGB(255, 255, 255);
    INT nBkMode = OPAQUE;
};

// Where a DC's pixels are: pixel (x, y) in the DC's coordinates is at pTop + (y + origin.y) * nStride
// + (x + origin.x) * nBytesPerPixel; clip holds the DC coordinates that may be drawn.
struct DrawTarget {
    uint8_t* pTop = nullptr;
    int64_t nStride = 0;
    int32_t nBytesPerPixel = 0;
    POINT origin{0, 0};
    Box clip;

    uint8_t* At(int64_t x, int64_t y) const
    {
        return pTop + (y + origin.y) * nStride + (x + origin.x) * nBytesPerPixel;
    }
};

// Every pixel of the DC's bitmap or surface, without its clip region; clip empty when it has none.
DrawTarget PixelsOf(const DeviceContext& dc);
// The pixels and the part of them that drawing may touch: the clip region and the surface clip.
DrawTarget DrawableOf(const DeviceContext& dc);

class HandleTable {
public:
    // The handle of a new object; handles are never 0 and never reused.
    uintptr_t Insert(std::shared_ptr<GdiObject> object);

    template <typename T>
    std::shared_ptr<T> Find(const void* handle, ObjectType type)
    {
        std::lock_guard lock(m_mutex);
        return FindLocked<T>(handle, type);
    }

    template <typename T>
    std::shared_ptr<T> FindLocked(const void* handle, ObjectType type)
    {
        const auto it = m_objects.find(reinterpret_cast<uintptr_t>(handle));
        if (it == m_objects.end() || it->second->type != type) {
            return nullptr;
        }
        return std::static_pointer_cast<T>(it->second);
    }

    std::shared_ptr<GdiObject> FindAnyLocked(const void* handle)
    {
        const auto it = m_objects.find(reinterpret_cast<uintptr_t>(handle));
        return it == m_objects.end() ? nullptr : it->second;
    }

    void EraseLocked(const void* handle) { m_objects.erase(reinterpret_cast<uintptr_t>(handle)); }
    std::mutex& Mutex() { return m_mutex; }

private:
    std::mutex m_mutex;
    std::unordered_map<uintptr_t, std::shared_ptr<GdiObject>> m_objects;
    // Well above the small integers that callers pass for system-colour brushes and the like.
    uintptr_t m_nNextId = 0x10000;
};

HandleTable& Handles();

inline std::shared_ptr<DeviceContext> FindDC(HDC hdc)
{
    return Handles().Find<DeviceContext>(hdc, ObjectType::DeviceContext);
}

inline HGDIOBJ ToHandle(uintptr_t n) { return reinterpret_cast<HGDIOBJ>(n); }

// Row step in bytes of a DIB row of width pixels, rounded up to 4 bytes.
inline int64_t DibRowBytes(int64_t width, int32_t bitsPerPixel) { return ((width * bitsPerPixel + 31) / 32) * 4; }

// Rows of a DIB: the height without its sign (negative heights are top-down).
inline int64_t DibRows(const BITMAPINFOHEADER& header)
{
    return header.biHeight < 0 ? -int64_t{header.biHeight} : int64_t{header.biHeight};
}

// The DIBs the layer makes and reads: 24 or 32 bits, BI_RGB, both sides 1..kMaxBitmapSide.
inline bool SupportedDib(const BITMAPINFOHEADER& header)
{
    const int64_t rows = DibRows(header);
    return header.biSize >= sizeof(BITMAPINFOHEADER) && header.biPlanes == 1 &&
           (header.biBitCount == 24 || header.biBitCount == 32) && header.biCompression == BI_RGB &&
           header.biWidth >= 1 && header.biWidth <= kMaxBitmapSide && rows >= 1 && rows <= kMaxBitmapSide;
}

// The stock 1 x 1 monochrome bitmap that memory DCs start with.
struct StockBitmap {
    uintptr_t handle;
    std::shared_ptr<Bitmap> pBitmap;
};
const StockBitmap& Stock();

// Fills the part of box inside the target's clip with colour c.
void FillBox(const DrawTarget& target, const Box& box, COLORREF c);

} // namespace gdi
