/*
 * Wraps libjpeg's compressor and decompressor for tests: encoding interleaved samples, reading a
 * file's quantised DCT coefficients and quantisation tables, and decoding to pixels. Each entry
 * point installs an error manager whose exit handler longjmps back to a setjmp taken before any
 * library call. That setjmp destroys the codec object and reports failure as an empty vector or
 * false. Library messages are swallowed, so warnings print nothing.
 */
#include "tests/ipp/libjpeg_oracle.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace ipp_test {

namespace {

// The jump buffer sits beside the library's error manager, so the err pointer kept in the codec
// object can be cast back to this struct.
struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

void OnError(j_common_ptr cinfo)
{
    // Replaces the library's default exit handler, which would end the process, with a jump back
    // into the caller's setjmp.
    std::longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1);
}

void OnMessage(j_common_ptr, int) {}

void OnOutput(j_common_ptr) {}

} // namespace

std::vector<uint8_t> EncodeJpeg(const std::vector<uint8_t>& pixels, const EncodeOptions& options)
{
    jpeg_compress_struct cinfo{};
    ErrorManager err{};
    cinfo.err = jpeg_std_error(&err.base);
    err.base.error_exit = OnError;
    err.base.emit_message = OnMessage;
    err.base.output_message = OnOutput;
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // A nonzero return means OnError jumped here. The half-built compressor and any output buffer
    // the library has already allocated are released.
    if (setjmp(err.jump) != 0) {
        jpeg_destroy_compress(&cinfo);
        std::free(buffer);
        return {};
    }
    jpeg_create_compress(&cinfo);
    // With a null buffer, the library allocates the output with malloc and grows it. That is why
    // it is later freed with std::free.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(options.width);
    cinfo.image_height = static_cast<JDIMENSION>(options.height);
    cinfo.input_components = options.components;
    // The input space has to be set before jpeg_set_defaults, which derives the stored colour
    // space from it: RGB input is stored as YCbCr.
    cinfo.in_color_space = options.components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    // With forceBaseline, quantisation values are limited to 8 bits.
    jpeg_set_quality(&cinfo, options.quality, options.forceBaseline ? TRUE : FALSE);
    // Only the luma factors are changed; the chroma components keep the 1x1 set by the defaults.
    if (options.components == 3) {
        cinfo.comp_info[0].h_samp_factor = options.lumaH;
        cinfo.comp_info[0].v_samp_factor = options.lumaV;
    }
    cinfo.optimize_coding = options.optimize ? TRUE : FALSE;
    // The interval is counted in MCUs; 0 writes no restart markers.
    cinfo.restart_interval = static_cast<unsigned int>(options.restartInterval);
    // Called after the colour space and component count are fixed, because the progressive script
    // is built from them.
    if (options.progressive) {
        jpeg_simple_progression(&cinfo);
    }
    jpeg_start_compress(&cinfo, TRUE);
    // For example, 16 pixels of 3 components make 48 bytes per row.
    const size_t stride = static_cast<size_t>(options.width) * static_cast<size_t>(options.components);
    while (cinfo.next_scanline < cinfo.image_height) {
        // The library's row type is not const, but the compressor only reads the samples.
        JSAMPROW row = const_cast<JSAMPROW>(pixels.data() + cinfo.next_scanline * stride);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // The bytes are copied out before the malloc'd buffer is freed.
    std::vector<uint8_t> out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

bool ReadCoefficients(const std::vector<uint8_t>& jpeg, OracleCoefficients* out)
{
    jpeg_decompress_struct cinfo{};
    ErrorManager err{};
    cinfo.err = jpeg_std_error(&err.base);
    err.base.error_exit = OnError;
    err.base.emit_message = OnMessage;
    if (setjmp(err.jump) != 0) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&cinfo, TRUE);
    // Reads every scan into per-component virtual block arrays without running the inverse DCT.
    jvirt_barray_ptr* arrays = jpeg_read_coefficients(&cinfo);
    out->width = static_cast<int32_t>(cinfo.image_width);
    out->height = static_cast<int32_t>(cinfo.image_height);
    out->components.clear();
    for (int c = 0; c < cinfo.num_components; ++c) {
        const jpeg_component_info& info = cinfo.comp_info[c];
        OracleCoefficients::Component comp;
        comp.h = info.h_samp_factor;
        comp.v = info.v_samp_factor;
        // Counts blocks covering picture samples, not MCU padding. For a 20-pixel-wide image with
        // 2x2 luma, luma has ceil(20/8) = 3 blocks and chroma has ceil(10/8) = 2.
        comp.blocksWide = static_cast<int32_t>(info.width_in_blocks);
        comp.blocksHigh = static_cast<int32_t>(info.height_in_blocks);
        for (int i = 0; i < 64; ++i) {
            // The table is read after jpeg_read_coefficients, which has consumed the scans that
            // use it.
            comp.quant[i] = info.quant_table->quantval[i];
        }
        comp.blocks.resize(static_cast<size_t>(comp.blocksWide) * comp.blocksHigh * 64);
        for (int32_t by = 0; by < comp.blocksHigh; ++by) {
            // Fetches one block row at a time, read-only (FALSE), from the library's virtual
            // array.
            JBLOCKARRAY row = cinfo.mem->access_virt_barray(reinterpret_cast<j_common_ptr>(&cinfo), arrays[c],
                                                            static_cast<JDIMENSION>(by), 1, FALSE);
            for (int32_t bx = 0; bx < comp.blocksWide; ++bx) {
                for (int i = 0; i < 64; ++i) {
                    // Blocks are stored row-major, with 64 values each. With 3 blocks per row,
                    // block (by 1, bx 2) starts at (1*3+2)*64 = 320.
                    comp.blocks[(static_cast<size_t>(by) * comp.blocksWide + bx) * 64 + i] = row[0][bx][i];
                }
            }
        }
        out->components.push_back(std::move(comp));
    }
    // Finishing releases the coefficient arrays, so all copying must happen before it.
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

bool DecodePixels(const std::vector<uint8_t>& jpeg, OracleColor color, std::vector<uint8_t>* pixels,
                  int32_t* width, int32_t* height, int32_t* components)
{
    jpeg_decompress_struct cinfo{};
    ErrorManager err{};
    cinfo.err = jpeg_std_error(&err.base);
    err.base.error_exit = OnError;
    err.base.emit_message = OnMessage;
    if (setjmp(err.jump) != 0) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&cinfo, TRUE);
    // Any value other than Rgb or YCbCr asks for greyscale.
    cinfo.out_color_space = color == OracleColor::Rgb ? JCS_RGB : color == OracleColor::YCbCr ? JCS_YCbCr
                                                                                              : JCS_GRAYSCALE;
    // Output sizes and component count are known only after decompression starts.
    jpeg_start_decompress(&cinfo);
    *width = static_cast<int32_t>(cinfo.output_width);
    *height = static_cast<int32_t>(cinfo.output_height);
    *components = cinfo.output_components;
    const size_t stride = static_cast<size_t>(*width) * static_cast<size_t>(*components);
    // The buffer is sized once and zero-filled, so each scanline is written in place at scanline
    // times stride.
    pixels->assign(stride * static_cast<size_t>(*height), 0);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = pixels->data() + cinfo.output_scanline * stride;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

} // namespace ipp_test
