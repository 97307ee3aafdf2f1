/*
 * Decodes an in-memory JPEG with libjpeg-turbo into packed B,G,R rows of width x 3 bytes. Library
 * errors jump back to the caller's setjmp point, so a bad picture returns false instead of ending
 * the process.
 */
#include "bench/jpeg/libjpeg_reference.h"

#include <csetjmp>
#include <cstdio>

#include <jpeglib.h>

namespace jpeg_bench {

namespace {

struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

// error_exit must not return. The cast holds because base is ErrorManager's first member.
void OnError(j_common_ptr cinfo) { std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1); }
void OnMessage(j_common_ptr, int) {}

} // namespace

bool LibjpegDecodeBgr(const std::vector<uint8_t>& jpeg, std::vector<uint8_t>* pixels, int32_t* width,
                      int32_t* height)
{
    jpeg_decompress_struct cinfo{};
    ErrorManager err{};
    cinfo.err = jpeg_std_error(&err.base);
    err.base.error_exit = OnError;
    err.base.emit_message = OnMessage;
    // Placed before the first libjpeg call that can fail. After a jump, destroy frees what create
    // allocated.
    if (setjmp(err.jump) != 0) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&cinfo);
    *width = static_cast<int32_t>(cinfo.output_width);
    *height = static_cast<int32_t>(cinfo.output_height);
    const size_t stride = static_cast<size_t>(cinfo.output_width) * 3;
    // Only grows, so repeated calls reuse one buffer.
    if (pixels->size() < stride * cinfo.output_height) {
        pixels->resize(stride * cinfo.output_height);
    }
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW rows[4];
        // Row pointers past the end are clamped to the last row. For height 6 at scanline 4, they
        // are rows 4, 5, 5, 5.
        for (int i = 0; i < 4; ++i) {
            rows[i] = pixels->data() + std::min<size_t>(cinfo.output_scanline + i, cinfo.output_height - 1) * stride;
        }
        jpeg_read_scanlines(&cinfo, rows, 4);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

} // namespace jpeg_bench
