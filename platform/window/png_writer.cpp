#include "platform/window/png_writer.h"

#include <png.h>

#include <cstdio>

#include "platform/window/surface.h"

namespace {

// libpng reports errors by a jump back to the setjmp in WriteRows; warnings are not shown.
[[noreturn]] void OnPngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void OnPngWarning(png_structp, png_const_charp) {}

// Only objects without destructors live here, because an error jumps out of the libpng calls.
bool WriteRows(const Surface& surface, FILE* file)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnPngError, OnPngWarning);
    if (png == nullptr) {
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (info == nullptr) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, static_cast<png_uint_32>(surface.Width()), static_cast<png_uint_32>(surface.Height()), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    // Surface pixels are B, G, R, X: swap to R, G, B and drop the fourth byte.
    png_set_bgr(png);
    png_set_filler(png, 0, PNG_FILLER_AFTER);
    for (int32_t y = 0; y < surface.Height(); ++y) {
        png_write_row(png, surface.Row(y));
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

} // namespace

bool WritePng(const Surface& surface, const std::string& path)
{
    if (surface.Width() == 0 || surface.Height() == 0) {
        return false;
    }
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    const bool bWritten = WriteRows(surface, file);
    if (std::fclose(file) != 0 || !bWritten) {
        std::remove(path.c_str());
        return false;
    }
    return true;
}
