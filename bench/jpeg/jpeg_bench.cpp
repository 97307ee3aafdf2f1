// jpeg_bench FILE... [--write DIR]: decodes each picture to B,G,R with CJpegDecoder and with
// libjpeg-turbo in the same process and prints megapixels per second for both and their ratio.
// --write DIR stores our output of each file as a binary PPM (RGB order) for comparison with djpeg.
// jpeg_bench --scan-work [SIZE]: our decode time of progressive pictures of SIZE x SIZE (8192 unless
// given), three components 4:4:4, against that of a baseline picture of the same size: an ordinary
// one, one whose refinement scans precede any first scan of their band, and two valid progressions
// of end-of-band runs that pass over every block 16 and 128 times.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "bench/support/time_best.h"
#include "decoding/jpeg/jpeg_decoder.h"
#include "tests/decoding/jpeg/jpeg_test_support.h"
#include "tests/decoding/jpeg/zero_progressive_picture.h"
#include "tests/support/libjpeg_oracle.h"

namespace {

// Each timing repeats its call at least this often.
constexpr int kMinRuns = 3;

bool WritePpm(const std::string& path, const std::vector<uint8_t>& bgr, int32_t width, int32_t height, uint32_t step)
{
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << width << " " << height << "\n255\n";
    std::vector<uint8_t> row(static_cast<size_t>(width) * 3);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* src = bgr.data() + static_cast<size_t>(y) * step;
        for (int32_t x = 0; x < width; ++x) {
            row[3 * x] = src[3 * x + 2];
            row[3 * x + 1] = src[3 * x + 1];
            row[3 * x + 2] = src[3 * x];
        }
        out.write(reinterpret_cast<const char*>(row.data()), static_cast<std::streamsize>(row.size()));
    }
    return static_cast<bool>(out);
}

