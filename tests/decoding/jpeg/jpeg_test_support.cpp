/*
 * Supplies the shared test helpers. MakePicture produces deterministic synthetic pixels for the
 * encoder. Split and Join take apart and rebuild the marker segments before the first scan, and
 * StripSegments builds on them. DecodeBgr runs a whole picture through CJpegDecoder. ParseHeader
 * and SetDestination drive COurJPEGDecoder step by step by writing its source and destination
 * fields directly. Compare checks the BGR output against the reference decoder's Image, skipping
 * pixels a Mask selects, and Either combines masks.
 */
#include "tests/decoding/jpeg/jpeg_test_support.h"

#include <cmath>
#include <sstream>

#include "decoding/jpeg/jpeg_decoder.h"
#include "decoding/jpeg/our_jpeg_decoder.h"
#include "tests/decoding/jpeg/jpeg_stream_builder.h"

namespace jpeg_test {

// Samples are stored row-major and interleaved per pixel. Each sample advances the state once, in
// y, x, channel order, so the same size, channel count and seed always give the same bytes.
Bytes MakePicture(int32_t nWidth, int32_t nHeight, int32_t nChannels, uint32_t nSeed)
{
    Bytes pixels(static_cast<size_t>(nWidth) * nHeight * nChannels);
    uint32_t nState = nSeed * 2654435761u + 12345u;
    for (int32_t y = 0; y < nHeight; ++y) {
        for (int32_t x = 0; x < nWidth; ++x) {
            for (int32_t c = 0; c < nChannels; ++c) {
                nState = nState * 1664525u + 1013904223u;
                // Takes the top 8 bits of the state modulo 41 and subtracts 20, which keeps the
                // noise within -20..20.
                const int32_t nNoise = static_cast<int32_t>((nState >> 24) % 41) - 20;
                const double dWave = 60.0 * std::sin((x * (c + 1) + 2 * y) * 0.07);
                // Bands 23 columns wide and 17 rows tall step the value by 0, 40 or 80, offset by
                // the channel number so the channels differ.
                const int32_t nEdge = ((x / 23 + y / 17 + c) % 3) * 40;
                // The guard keeps a picture one pixel wide or tall from dividing by zero. For
                // width 100, x 50 and c 1, the horizontal part is 12750/100 = 127, halved to 63.
                const int32_t nGradient = (x * 255) / (nWidth > 1 ? nWidth : 1) / (c + 1) +
                                          (y * 100) / (nHeight > 1 ? nHeight : 1);
                int32_t nValue = 40 + nGradient / 2 + nEdge + static_cast<int32_t>(dWave) + nNoise;
                // Clamps to 0..255 before the value is narrowed to a byte.
                nValue = nValue < 0 ? 0 : nValue > 255 ? 255 : nValue;
                pixels[(static_cast<size_t>(y) * nWidth + x) * nChannels + c] = static_cast<uint8_t>(nValue);
            }
        }
    }
    return pixels;
}

// Each entry holds component indices, then Ss, Se, Ah, Al, in the same order as the Sos builder.
std::vector<ScanLayout> OneScanPerComponent(bool bProgressive)
{
    if (!bProgressive)
        return {{{0}, 0, 63, 0, 0}, {{1}, 0, 63, 0, 0}, {{2}, 0, 63, 0, 0}};
    // The progressive script first codes each component's DC with Al 1. Component 0's AC is split
    // at coefficient 5/6 and refined from Al 2 to 1. The DC refinements follow, then the AC
    // refinements in reverse component order, so every component ends at Al 0.
    return {{{0}, 0, 0, 0, 1},  {{1}, 0, 0, 0, 1},  {{2}, 0, 0, 0, 1},  {{0}, 1, 5, 0, 2}, {{2}, 1, 63, 0, 1},
            {{1}, 1, 63, 0, 1}, {{0}, 6, 63, 0, 2}, {{0}, 1, 63, 2, 1}, {{0}, 0, 0, 1, 0}, {{1}, 0, 0, 1, 0},
            {{2}, 0, 0, 1, 0},  {{2}, 1, 63, 1, 0}, {{1}, 1, 63, 1, 0}, {{0}, 1, 63, 1, 0}};
}

SplitPicture Split(const Bytes& jpeg)
{
    SplitPicture picture;
    // Skips the two SOI bytes without checking them, because Join writes a fresh FF D8.
    size_t nPos = 2;
    // Stops at the first position that does not start with FF; everything from there on is kept in
    // rest.
    while (nPos + 4 <= jpeg.size() && jpeg[nPos] == 0xFF) {
        Segment segment;
        segment.nMarker = jpeg[nPos + 1];
        const size_t nLength = (static_cast<size_t>(jpeg[nPos + 2]) << 8) | jpeg[nPos + 3];
        // A length below 2, or one that runs past the end, ends parsing and leaves that segment in
        // rest unchanged.
        if (nLength < 2 || nPos + 2 + nLength > jpeg.size())
            break;
        segment.payload.assign(jpeg.begin() + static_cast<std::ptrdiff_t>(nPos + 4),
                               jpeg.begin() + static_cast<std::ptrdiff_t>(nPos + 2 + nLength));
        picture.segments.push_back(segment);
        nPos += 2 + nLength;
        // Stopping after SOS leaves the entropy-coded data and any later segments in rest
        // unparsed, so edits reach only the headers before the first scan.
        if (segment.nMarker == 0xDA)
            break;
    }
    picture.rest.assign(jpeg.begin() + static_cast<std::ptrdiff_t>(nPos), jpeg.end());
    return picture;
}

// Recomputes every length from its payload, so edited payloads need no length fix. For a stream
// that starts with SOI, Join(Split(x)) returns x.
Bytes Join(const SplitPicture& picture)
{
    Bytes jpeg = {0xFF, 0xD8};
    for (const Segment& segment : picture.segments) {
        const Bytes bytes = MakeSegment(segment.nMarker, segment.payload);
        jpeg.insert(jpeg.end(), bytes.begin(), bytes.end());
    }
    jpeg.insert(jpeg.end(), picture.rest.begin(), picture.rest.end());
    return jpeg;
}

Bytes StripSegments(const Bytes& jpeg, int32_t nMarker)
{
    SplitPicture picture = Split(jpeg);
    // DHT or DQT segments placed between later scans sit in rest and are kept.
    std::erase_if(picture.segments, [nMarker](const Segment& s) { return s.nMarker == nMarker; });
    return Join(picture);
}

// Each call places its segment directly after SOI, so after repeated calls the last segment
// inserted comes first. The first two bytes are copied as they are.
Bytes InsertAfterSoi(const Bytes& jpeg, int32_t nMarker, const Bytes& payload)
{
    Bytes result(jpeg.begin(), jpeg.begin() + 2);
    const Bytes segment = MakeSegment(nMarker, payload);
    result.insert(result.end(), segment.begin(), segment.end());
    result.insert(result.end(), jpeg.begin() + 2, jpeg.end());
    return result;
}

// Returns the offset of the FF byte. It follows no segment structure, so it also matches inside
// segment payloads.
int64_t FindMarker(const Bytes& jpeg, int32_t nMarker, int64_t nFrom)
{
    for (size_t i = static_cast<size_t>(nFrom); i + 1 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == nMarker)
            return static_cast<int64_t>(i);
    }
    return -1;
}

