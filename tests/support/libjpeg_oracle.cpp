/*
 * Puts libjpeg's C interface behind the header's plain types. Encode turns the scan layouts into
 * jpeg_scan_info, and EncodeInto runs a compressor into a malloc'd memory buffer that Encode
 * copies into a vector and frees. Decode and ReadCoefficients both go through Decompress, which
 * reads the header and hands the decompressor to ReadPixels or ReadBlocks. Every library error
 * reaches OnError, which longjmps back to the setjmp in EncodeInto or Decompress; there the object
 * is destroyed and false is returned, and the public functions then reset their outputs.
 */
#include "tests/support/libjpeg_oracle.h"

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace libjpeg_oracle {
namespace {

// Errors leave libjpeg through longjmp, so the functions that call it hold no objects with destructors.
struct ErrorManager {
    // base must be the first member, because info.err points at it and OnError casts that pointer
    // back to ErrorManager.
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

// error_exit must not return; jumping back to the setjmp point replaces the library's default of
// printing the error and exiting the process.
void OnError(j_common_ptr pInfo) { std::longjmp(reinterpret_cast<ErrorManager*>(pInfo->err)->jump, 1); }

// Warnings and trace messages are dropped instead of printed.
void Silence(j_common_ptr, int) {}

void SetUpErrors(ErrorManager& error, jpeg_error_mgr*& pErr)
{
    // jpeg_std_error fills in the default handlers, so the two overrides must come after it or
    // they would be overwritten.
    pErr = jpeg_std_error(&error.base);
    error.base.error_exit = OnError;
    error.base.emit_message = Silence;
}

bool EncodeInto(const uint8_t* pPixels, int32_t nWidth, int32_t nHeight, const EncodeOptions& options,
                const jpeg_scan_info* pScans, int32_t nScans, unsigned char** ppOut, unsigned long* pSize)
{
    jpeg_compress_struct info{};
    ErrorManager error{};
    SetUpErrors(error, info.err);
    // setjmp returns nonzero when OnError jumps back, which needs info.err to be set already; that
    // is why SetUpErrors runs first.
    if (setjmp(error.jump)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, ppOut, pSize);
    info.image_width = static_cast<JDIMENSION>(nWidth);
    info.image_height = static_cast<JDIMENSION>(nHeight);
    switch (options.space) {
    case Space::Gray:
        info.input_components = 1;
        info.in_color_space = JCS_GRAYSCALE;
        break;
    case Space::Cmyk:
    case Space::Ycck:
        info.input_components = 4;
        info.in_color_space = JCS_CMYK;
        break;
    default:
        info.input_components = 3;
        info.in_color_space = JCS_RGB;
        break;
    }
    // jpeg_set_defaults reads in_color_space, so the input format is set before it; the
    // colour-space, quality and sampling settings come after, as the defaults would reset them.
    jpeg_set_defaults(&info);
    // Without this, RGB input would be stored as YCbCr; here the components stay R, G, B. For
    // Ycck, the CMYK input is converted to YCCK.
    if (options.space == Space::Rgb)
        jpeg_set_colorspace(&info, JCS_RGB);
    if (options.space == Space::Ycck)
        jpeg_set_colorspace(&info, JCS_YCCK);
    jpeg_set_quality(&info, options.nQuality, options.bForceBaseline ? TRUE : FALSE);
    // Sampling factors come from options for up to four components; the grey override after it
    // matters because the default h and v of 2 would otherwise make the single grey component 2x2.
    for (int i = 0; i < info.num_components && i < 4; ++i) {
        info.comp_info[i].h_samp_factor = options.h[i];
        info.comp_info[i].v_samp_factor = options.v[i];
    }
    if (options.space == Space::Gray) {
        info.comp_info[0].h_samp_factor = 1;
        info.comp_info[0].v_samp_factor = 1;
    }
    if (options.bProgressive)
        jpeg_simple_progression(&info);
    // Set after jpeg_simple_progression, so a custom script replaces the default progressive one.
    if (pScans != nullptr) {
        info.scan_info = pScans;
        info.num_scans = nScans;
    }
    info.optimize_coding = options.bOptimize ? TRUE : FALSE;
    info.restart_interval = static_cast<unsigned int>(options.nRestartInterval);
    info.arith_code = options.bArithmetic ? TRUE : FALSE;
    jpeg_start_compress(&info, TRUE);
    // Input rows are packed with no padding: a 100-pixel RGB row is 300 bytes.
    const size_t nRowBytes = static_cast<size_t>(nWidth) * static_cast<size_t>(info.input_components);
    while (info.next_scanline < info.image_height) {
        // JSAMPROW is non-const, but the compressor only reads the rows.
        JSAMPROW pRow = const_cast<JSAMPROW>(pPixels + static_cast<size_t>(info.next_scanline) * nRowBytes);
        jpeg_write_scanlines(&info, &pRow, 1);
    }
    // Finishing writes the end of the stream and sets *ppOut and *pSize to the final buffer and
    // length.
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

J_COLOR_SPACE OutputSpace(Layout layout, int nComponents)
{
    switch (layout) {
    case Layout::Rgb:
        return JCS_RGB;
    case Layout::Bgr:
        return JCS_EXT_BGR;
    case Layout::YCbCr:
        return JCS_YCbCr;
    case Layout::Gray:
        return JCS_GRAYSCALE;
    default:
        // For Natural, a one-component picture stays grey and every other picture is asked for as
        // RGB.
        return nComponents == 1 ? JCS_GRAYSCALE : JCS_RGB;
    }
}

// Reads the header, then runs work, which sets the output parameters and reads the picture. False when
// the library reports an error; as errors leave work through longjmp too, it holds no objects with destructors.
template <typename Work>
bool Decompress(const std::vector<uint8_t>& jpeg, Work&& work)
{
    jpeg_decompress_struct info{};
    ErrorManager error{};
    SetUpErrors(error, info.err);
    if (setjmp(error.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    // TRUE requires an image, so a tables-only stream is reported through OnError and ends in
    // false.
    jpeg_read_header(&info, TRUE);
    work(info);
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

void ReadPixels(jpeg_decompress_struct& info, bool bFancy, Layout layout, Image& image)
{
    // Output parameters must be set between jpeg_read_header and jpeg_start_decompress;
    // output_width and the other output fields are valid only after the start call.
    info.out_color_space = OutputSpace(layout, info.num_components);
    info.do_fancy_upsampling = bFancy ? TRUE : FALSE;
    jpeg_start_decompress(&info);
    image.nWidth = static_cast<int32_t>(info.output_width);
    image.nHeight = static_cast<int32_t>(info.output_height);
    image.nChannels = info.output_components;
    const size_t nRowBytes = static_cast<size_t>(info.output_width) * static_cast<size_t>(info.output_components);
    // Shrinking with resize keeps the capacity, which is how the storage is reused.
    image.pixels.resize(nRowBytes * info.output_height);
    while (info.output_scanline < info.output_height) {
        // A few rows a call, as the library's own tools read.
        JSAMPROW rows[4];
        // Ten rows are asked for as 4, 4, 2. jpeg_read_scanlines may deliver fewer rows than
        // asked, so the pointers are rebuilt each pass from output_scanline.
        const JDIMENSION nRows = std::min<JDIMENSION>(4, info.output_height - info.output_scanline);
        for (JDIMENSION i = 0; i < nRows; ++i)
            rows[i] = image.pixels.data() + static_cast<size_t>(info.output_scanline + i) * nRowBytes;
        jpeg_read_scanlines(&info, rows, nRows);
    }
}

void ReadBlocks(jpeg_decompress_struct& info, Coefficients& out)
{
    // Entropy-decodes the whole picture into virtual block arrays without the inverse DCT;
    // comp_info's block counts are valid after this call.
    jvirt_barray_ptr* pArrays = jpeg_read_coefficients(&info);
    out.nWidth = static_cast<int32_t>(info.image_width);
    out.nHeight = static_cast<int32_t>(info.image_height);
    out.components.resize(static_cast<size_t>(info.num_components));
    for (int c = 0; c < info.num_components; ++c) {
        const jpeg_component_info& source = info.comp_info[c];
        Coefficients::Component& component = out.components[static_cast<size_t>(c)];
        component.h = source.h_samp_factor;
        component.v = source.v_samp_factor;
        component.nBlocksWide = static_cast<int32_t>(source.width_in_blocks);
        component.nBlocksHigh = static_cast<int32_t>(source.height_in_blocks);
        for (int i = 0; i < DCTSIZE2; ++i)
            component.quant[static_cast<size_t>(i)] = source.quant_table->quantval[i];
        // width_in_blocks leaves out the padding blocks that fill the last MCU, so the stored rows
        // are narrower than the library's arrays.
        const size_t nBlocksWide = source.width_in_blocks;
        component.blocks.resize(nBlocksWide * source.height_in_blocks * DCTSIZE2);
        for (JDIMENSION by = 0; by < source.height_in_blocks; ++by) {
            // One block row at a time, read-only; its JBLOCKs of 64 coefficients lie next to each
            // other, so one copy_n covers the row.
            JBLOCKARRAY pRow = info.mem->access_virt_barray(reinterpret_cast<j_common_ptr>(&info), pArrays[c], by, 1,
                                                            FALSE);
            std::copy_n(&pRow[0][0][0], nBlocksWide * DCTSIZE2,
                        component.blocks.begin() + static_cast<std::ptrdiff_t>(by * nBlocksWide * DCTSIZE2));
        }
    }
}

} // namespace

std::vector<uint8_t> Encode(const uint8_t* pPixels, int32_t nWidth, int32_t nHeight, const EncodeOptions& options)
{
    std::vector<jpeg_scan_info> scans;
    for (const ScanLayout& layout : options.scans) {
        jpeg_scan_info scan{};
        scan.comps_in_scan = static_cast<int>(layout.components.size());
        // component_index has MAX_COMPS_IN_SCAN slots, so the copy stops there.
        for (size_t i = 0; i < layout.components.size() && i < MAX_COMPS_IN_SCAN; ++i)
            scan.component_index[i] = layout.components[i];
        scan.Ss = layout.nSs;
        scan.Se = layout.nSe;
        scan.Ah = layout.nAh;
        scan.Al = layout.nAl;
        scans.push_back(scan);
    }
    unsigned char* pOut = nullptr;
    unsigned long nSize = 0;
    std::vector<uint8_t> result;
    // scans must outlive EncodeInto, because info.scan_info points into it.
    if (EncodeInto(pPixels, nWidth, nHeight, options, scans.empty() ? nullptr : scans.data(),
                   static_cast<int32_t>(scans.size()), &pOut, &nSize))
        result.assign(pOut, pOut + nSize);
    // Freed on both paths, as the memory destination may have allocated a buffer before a failure;
    // free(nullptr) does nothing.
    std::free(pOut);
    return result;
}

bool Decode(const std::vector<uint8_t>& jpeg, bool bFancy, Image& image, Layout layout)
{
    if (Decompress(jpeg, [&](jpeg_decompress_struct& info) { ReadPixels(info, bFancy, layout, image); }))
        return true;
    // The picture is reset so that a failed decode never leaves a half-filled picture behind.
    image = Image{};
    return false;
}

bool ReadCoefficients(const std::vector<uint8_t>& jpeg, Coefficients& coefficients)
{
    if (Decompress(jpeg, [&](jpeg_decompress_struct& info) { ReadBlocks(info, coefficients); }))
        return true;
    coefficients = Coefficients{};
    return false;
}

} // namespace libjpeg_oracle
