// jpeg_bench FILE... [--write DIR]: decodes each picture to B,G,R with CJpegDecoder and with
// libjpeg-turbo in the same process and prints megapixels per second for both and their ratio.
// --write DIR stores our output of each file as a binary PPM (RGB order) for comparison with djpeg.

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bench/support/time_best.h"
#include "decoding/jpeg/jpeg_decoder.h"
#include "tests/support/libjpeg_oracle.h"

namespace {

// Each timing repeats its call at least this often.
constexpr int kMinRuns = 3;

bool WritePpm(const std::string& path, const std::vector<uint8_t>& bgr, int32_t width, int32_t height,
              uint32_t step)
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

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> files;
    std::string writeDir;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--write" && i + 1 < argc) {
            writeDir = argv[++i];
        } else {
            files.push_back(arg);
        }
    }
    if (files.empty()) {
        std::fprintf(stderr, "usage: jpeg_bench FILE... [--write DIR]\n");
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
        const double tTheirs =
            TimeBest(kMinRuns, [&] { return libjpeg_oracle::Decode(data, true, theirs, libjpeg_oracle::Layout::Bgr); });
        const double mp = static_cast<double>(width) * height / 1e6;
        const std::string size = std::to_string(width) + "x" + std::to_string(height);
        if (tOurs <= 0 || tTheirs <= 0) {
            std::printf("%-40s %11s %s\n", file.c_str(), size.c_str(), tOurs <= 0 ? "our decode failed" : "libjpeg failed");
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