uint64_t Capacity(int32_t nWidth, int32_t nHeight)
{
    // The buffer size is RowStep(nWidth) bytes per row times nHeight, the same size DecodeBgr
    // allocates.
    return static_cast<uint64_t>(CJpegDecoder::RowStep(nWidth)) * nHeight;
}

bool DecodeBgr(const Bytes& jpeg, BgrPicture& picture)
{
    CJpegDecoder decoder;
    int32_t nComponents = 0;
    // Cleared first, so results from an earlier call do not carry into this one.
    picture = BgrPicture{};
    if (!decoder.GetInfo(jpeg.data(), static_cast<int32_t>(jpeg.size()), picture.nWidth, picture.nHeight, nComponents))
        return false;
    picture.nStep = CJpegDecoder::RowStep(picture.nWidth);
    // The buffer is exactly Capacity(width, height) bytes and starts zeroed.
    picture.pixels.assign(static_cast<size_t>(picture.nStep) * picture.nHeight, 0);
    BYTE* pBuffer = picture.pixels.data();
    // Only a status of 1 counts as success.
    return decoder.Decode(jpeg.data(), static_cast<int32_t>(jpeg.size()), pBuffer, picture.pixels.size()) == 1;
}

int32_t ParseHeader(COurJPEGDecoder& decoder, const Bytes& jpeg, int32_t& nWidth, int32_t& nHeight)
{
    // The decoder keeps a pointer into jpeg's bytes, so jpeg must outlive the later ParseMarkers
    // call.
    decoder.m_src.m_pData = jpeg.data();
    decoder.m_src.m_nSize = static_cast<int32_t>(jpeg.size());
    int32_t nComponents = 0, nColor = 0, nSampling = 0, nPrecision = 0;
    // The component count, colour, sampling and precision outputs are discarded.
    return decoder.ParseHeader(&nWidth, &nHeight, &nComponents, &nColor, &nSampling, &nPrecision);
}

