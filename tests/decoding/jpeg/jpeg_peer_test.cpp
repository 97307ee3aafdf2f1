// Pictures made by Debian's tools at test time (ffmpeg, cjpeg, jpegtran) and djpeg's own output as
// the reference; the lossless test encoder checked against ffmpeg's decoder.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/decoding/jpeg/jpeg_test_support.h"
#include "tests/decoding/jpeg/lossless_encoder.h"

namespace jpeg_test {
namespace {

namespace fs = std::filesystem;

// Gives each test its own fresh directory under /tmp, removes it afterwards, and provides helpers
// to run the command-line tools and move bytes between files and memory.
class JpegPeerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the trailing XXXXXX in place, so the template has to be a writable
        // char array rather than a string literal.
        char szTemplate[] = "/tmp/vormel-jpeg-XXXXXX";
        // If no directory can be made, the ASSERT stops SetUp and the test body does not run.
        ASSERT_NE(mkdtemp(szTemplate), nullptr);
        m_dir = szTemplate;
    }

    void TearDown() override
    {
        std::error_code error;
        // The error_code overload reports failure through `error` instead of throwing, so a
        // directory that cannot be removed does not fail the test at teardown.
        fs::remove_all(m_dir, error);
    }

    std::string Path(const std::string& name) const { return (m_dir / name).string(); }

    // Runs a shell command quietly; true on exit status 0.
    static bool Run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

