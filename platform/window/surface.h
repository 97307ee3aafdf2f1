#pragma once
// A window's pixels: 32 bits a pixel in the byte order B, G, R, X (X is 0), rows top row first,
// stride bytes apart. DCs from CreateSurfaceDC draw into it; the window layer gives one to each
// window and composites or dumps it. Drawing and reading a surface happen on one thread at a time.

#include <cstdint>
#include <memory>

#include "platform/window/window_types.h"

class Surface {
public:
    // A black surface; null for a negative size, a side beyond kMaxBitmapSide (gdi.h) or no memory.
    // A side of 0 gives a surface without pixels.
    static std::shared_ptr<Surface> Create(int32_t width, int32_t height);

    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    int32_t Width() const { return m_nWidth; }
    int32_t Height() const { return m_nHeight; }
    int64_t Stride() const { return int64_t{m_nWidth} * 4; }
    // Row y (0 <= y < Height()).
    uint8_t* Row(int32_t y) { return m_pPixels.get() + y * Stride(); }
    const uint8_t* Row(int32_t y) const { return m_pPixels.get() + y * Stride(); }
    // The colour of pixel (x, y); CLR_INVALID outside the surface.
    COLORREF GetPixel(int32_t x, int32_t y) const;

private:
    struct FreeDeleter {
        void operator()(uint8_t* p) const;
    };

    Surface(int32_t width, int32_t height, std::unique_ptr<uint8_t[], FreeDeleter> pPixels);

    int32_t m_nWidth;
    int32_t m_nHeight;
    std::unique_ptr<uint8_t[], FreeDeleter> m_pPixels;
};