void SetDestination(COurJPEGDecoder& decoder, uint8_t* pDst, int32_t nWidth, int32_t nHeight, int32_t nStep,
                    int32_t nChannels, int32_t nPrecision)
{
    // The tests call this after ParseHeader and before ParseMarkers.
    decoder.m_pDst = pDst;
    decoder.m_nDstWidth = nWidth;
    decoder.m_nDstHeight = nHeight;
    decoder.m_nDstStep = nStep;
    decoder.m_nDstPrecision = nPrecision;
    decoder.m_nDstChannels = nChannels;
    // Any channel count other than 1 selects BGR.
    decoder.m_nDstColor = nChannels == 1 ? ColorGray : ColorBGR;
}

Mask NoMask()
{
    return [](int32_t, int32_t) { return false; };
}

Mask LastRowOfMcuRows(int32_t nMcuHeight)
{
    // For example, nMcuHeight 16 masks rows 15, 31, 47 and so on.
    return [nMcuHeight](int32_t, int32_t y) { return y % nMcuHeight == nMcuHeight - 1; };
}

Mask LastColumnIfEven(int32_t nWidth, int32_t nMcuWidth)
{
    // Width 50 with MCU width 16 is even and leaves 2 columns over, so column 49 is masked. Widths
    // 48 (a multiple of 16) and 37 (odd) mask nothing.
    const bool bMasked = nWidth % 2 == 0 && nWidth % nMcuWidth != 0;
    return [bMasked, nWidth](int32_t x, int32_t) { return bMasked && x == nWidth - 1; };
}

Mask LastRowIfEven(int32_t nHeight, int32_t nMcuHeight)
{
    const bool bMasked = nHeight % 2 == 0 && nHeight % nMcuHeight != 0;
    // Height 40 with MCU height 16 masks row 39, while height 32 or 33 masks nothing.
    return [bMasked, nHeight](int32_t, int32_t y) { return bMasked && y == nHeight - 1; };
}

Mask Either(std::vector<Mask> masks)
{
    // The masks are moved into the closure. The first mask that matches decides the result, and an
    // empty list masks no pixel.
    return [masks = std::move(masks)](int32_t x, int32_t y) {
        for (const Mask& mask : masks) {
            if (mask(x, y))
                return true;
        }
        return false;
    };
}

std::string Compare(const BgrPicture& ours, const Image& reference, const Mask& mask)
{
    std::ostringstream out;
    // A size mismatch is reported on its own, and no samples are compared.
    if (ours.nWidth != reference.nWidth || ours.nHeight != reference.nHeight) {
        out << "size " << ours.nWidth << "x" << ours.nHeight << " vs " << reference.nWidth << "x" << reference.nHeight;
        return out.str();
    }
    int64_t nMismatches = 0;
    for (int32_t y = 0; y < ours.nHeight; ++y) {
        for (int32_t x = 0; x < ours.nWidth; ++x) {
            if (mask(x, y))
                continue;
            // Our rows lie nStep bytes apart and hold B, G, R. Reference rows are packed at
            // nWidth*nChannels bytes and hold R, G, B, or one grey sample that is copied to all
            // three.
            const uint8_t* pOurs = ours.pixels.data() + static_cast<size_t>(y) * ours.nStep + 3 * x;
            const uint8_t* pRef = reference.pixels.data() +
                                  (static_cast<size_t>(y) * reference.nWidth + x) * reference.nChannels;
            const uint8_t r = pRef[0];
            const uint8_t g = reference.nChannels == 3 ? pRef[1] : pRef[0];
            const uint8_t b = reference.nChannels == 3 ? pRef[2] : pRef[0];
            if (pOurs[0] != b || pOurs[1] != g || pOurs[2] != r) {
                // Describes only the first five mismatches, while the final count covers all of
                // them.
                if (nMismatches < 5)
                    out << "(" << x << "," << y << ") ours BGR " << int{pOurs[0]} << "," << int{pOurs[1]} << ","
                        << int{pOurs[2]} << " reference " << int{b} << "," << int{g} << "," << int{r} << "; ";
                ++nMismatches;
            }
        }
    }
    if (nMismatches != 0)
        out << nMismatches << " samples differ";
    return out.str();
}

} // namespace jpeg_test