    static Bytes Read(const std::string& path)
    {
        // A file that cannot be opened gives an empty stream, so Read returns no bytes rather than
        // failing; callers detect this through the decode or size checks that follow.
        std::ifstream in(path, std::ios::binary);
        // The extra parentheses around the first iterator keep the line from being parsed as a
        // function declaration.
        return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    static void Write(const std::string& path, const Bytes& bytes)
    {
        std::ofstream out(path, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    // A binary PPM (P6) or PGM (P5) as written by djpeg.
    static bool ReadPnm(const std::string& path, Image& image)
    {
        // Only the first 64 bytes are parsed as text, which is enough for the short headers djpeg
        // writes.
        const Bytes bytes = Read(path);
        std::string header(bytes.begin(),
                           bytes.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(bytes.size(), 64)));
        std::istringstream in(header);
        std::string magic;
        int32_t nMax = 0;
        in >> magic >> image.nWidth >> image.nHeight >> nMax;
        image.nChannels = magic == "P6" ? 3 : 1;
        // After `nMax` is read, tellg points at the single whitespace byte that ends the header,
        // and +1 skips it; for "P6\n123 77\n255\n" tellg is 13, so the pixels start at 14.
        const size_t nData = static_cast<size_t>(in.tellg()) + 1;
        const size_t nSize = static_cast<size_t>(image.nWidth) * image.nHeight * image.nChannels;
        // The magic is checked only after the channel count was chosen from it; any other magic, a
        // maximum other than 255, or too few bytes for width x height x channels gives false.
        if ((magic != "P6" && magic != "P5") || nMax != 255 || bytes.size() < nData + nSize)
            return false;
        image.pixels.assign(bytes.begin() + static_cast<std::ptrdiff_t>(nData),
                            bytes.begin() + static_cast<std::ptrdiff_t>(nData + nSize));
        return true;
    }

    // Writes the camera-like source picture as a PPM for cjpeg and ffmpeg.
    std::string SourcePpm(int32_t nWidth, int32_t nHeight)
    {
        const Bytes pixels = MakePicture(nWidth, nHeight, 3, 5);
        std::ostringstream header;
        // This is the same P6 header layout that ReadPnm parses, followed directly by the 8-bit
        // RGB samples.
        header << "P6\n" << nWidth << " " << nHeight << "\n255\n";
        const std::string text = header.str();
        Bytes bytes(text.begin(), text.end());
        bytes.insert(bytes.end(), pixels.begin(), pixels.end());
        // Every call writes to the same name, so a second call in one test replaces the first
        // picture.
        const std::string path = Path("source.ppm");
        Write(path, bytes);
        return path;
    }

    fs::path m_dir;
};

// Pairs the pixel format ffmpeg is asked to encode with a function that builds, from the picture
// size, the mask handed to Compare for that case.
struct FfmpegCase {
    const char* szPixelFormat;
    Mask (*mask)(int32_t nWidth, int32_t nHeight);
};

TEST_F(JpegPeerTest, FfmpegMotionJpegPicturesInEveryChromaLayout)
{
    const int32_t nWidth = 150;
    const int32_t nHeight = 90;
    const std::string source = SourcePpm(nWidth, nHeight);
    // The 4:2:0 case combines three masks through Either; the 4:2:2 case uses one; the 4:4:4 case
    // is compared with no mask at all.
    const FfmpegCase cases[] = {
        {"yuvj420p",
         [](int32_t w, int32_t h) {
             return Either({LastRowOfMcuRows(16), LastColumnIfEven(w, 16), LastRowIfEven(h, 16)});
         }},
        // Written as 2x2/1x2/1x2: 4:2:2 by its ratios.
        {"yuvj422p", [](int32_t w, int32_t) { return LastColumnIfEven(w, 16); }},
        // Written as 1x2/1x2/1x2: 4:4:4 by its ratios.
        {"yuvj444p", [](int32_t, int32_t) { return NoMask(); }},
    };
    for (const FfmpegCase& c : cases) {
        SCOPED_TRACE(c.szPixelFormat);
        const std::string out = Path(std::string(c.szPixelFormat) + ".jpg");
        // -y lets ffmpeg overwrite, -frames:v 1 writes a single picture, and -q:v 2 fixes the
        // quality for every layout.
        ASSERT_TRUE(
            Run("ffmpeg -y -i " + source + " -frames:v 1 -pix_fmt " + c.szPixelFormat + " -c:v mjpeg -q:v 2 " + out));
        const Bytes jpeg = Read(out);
        BgrPicture ours;
        ASSERT_TRUE(DecodeBgr(jpeg, ours));
        Image reference;
        ASSERT_TRUE(Decode(jpeg, true, reference));
        // Compare returns an empty string when the pictures agree, so on a mismatch EXPECT_EQ
        // prints its description.
        EXPECT_EQ(Compare(ours, reference, c.mask(nWidth, nHeight)), "");
    }
}

TEST_F(JpegPeerTest, FfmpegPictureWithStandardTablesDecodesWithoutItsHuffmanSegments)
{
    const std::string source = SourcePpm(128, 72);
    const std::string out = Path("standard.jpg");
    // With -huffman default the picture is coded with the standard tables, which is what lets the
    // decoder still read it once its table segments are gone.
    ASSERT_TRUE(Run("ffmpeg -y -i " + source + " -frames:v 1 -pix_fmt yuvj420p -c:v mjpeg -huffman default " + out));
    const Bytes jpeg = Read(out);
    // 0xC4 is the DHT marker, so every Huffman table segment is removed.
    const Bytes stripped = StripSegments(jpeg, 0xC4);
    // Requires that something was actually stripped; otherwise the test would only repeat an
    // ordinary decode.
    ASSERT_LT(stripped.size(), jpeg.size());
    BgrPicture ours;
    ASSERT_TRUE(DecodeBgr(stripped, ours));
    Image reference;
    // The reference decodes the unstripped picture, so any difference comes from the decoder's
    // fallback to the standard tables.
    ASSERT_TRUE(Decode(jpeg, true, reference));
    EXPECT_EQ(Compare(ours, reference, Either({LastRowOfMcuRows(16), LastRowIfEven(72, 16)})), "");
}

TEST_F(JpegPeerTest, FfmpegLosslessPicturesWithThreeComponentsAreRefused)
{
    const std::string source = SourcePpm(48, 32);
    const std::string out = Path("ljpeg.jpg");
    // bgr24 with the ljpeg codec gives a lossless picture with three components, which DecodeBgr
    // must reject.
    ASSERT_TRUE(Run("ffmpeg -y -i " + source + " -frames:v 1 -pix_fmt bgr24 -c:v ljpeg " + out));
    BgrPicture ours;
    EXPECT_FALSE(DecodeBgr(Read(out), ours));
}

struct ToolCase {
    const char* szName;
    std::string encode; // command with SRC and OUT
    // When set, djpeg is run with -nosmooth.
    bool bNoSmooth;
    Mask (*mask)(int32_t nWidth, int32_t nHeight);
};

TEST_F(JpegPeerTest, CjpegAndJpegtranPicturesEqualDjpegOutput)
{
    const int32_t nWidth = 123;
    const int32_t nHeight = 77;
    const std::string source = SourcePpm(nWidth, nHeight);
    // The jpegtran scan script (component list, then Ss Se Ah Al) gives each component's DC its
    // own scan, then luma AC in bands 1..9 and 10..63, then the full AC band of components 2 and
    // 1, with no successive approximation.
    Write(Path("dc_per_component.txt"), [] {
        const std::string script =
            "0: 0 0 0 0; 1: 0 0 0 0; 2: 0 0 0 0; 0: 1 9 0 0; 0: 10 63 0 0; 2: 1 63 0 0; 1: 1 63 0 0;";
        return Bytes(script.begin(), script.end());
    }());
    const std::string scripts = Path("dc_per_component.txt");
    // Shared by the cases whose color is subsampled by cjpeg's defaults.
    auto quarter = [](int32_t, int32_t) { return LastRowOfMcuRows(16); };
    const ToolCase cases[] = {
        {"Baseline420", "cjpeg -quality 85 -outfile OUT SRC", false, quarter},
        {"Rgb", "cjpeg -rgb -outfile OUT SRC", false, [](int32_t, int32_t) { return NoMask(); }},
        {"Grayscale", "cjpeg -grayscale -outfile OUT SRC", false, [](int32_t, int32_t) { return NoMask(); }},
        {"Sample440", "cjpeg -sample 1x2 -outfile OUT SRC", true, [](int32_t, int32_t) { return NoMask(); }},
        {"Restart", "cjpeg -restart 1 -optimize -outfile OUT SRC", false, quarter},
        {"Quality3", "cjpeg -quality 3 -outfile OUT SRC", false, quarter},
        {"Progressive", "cjpeg -progressive -outfile OUT SRC", false, quarter},
        {"DcScanPerComponent",
         "cjpeg -sample 1x1 -outfile OUT.base SRC && jpegtran -scans " + scripts + " -outfile OUT OUT.base", false,
         [](int32_t, int32_t) { return NoMask(); }},
    };
    for (const ToolCase& c : cases) {
        SCOPED_TRACE(c.szName);
        const std::string out = Path(std::string(c.szName) + ".jpg");
        std::string command = c.encode;
        // Every OUT is replaced, but only the first SRC, which is enough because each command
        // names the source once.
        for (size_t nPos; (nPos = command.find("OUT")) != std::string::npos;)
            command.replace(nPos, 3, out);
        command.replace(command.find("SRC"), 3, source);
        ASSERT_TRUE(Run(command)) << command;
        const std::string pnm = out + ".pnm";
        // djpeg writes a PPM for color pictures and a PGM for grayscale, and ReadPnm accepts both.
        ASSERT_TRUE(Run(std::string("djpeg ") + (c.bNoSmooth ? "-nosmooth " : "") + "-outfile " + pnm + " " + out));
        Image reference;
        ASSERT_TRUE(ReadPnm(pnm, reference));
        BgrPicture ours;
        ASSERT_TRUE(DecodeBgr(Read(out), ours));
        EXPECT_EQ(Compare(ours, reference, c.mask(nWidth, nHeight)), "");
    }
    // Arithmetic coding is refused.
    const std::string arithmetic = Path("arithmetic.jpg");
    ASSERT_TRUE(Run("cjpeg -arithmetic -outfile " + arithmetic + " " + source));
    BgrPicture ours;
    EXPECT_FALSE(DecodeBgr(Read(arithmetic), ours));
}

TEST_F(JpegPeerTest, LosslessTestEncoderAgreesWithFfmpegDecoder)
{
    const int32_t nWidth = 33;
    const int32_t nHeight = 19;
    // Every predictor once, the precisions 8, 12 and 16 in turn, restarts on every other picture.
    for (int32_t nPredictor = 1; nPredictor <= 7; ++nPredictor) {
        // Predictors 1 to 7 give precisions 12, 16, 8, 12, 16, 8, 12.
        const int32_t nPrecision = 8 + 4 * (nPredictor % 3);
        SCOPED_TRACE(::testing::Message() << "P " << nPrecision << " predictor " << nPredictor);
        std::vector<uint16_t> samples(static_cast<size_t>(nWidth) * nHeight);
        // A linear congruential generator seeded with the predictor, so each picture is different
        // but the same on every run.
        uint32_t nState = static_cast<uint32_t>(nPredictor);
        for (uint16_t& s : samples) {
            nState = nState * 1664525u + 1013904223u;
            // Dropping the low 8 bits of the state and masking to nPrecision bits keeps every
            // sample within range, e.g. 0..4095 at precision 12.
            s = static_cast<uint16_t>((nState >> 8) & ((1u << nPrecision) - 1u));
        }
        const std::string in = Path("lossless.jpg");
        const std::string out = Path("lossless.raw");
        // The last option is the restart interval, 5 for odd predictors and 0 for even ones.
        Write(in, EncodeLossless(samples.data(), nWidth, nHeight, {nPrecision, nPredictor, 0, nPredictor % 2 * 5}));
        ASSERT_TRUE(
            Run("ffmpeg -y -i " + in + " -f rawvideo -pix_fmt " + (nPrecision == 8 ? "gray" : "gray16le") + " " + out));
        const Bytes raw = Read(out);
        // One byte per sample at 8 bits, otherwise two.
        ASSERT_EQ(raw.size(), samples.size() * (nPrecision == 8 ? 1 : 2));
        for (size_t i = 0; i < samples.size(); ++i) {
            // ffmpeg widens samples of more than 8 bits to 16 bits by shifting.
            const uint32_t nDecoded = nPrecision == 8 ? raw[i] : (raw[2 * i] | (raw[2 * i + 1] << 8));
            const uint32_t nExpected = nPrecision == 8 ? samples[i]
                                                       : static_cast<uint32_t>(samples[i]) << (16 - nPrecision);
            ASSERT_EQ(nDecoded, nExpected) << "sample " << i;
        }
    }
}

} // namespace
} // namespace jpeg_test
