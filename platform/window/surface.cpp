/*
 * Makes and reads surfaces. Create checks the size and zero-fills the pixel buffer with calloc, so
 * a new surface is black with X bytes of 0. The FreeDeleter then hands that buffer back to free.
 * GetPixel reads one pixel back as a COLORREF.
 */
#include "platform/window/surface.h"

#include <cstdlib>

#include "platform/window/gdi.h"

void Surface::FreeDeleter::operator()(uint8_t* p) const { std::free(p); }

Surface::Surface(int32_t width, int32_t height, std::unique_ptr<uint8_t[], FreeDeleter> pPixels)
    : m_nWidth(width), m_nHeight(height), m_pPixels(std::move(pPixels))
{
}

std::shared_ptr<Surface> Surface::Create(int32_t width, int32_t height)
{
    if (width < 0 || height < 0 || width > kMaxBitmapSide || height > kMaxBitmapSide) {
        return nullptr;
    }
    // The size is computed in 64 bits. A side of 0 gives 0 bytes, so nothing is allocated and the
    // pixel pointer stays null.
    const auto bytes = static_cast<size_t>(int64_t{width} * height * 4);
    std::unique_ptr<uint8_t[], FreeDeleter> pPixels;
    if (bytes != 0) {
        pPixels.reset(static_cast<uint8_t*>(std::calloc(bytes, 1)));
        if (!pPixels) {
            return nullptr;
        }
    }
    return std::shared_ptr<Surface>(new Surface(width, height, std::move(pPixels)));
}

COLORREF Surface::GetPixel(int32_t x, int32_t y) const
{
    if (x < 0 || y < 0 || x >= m_nWidth || y >= m_nHeight) {
        return CLR_INVALID;
    }
    const uint8_t* p = Row(y) + int64_t{x} * 4;
    // The bytes are stored B, G, R, so p[2] is red. For example, the bytes 0x10, 0x20, 0x30, 0
    // read back as RGB(0x30, 0x20, 0x10).
    return RGB(p[2], p[1], p[0]);
}