std::string BaseName(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const auto dot = name.find_last_of('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}

// Best time of our decode of a picture, whatever its result; the result through bShown.
double TimeOurs(const std::vector<uint8_t>& data, bool& bShown)
{
    CJpegDecoder decoder;
    int32_t width = 0;
    int32_t height = 0;
    int32_t components = 0;
    bShown = false;
    if (!decoder.GetInfo(data.data(), static_cast<int32_t>(data.size()), width, height, components)) {
        return -1.0;
    }
    const uint64_t capacity = uint64_t{CJpegDecoder::RowStep(width)} * static_cast<uint64_t>(height);
    std::vector<uint8_t> out(capacity);
    return TimeBest(kMinRuns, [&] {
        BYTE* buffer = out.data();
        bShown = decoder.Decode(data.data(), static_cast<int32_t>(data.size()), buffer, capacity) == 1;
        return true;
    });
}

int ScanWork(int32_t size)
{
    using libjpeg_oracle::ScanLayout;
    // 16 passes over every block, spent on the dearest kind of pass: a component's DC first scan and
    // its refinement, an AC first scan at Al 13 and its 13 refinements.
    std::vector<ScanLayout> dearest;
    for (int32_t c = 0; c < 3; ++c) {
        dearest.push_back({{c}, 0, 0, 0, 1});
        dearest.push_back({{c}, 0, 0, 1, 0});
        dearest.push_back({{c}, 1, 63, 0, 13});
        for (int32_t al = 12; al >= 0; --al) {
            dearest.push_back({{c}, 1, 63, al + 1, al});
        }
    }
    // Every coefficient in a band of its own, a first scan at Al 1 and its refinement: 128 passes.
    std::vector<ScanLayout> split;
    for (int32_t c = 0; c < 3; ++c) {
        for (int32_t k = 0; k < 64; ++k) {
            split.push_back({{c}, k, k, 0, 1});
            split.push_back({{c}, k, k, 1, 0});
        }
    }
    const std::vector<uint8_t> source = jpeg_test::MakePicture(size, size, 3, 1);
    libjpeg_oracle::EncodeOptions options;
    options.h[0] = 1;
    options.v[0] = 1;
    std::vector<std::pair<const char*, std::vector<uint8_t>>> pictures;
    pictures.emplace_back("baseline q85", libjpeg_oracle::Encode(source.data(), size, size, options));
    options.bProgressive = true;
    pictures.emplace_back("progressive q85, libjpeg's scans",
                          libjpeg_oracle::Encode(source.data(), size, size, options));
    pictures.emplace_back("DC, then 510 refinements before their first scans",
                          jpeg_test::MakeRefinementBomb(size, size, 510));
    pictures.emplace_back("16 passes a block, 13 refinements of end-of-band runs",
                          jpeg_test::MakeZeroProgressivePicture(size, size, 3, dearest));
    pictures.emplace_back("128 passes a block, one coefficient a scan",
                          jpeg_test::MakeZeroProgressivePicture(size, size, 3, split));
    std::printf("%dx%d, 3 components 4:4:4\n", size, size);
    std::printf("%-52s %10s %8s %10s %9s\n", "picture", "bytes", "result", "ms", "/baseline");
    double tBaseline = 0;
    int status = 0;
    for (const auto& [name, data] : pictures) {
        bool bShown = false;
        const double t = TimeOurs(data, bShown);
        if (t < 0) {
            std::printf("%-52s cannot read header\n", name);
            status = 1;
            continue;
        }
        tBaseline = tBaseline > 0 ? tBaseline : t;
        std::printf("%-52s %10zu %8s %10.3f %9.4f\n", name, data.size(), bShown ? "shown" : "refused", t * 1e3,
                    t / tBaseline);
    }
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> files;
    std::string writeDir;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--write" && i + 1 < argc) {
            writeDir = argv[++i];
        } else if (arg == "--scan-work") {
            const int32_t size = i + 1 < argc ? std::atoi(argv[i + 1]) : 8192;
            if (size < 8 || size > 16384) {
                std::fprintf(stderr, "jpeg_bench --scan-work: SIZE is 8..16384\n");
                return 2;
            }
            return ScanWork(size);
        } else {
            files.push_back(arg);
        }
    }
    if (files.empty()) {
        std::fprintf(stderr, "usage: jpeg_bench FILE... [--write DIR] | jpeg_bench --scan-work [SIZE]\n");
        return 2;
    }
    std::printf("%-40s %11s %10s %10s %7s\n", "file", "size", "ours MP/s", "libjpeg", "ratio");
    int status = 0;
    for (const std::string& file : files) {
        std::ifstream in(file, std::ios::binary);
        const std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        CJpegDecoder decoder;
        int32_t width = 0;
        int32_t height = 0;
        int32_t components = 0;
        if (data.empty() ||
            !decoder.GetInfo(data.data(), static_cast<int32_t>(data.size()), width, height, components)) {
            std::printf("%-40s cannot read header\n", file.c_str());
            status = 1;
            continue;
        }
        const uint32_t step = CJpegDecoder::RowStep(width);
        const uint64_t capacity = uint64_t{step} * static_cast<uint64_t>(height);
        std::vector<uint8_t> ours(capacity);
        const double tOurs = TimeBest(kMinRuns, [&] {
            BYTE* buffer = ours.data();
            return decoder.Decode(data.data(), static_cast<int32_t>(data.size()), buffer, capacity) == 1;
        });
        libjpeg_oracle::Image theirs;
        const double tTheirs = TimeBest(
            kMinRuns, [&] { return libjpeg_oracle::Decode(data, true, theirs, libjpeg_oracle::Layout::Bgr); });
        const double mp = static_cast<double>(width) * height / 1e6;
        const std::string size = std::to_string(width) + "x" + std::to_string(height);
        if (tOurs <= 0 || tTheirs <= 0) {
            std::printf("%-40s %11s %s\n", file.c_str(), size.c_str(),
                        tOurs <= 0 ? "our decode failed" : "libjpeg failed");
            status = 1;
            continue;
        }
        std::printf("%-40s %11s %10.1f %10.1f %7.3f\n", file.c_str(), size.c_str(), mp / tOurs, mp / tTheirs,
                    tTheirs / tOurs);
        if (!writeDir.empty() && !WritePpm(writeDir + "/" + BaseName(file) + ".ppm", ours, width, height, step)) {
            std::printf("%-40s cannot write PPM\n", file.c_str());
            status = 1;
        }
    }
    return status;
}
