/*
 * Encodes and decodes JPEG through libjpeg for tests, with the options a caller can choose: colour
 * space, sampling factors, quality, progressive or custom scan scripts, Huffman optimisation,
 * restart interval and arithmetic coding. Encode turns the plain scan layouts into the library's
 * scan records and hands them to EncodeInto. EncodeInto writes into a malloc'd buffer that Encode
 * copies and frees. Decode clears the image and fills it through DecodeInto. In both directions, a
 * library error longjmps back to a setjmp that destroys the codec and returns false.
 */
#include "tests/jpeg/jpeg_oracle.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

namespace jpeg_test
{
namespace
{

// The jump buffer follows the library's error manager, so the codec's err pointer can be cast back
// to reach it.
struct ErrorManager
{
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

// Stands in for the library's exit handler, which would end the process.
void OnError(j_common_ptr pInfo)
{
    std::longjmp(reinterpret_cast<ErrorManager*>(pInfo->err)->jump, 1);
}

void Silence(j_common_ptr, int)
{
}

// Kept free of objects with destructors, because errors leave it through longjmp.
bool EncodeInto(const uint8_t* pPixels, int32_t nWidth, int32_t nHeight, const EncodeOptions& options,
                const jpeg_scan_info* pScans, int32_t nScans, unsigned char** ppOut, unsigned long* pSize)
{
    // Left uninitialised: jpeg_create_compress fills it, and err must be set before that call.
    jpeg_compress_struct info;
    ErrorManager error;
    info.err = jpeg_std_error(&error.base);
    error.base.error_exit = OnError;
    error.base.emit_message = Silence;
    // Reached again through OnError. Whatever the library has already placed in *ppOut is left for
    // Encode to free.
    if (setjmp(error.jump))
    {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, ppOut, pSize);
    info.image_width = static_cast<JDIMENSION>(nWidth);
    info.image_height = static_cast<JDIMENSION>(nHeight);
    // Grey takes 1 input byte per pixel, and CMYK and YCCK take 4. YCbCr and Rgb both take 3 bytes
    // of R, G and B.
    switch (options.space)
    {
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
    jpeg_set_defaults(&info);
    // The stored space is changed after the defaults, which would otherwise store RGB as YCbCr and
    // CMYK unchanged.
    if (options.space == Space::Rgb)
        jpeg_set_colorspace(&info, JCS_RGB);
    if (options.space == Space::Ycck)
        jpeg_set_colorspace(&info, JCS_YCCK);
    jpeg_set_quality(&info, options.nQuality, options.bForceBaseline ? TRUE : FALSE);
    // Defaults {2,1,1,2} make the first and fourth components 2x2 and the middle two 1x1. For four
    // components, that samples K like Y.
    for (int i = 0; i < info.num_components && i < 4; ++i)
    {
        info.comp_info[i].h_samp_factor = options.h[i];
        info.comp_info[i].v_samp_factor = options.v[i];
    }
    // Grey overrides the 2x2 default of the first entry.
    if (options.space == Space::Gray)
    {
        info.comp_info[0].h_samp_factor = 1;
        info.comp_info[0].v_samp_factor = 1;
    }
    if (options.bProgressive)
        jpeg_simple_progression(&info);
    // Set after jpeg_simple_progression, so a custom script replaces the progressive one. The
    // array belongs to Encode and lives through the whole compression.
    if (pScans != nullptr)
    {
        info.scan_info = pScans;
        info.num_scans = nScans;
    }
    info.optimize_coding = options.bOptimize ? TRUE : FALSE;
    info.restart_interval = static_cast<unsigned int>(options.nRestartInterval);
    info.arith_code = options.bArithmetic ? TRUE : FALSE;
    jpeg_start_compress(&info, TRUE);
    const int32_t nRowBytes = nWidth * info.input_components;
    while (info.next_scanline < info.image_height)
    {
        // The scanline is widened to size_t before the multiply.
        JSAMPROW pRow = const_cast<JSAMPROW>(pPixels + static_cast<size_t>(info.next_scanline) * nRowBytes);
        jpeg_write_scanlines(&info, &pRow, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

// Every image without exactly one component is requested as RGB, so Image holds 1 or 3 channels.
// bFancy switches between smooth and replicated chroma upsampling.
bool DecodeInto(const unsigned char* pData, unsigned long nSize, bool bFancy, Image* pImage)
{
    jpeg_decompress_struct info;
    ErrorManager error;
    info.err = jpeg_std_error(&error.base);
    error.base.error_exit = OnError;
    error.base.emit_message = Silence;
    if (setjmp(error.jump))
    {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, pData, nSize);
    jpeg_read_header(&info, TRUE);
    if (info.num_components != 1)
        info.out_color_space = JCS_RGB;
    info.do_fancy_upsampling = bFancy ? TRUE : FALSE;
    jpeg_start_decompress(&info);
    pImage->nWidth = static_cast<int32_t>(info.output_width);
    pImage->nHeight = static_cast<int32_t>(info.output_height);
    pImage->nChannels = info.output_components;
    // Output sizes are known only after jpeg_start_decompress.
    pImage->pixels.resize(static_cast<size_t>(info.output_width) * info.output_height * info.output_components);
    const size_t nRowBytes = static_cast<size_t>(info.output_width) * info.output_components;
    while (info.output_scanline < info.output_height)
    {
        JSAMPROW pRow = pImage->pixels.data() + info.output_scanline * nRowBytes;
        jpeg_read_scanlines(&info, &pRow, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

} // namespace

std::vector<uint8_t> Encode(const uint8_t* pPixels, int32_t nWidth, int32_t nHeight, const EncodeOptions& options)
{
    std::vector<jpeg_scan_info> scans;
    for (const ScanLayout& layout : options.scans)
    {
        jpeg_scan_info scan{};
        scan.comps_in_scan = static_cast<int>(layout.components.size());
        // Component indexes past MAX_COMPS_IN_SCAN are not copied.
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
    // An empty layout list passes null, which keeps the library's own scan script.
    if (EncodeInto(pPixels, nWidth, nHeight, options, scans.empty() ? nullptr : scans.data(),
                   static_cast<int32_t>(scans.size()), &pOut, &nSize))
        result.assign(pOut, pOut + nSize);
    // Freed on success and on failure alike; it is null if the library never allocated.
    std::free(pOut);
    return result;
}

bool Decode(const std::vector<uint8_t>& jpeg, bool bFancy, Image& image)
{
    // The image is reset first, so no earlier size or pixels survive into the result.
    image = Image{};
    return DecodeInto(jpeg.data(), static_cast<unsigned long>(jpeg.size()), bFancy, &image);
}

} // namespace jpeg_test
