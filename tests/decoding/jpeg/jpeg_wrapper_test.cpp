// The picture wrapper and the decoding walk: refusals, incomplete pictures, default tables, restarts,
// capacity, statelessness and concurrent use.

#include <gtest/gtest.h>

#include <thread>

#include "decoding/jpeg/jpeg_decoder.h"
#include "decoding/jpeg/jpeg_default_tables.h"
#include "decoding/jpeg/our_jpeg_decoder.h"
#include "tests/decoding/jpeg/jpeg_stream_builder.h"
#include "tests/decoding/jpeg/jpeg_test_support.h"

namespace jpeg_test {
namespace {

// The channel count follows the colour space: 1 for grey, 4 for CMYK and YCCK, and 3 otherwise.
// The seed is fixed at 11, so each size gives the same source pixels in every test.
Bytes EncodePicture(int32_t nWidth, int32_t nHeight, EncodeOptions options = {})
{
    const int32_t nChannels = options.space == Space::Gray                                   ? 1
                              : options.space == Space::Cmyk || options.space == Space::Ycck ? 4
                                                                                             : 3;
    const Bytes source = MakePicture(nWidth, nHeight, nChannels, 11);
    return Encode(source.data(), nWidth, nHeight, options);
}

// Decodes into a buffer of exactly nCapacity bytes followed by a canary; reports whether the canary
// and (on failure) the untouched buffer survived.
struct Guarded {
    // Stays -1 until Decode has returned.
    int32_t nResult = -1;
    // True when no byte at or beyond nCapacity changed.
    bool bCanaryIntact = false;
    // True when no byte of the whole buffer changed. A written sample equal to 0xA5 would go
    // unnoticed.
    bool bUntouched = false;
    Bytes buffer;
};

Guarded DecodeGuarded(const Bytes& jpeg, uint64_t nCapacity)
{
    Guarded g;
    // Every byte starts as 0xA5, and 64 canary bytes follow the capacity. The decoder is told only
    // nCapacity.
    g.buffer.assign(nCapacity + 64, 0xA5);
    BYTE* pBuffer = g.buffer.data();
    CJpegDecoder decoder;
    g.nResult = decoder.Decode(jpeg.data(), static_cast<int32_t>(jpeg.size()), pBuffer, nCapacity);
    g.bCanaryIntact = true;
    g.bUntouched = true;
    for (size_t i = 0; i < g.buffer.size(); ++i) {
        if (g.buffer[i] != 0xA5) {
            g.bUntouched = false;
            // A changed byte at or past nCapacity means the decoder wrote beyond the capacity it
            // was given.
            if (i >= nCapacity)
                g.bCanaryIntact = false;
        }
    }
    return g;
}

TEST(JpegWrapper, RowSteps)
{
    // Each step is 3 bytes per pixel rounded up to a multiple of 4. Width 5 gives 15, rounded to
    // 16; width 640 gives 1920, which needs no rounding.
    EXPECT_EQ(CJpegDecoder::RowStep(1), 4u);
    EXPECT_EQ(CJpegDecoder::RowStep(2), 8u);
    EXPECT_EQ(CJpegDecoder::RowStep(3), 12u);
    EXPECT_EQ(CJpegDecoder::RowStep(5), 16u);
    EXPECT_EQ(CJpegDecoder::RowStep(640), 1920u);
}

TEST(JpegWrapper, GetInfoReportsEveryCodingModeAndClearsOnFailure)
{
    CJpegDecoder decoder;
    // Preset to 7 so the test can see that a failure writes zeros.
    int32_t w = 7, h = 7, c = 7;
    EXPECT_FALSE(decoder.GetInfo(nullptr, 0, w, h, c));
    EXPECT_EQ(w, 0);
    EXPECT_EQ(h, 0);
    EXPECT_EQ(c, 0);
    EncodeOptions progressive;
    progressive.bProgressive = true;
    const Bytes jpeg = EncodePicture(75, 41, progressive);
    ASSERT_TRUE(decoder.GetInfo(jpeg.data(), static_cast<int32_t>(jpeg.size()), w, h, c));
    EXPECT_EQ(w, 75);
    EXPECT_EQ(h, 41);
    EXPECT_EQ(c, 3);
    // Keeps every header segment but ends just before the first SOS, so a frame header alone is
    // not enough for GetInfo.
    const Bytes cut(jpeg.begin(), jpeg.begin() + FindMarker(jpeg, 0xDA));
    EXPECT_FALSE(decoder.GetInfo(cut.data(), static_cast<int32_t>(cut.size()), w, h, c));
    EXPECT_EQ(w, 0);
    EXPECT_EQ(c, 0);
    EXPECT_FALSE(decoder.GetInfo(jpeg.data(), -5, w, h, c));
}

TEST(JpegWrapper, DecodesIntoExactCapacityAndRefusesSmallerBuffersUntouched)
{
    const Bytes jpeg = EncodePicture(37, 21);
    const Guarded exact = DecodeGuarded(jpeg, Capacity(37, 21));
    EXPECT_EQ(exact.nResult, 1);
    EXPECT_TRUE(exact.bCanaryIntact);
    // One byte short of the capacity: Decode must refuse without writing a single byte.
    const Guarded small = DecodeGuarded(jpeg, Capacity(37, 21) - 1);
    EXPECT_EQ(small.nResult, 0);
    EXPECT_TRUE(small.bUntouched);
    BYTE* pNull = nullptr;
    CJpegDecoder decoder;
    // A null destination is refused even with a stated capacity of 1 MiB.
    EXPECT_EQ(decoder.Decode(jpeg.data(), static_cast<int32_t>(jpeg.size()), pNull, 1u << 20), 0);
}

// Each case builds its stream lazily inside the test body.
struct RefusalCase {
    const char* szName;
    std::function<Bytes()> make;
    bool bHeaderReadable; // GetInfo succeeds although Decode refuses
};

Bytes PatchFrame(Bytes jpeg, int32_t nMarker, int32_t nPrecision)
{
    // Relies on the encoder having written a baseline SOF0. Offset 1 is the marker byte and offset
    // 4 the precision byte after the two length bytes. Only the header changes; the scan data
    // stays as it was encoded.
    const int64_t nSof = FindMarker(jpeg, 0xC0);
    jpeg[static_cast<size_t>(nSof) + 1] = static_cast<uint8_t>(nMarker);
    jpeg[static_cast<size_t>(nSof) + 4] = static_cast<uint8_t>(nPrecision);
    return jpeg;
}

// Points the table selectors of the nScan-th scan's component nIndex (both counted from 0) at DC
// and AC tables 2, which neither the picture nor the default tables define.
Bytes SelectUndefinedTables(Bytes jpeg, int32_t nScan, int32_t nIndex)
{
    // Starting at -1 makes the first search begin at offset 0, and each later search starts just
    // past the previous SOS.
    int64_t nPos = -1;
    for (int32_t i = 0; i <= nScan; ++i)
        nPos = FindMarker(jpeg, 0xDA, nPos + 1);
    // An SOS is laid out as FF DA, two length bytes, Ns, then an id and selector pair per
    // component, so component nIndex's selector byte sits at offset 6 + 2*nIndex. 0x22 selects DC
    // table 2 and AC table 2.
    jpeg[static_cast<size_t>(nPos + 6 + 2 * nIndex)] = 0x22;
    return jpeg;
}

// Cuts the scans from the given SOS (counted from 0) on and ends the picture there.
Bytes CutScans(const Bytes& jpeg, int32_t nFirstDropped)
{
    int64_t nPos = -1;
    for (int32_t i = 0; i <= nFirstDropped; ++i)
        nPos = FindMarker(jpeg, 0xDA, nPos + 1);
    // Everything before that SOS is kept, including any DHT placed between earlier scans, and an
    // EOI is appended.
    Bytes cut(jpeg.begin(), jpeg.begin() + nPos);
    cut.push_back(0xFF);
    cut.push_back(0xD9);
    return cut;
}

// bHeaderReadable divides the cases. Arithmetic, 12-bit, hierarchical, zero-height and huge
// pictures are already refused by GetInfo, while in the others the header reads but Decode
// refuses.
const RefusalCase kRefusals[] = {
    {"Arithmetic",
     [] {
         EncodeOptions o;
         o.bArithmetic = true;
         return EncodePicture(32, 16, o);
     },
     false},
    {"TwelveBitDct", [] { return PatchFrame(EncodePicture(32, 16), 0xC0, 12); }, false},
    {"Hierarchical", [] { return PatchFrame(EncodePicture(32, 16), 0xC5, 8); }, false},
    {"Cmyk",
     [] {
         EncodeOptions o;
         o.space = Space::Cmyk;
         return EncodePicture(32, 16, o);
     },
     true},
    {"Ycck",
     [] {
         EncodeOptions o;
         o.space = Space::Ycck;
         return EncodePicture(32, 16, o);
     },
     true},
    {"GrayWithAdobeTransform1",
     [] {
         EncodeOptions o;
         o.space = Space::Gray;
         // The APP14 segment is the only change to an ordinary grey picture.
         return InsertAfterSoi(EncodePicture(32, 16, o), 0xEE, {'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, 1});
     },
     true},
    {"Sampling411",
     [] {
         EncodeOptions o;
         // Luma sampling is 4x1, so an MCU spans 32 columns and width 64 holds two of them.
         o.h[0] = 4;
         o.v[0] = 1;
         return EncodePicture(64, 16, o);
     },
     true},
    {"TwoComponents",
     [] {
         // A hand-built 8x8 frame with two 1x1 components on quantisation table 0 and a single
         // scan over both, whose data is 16 zero bytes.
         return Concat({kSoi, Dqt(0), Sof(0xC0, 8, 8, 8, {{1, 1, 1, 0}, {2, 1, 1, 0}}), Sos({{1, 0, 0}, {2, 0, 0}}),
                        Bytes(16, 0), kEoi});
     },
     true},
    {"UndefinedQuantTable", [] { return StripSegments(EncodePicture(32, 16), 0xDB); }, true},
    {"SecondFrameHeader",
     [] {
         Bytes jpeg = EncodePicture(32, 16);
         // The EOI is searched from the first SOS onward, so the marker found follows the scan
         // data.
         const int64_t nEoi = FindMarker(jpeg, 0xD9, FindMarker(jpeg, 0xDA));
         const Bytes sof = Sof(0xC0, 8, 16, 32, {{1, 2, 2, 0}, {2, 1, 1, 1}, {3, 1, 1, 1}});
         // A second SOF0 is inserted after all scans, just before EOI.
         jpeg.insert(jpeg.begin() + nEoi, sof.begin(), sof.end());
         return jpeg;
     },
     true},
    {"NoScans", [] { return CutScans(EncodePicture(32, 16), 0); }, true},
    {"ProgressiveWithoutLastScans",
     [] {
         EncodeOptions o;
         o.bProgressive = true;
         // Keeps SOS 0 to 5 of the encoder's progressive script and drops everything from the
         // seventh SOS on.
         return CutScans(EncodePicture(48, 32, o), 6);
     },
     true},
    {"ScanPerComponentWithoutLast",
     [] {
         EncodeOptions o;
         o.scans = OneScanPerComponent(false);
         // Component 2's scan and its data are dropped, while components 0 and 1 stay complete.
         return CutScans(EncodePicture(48, 32, o), 2);
     },
     true},
    {"ComponentCodedTwice",
     [] {
         EncodeOptions o;
         o.scans = OneScanPerComponent(false);
         Bytes jpeg = EncodePicture(48, 32, o);
         const int64_t nFirst = FindMarker(jpeg, 0xDA);
         // The first scan, from its SOS up to the second SOS, including both header and data.
         const Bytes scan(jpeg.begin() + nFirst, jpeg.begin() + FindMarker(jpeg, 0xDA, nFirst + 1));
         // Inserted before the last two bytes, taken to be EOI, which gives component 0 a second
         // scan.
         jpeg.insert(jpeg.end() - 2, scan.begin(), scan.end());
         return jpeg;
     },
     true},
    {"UndefinedHuffmanTable", [] { return SelectUndefinedTables(EncodePicture(32, 16), 0, 1); }, true},
    {"UndefinedHuffmanTableInComponentScan",
     [] {
         EncodeOptions o;
         o.scans = OneScanPerComponent(false);
         // Only the third scan, the one for component 2, points at the undefined tables.
         return SelectUndefinedTables(EncodePicture(48, 32, o), 2, 0);
     },
     true},
    {"ProgressiveWithoutHuffmanTables",
     [] {
         EncodeOptions o;
         o.bProgressive = true;
         // Removes only the DHT segments before the first scan; any the encoder placed between
         // later scans stay.
         return StripSegments(EncodePicture(48, 32, o), 0xC4);
     },
     true},
    {"NoEndOfImage",
     [] {
         const Bytes j = EncodePicture(64, 64);
         // Drops the final FF D9.
         return Bytes(j.begin(), j.end() - 2);
     },
     true},
    {"Truncated",
     [] {
         const Bytes j = EncodePicture(64, 64);
         // Cuts 100 bytes from the end, inside the scan data.
         return Bytes(j.begin(), j.end() - 100);
     },
     true},
    {"HeightZero",
     [] {
         Bytes jpeg = EncodePicture(32, 16);
         const int64_t nSof = FindMarker(jpeg, 0xC0);
         // The height's two bytes sit at SOF offsets 5 and 6, right after the precision byte.
         jpeg[static_cast<size_t>(nSof) + 5] = 0;
         jpeg[static_cast<size_t>(nSof) + 6] = 0;
         return jpeg;
     },
     false},
    {"DeclaredHuge",
     [] {
         // A single component declared as 65535 x 65535, with only 8 data bytes.
         return Concat({kSoi, Dqt(0), Sof(0xC0, 8, 65535, 65535, {{1, 1, 1, 0}}), Sos({{1, 0, 0}}), Bytes(8, 0), kEoi});
     },
     false},
};

class JpegRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(JpegRefusalTest, DecodeFailsWithinTheBuffer)
{
    const RefusalCase& c = GetParam();
    const Bytes jpeg = c.make();
    ASSERT_FALSE(jpeg.empty());
    CJpegDecoder decoder;
    int32_t w = 0, h = 0, n = 0;
    EXPECT_EQ(decoder.GetInfo(jpeg.data(), static_cast<int32_t>(jpeg.size()), w, h, n), c.bHeaderReadable);
    // Readable headers get exactly the capacity their declared size needs, so a refusal cannot
    // come from a short buffer. Unreadable ones get 4096 bytes.
    const Guarded g = DecodeGuarded(jpeg, c.bHeaderReadable ? Capacity(w, h) : 4096);
    EXPECT_EQ(g.nResult, 0);
    // Only writes past the capacity fail a case; writes within the buffer before a refusal are not
    // checked.
    EXPECT_TRUE(g.bCanaryIntact);
}

INSTANTIATE_TEST_SUITE_P(Pictures, JpegRefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const ::testing::TestParamInfo<RefusalCase>& info) {
                             // Google Test needs parameter names made of letters, digits and
                             // underscores, which every szName is.
                             return std::string(info.param.szName);
                         });

// Runs the decoding walk on a picture with a destination the size of one row.
int32_t DecodeWithSmallDestination(const Bytes& jpeg, COurJPEGDecoder& decoder, Bytes& row)
{
    int32_t w = 0, h = 0;
    // A failing header status is returned unchanged.
    const int32_t nStatus = ParseHeader(decoder, jpeg, w, h);
    if (nStatus != JpegOk)
        return nStatus;
    row.assign(static_cast<size_t>(w) * 3, 0);
    // The destination holds one row even though h rows are declared, so callers use this only on
    // pictures the walk should stop before writing past that row.
    SetDestination(decoder, row.data(), w, h, w * 3, 3, 8);
    return decoder.ParseMarkers(1);
}

TEST(JpegDecodingWalk, HeaderBombsAreRefusedBeforeAnythingIsAllocatedOrWritten)
{
    // 16384 x 16384 declared in a few dozen bytes, sequential and progressive.
    for (int32_t nSof : {0xC0, 0xC2}) {
        // 64 bytes of 0x55 fall far short of the data the declared size needs. For 0xC2, Se 0
        // makes this a DC-only scan.
        const Bytes bomb = Concat({kSoi, Dqt(0), Sof(nSof, 8, 16384, 16384, {{1, 2, 2, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}}),
                                   Sos({{1, 0, 0}, {2, 0, 0}, {3, 0, 0}}, 0, nSof == 0xC2 ? 0 : 63), Bytes(64, 0x55),
                                   kEoi});
        COurJPEGDecoder decoder;
        Bytes row;
        EXPECT_EQ(DecodeWithSmallDestination(bomb, decoder, row), JpegErrEndOfData);
        // No coefficient store was allocated for the declared size.
        EXPECT_EQ(decoder.m_pCoefs, nullptr);
    }
    // A lossless 16-bit frame, with Ss 1 acting as the predictor selector and no DQT.
    const Bytes lossless = Concat(
        {kSoi, Sof(0xC3, 16, 16384, 16384, {{1, 1, 1, 0}}), Sos({{1, 0, 0}}, 1, 0), Bytes(64, 0x55), kEoi});
    COurJPEGDecoder decoder;
    Bytes row;
    EXPECT_EQ(DecodeWithSmallDestination(lossless, decoder, row), JpegErrEndOfData);
}

TEST(JpegDecodingWalk, InterleavedScanCutOffWritesEveryRowAndEndsWithEndOfData)
{
    const int32_t nWidth = 64;
    const int32_t nHeight = 64;
    const Bytes jpeg = EncodePicture(nWidth, nHeight);
    const int64_t nScan = FindMarker(jpeg, 0xDA);
    // Keeps the header and the first half of the bytes from the first SOS on. For example, an SOS
    // at 600 in a 2600-byte stream keeps 600 + 1000 bytes.
    const Bytes cut(jpeg.begin(), jpeg.begin() + nScan + (static_cast<int64_t>(jpeg.size()) - nScan) / 2);
    COurJPEGDecoder decoder;
    int32_t w = 0, h = 0;
    ASSERT_EQ(ParseHeader(decoder, cut, w, h), JpegOk);
    Bytes out(static_cast<size_t>(nWidth) * 3 * nHeight, 0);
    SetDestination(decoder, out.data(), nWidth, nHeight, nWidth * 3, 3, 8);
    // Even though half the scan is missing, the walk reports end of data only after filling the
    // whole destination.
    EXPECT_EQ(decoder.ParseMarkers(1), JpegErrEndOfData);
    // The MCU rows past the end of the data come from zero blocks: mid-grey.
    for (size_t i = out.size() - static_cast<size_t>(nWidth) * 3 * 16; i < out.size(); ++i)
        ASSERT_EQ(out[i], 128) << i;
}

TEST(JpegDecodingWalk, ColourWithoutConversionIsRefusedAtTheFirstScan)
{
    EncodeOptions o;
    o.space = Space::Cmyk;
    const Bytes jpeg = EncodePicture(16, 16, o);
    COurJPEGDecoder decoder;
    Bytes row;
    // The CMYK header reads, and the refusal comes at the first scan, before the one-row buffer
    // could be overrun.
    EXPECT_EQ(DecodeWithSmallDestination(jpeg, decoder, row), JpegErrUnsupported);
}

// The payload of the DQT table nId (8-bit precision) defined before the first scan.
Bytes QuantTablePayload(const Bytes& jpeg, int32_t nId)
{
    for (const Segment& segment : Split(jpeg).segments) {
        // Each 8-bit table takes 65 bytes, a Pq/Tq byte and 64 values, and one segment may hold
        // several. Comparing the whole byte with nId also requires Pq 0.
        for (size_t nPos = 0; segment.nMarker == 0xDB && nPos + 65 <= segment.payload.size(); nPos += 65) {
            if (segment.payload[nPos] == nId)
                return Bytes(segment.payload.begin() + static_cast<std::ptrdiff_t>(nPos),
                             segment.payload.begin() + static_cast<std::ptrdiff_t>(nPos + 65));
        }
    }
    return {};
}

TEST(JpegDecodingWalk, QuantisationSlotRedefinedBetweenScansKeepsEachComponentsTable)
{
    // The chroma components are moved to slot 0, whose luma table a DQT before the second scan
    // replaces with the chroma table: the luma scan keeps the table it was coded with, also when the
    // picture is rebuilt from its coefficients at the end.
    EncodeOptions sequential;
    sequential.scans = OneScanPerComponent(false);
    EncodeOptions progressive;
    // Codes each component's DC first without successive approximation, then each component's full
    // AC band, six scans in all.
    progressive.scans = {{{0}, 0, 0, 0, 0},  {{1}, 0, 0, 0, 0},  {{2}, 0, 0, 0, 0},
                         {{0}, 1, 63, 0, 0}, {{1}, 1, 63, 0, 0}, {{2}, 1, 63, 0, 0}};
    for (const EncodeOptions& options : {sequential, progressive}) {
        const Bytes jpeg = EncodePicture(48, 32, options);
        BgrPicture expected;
        ASSERT_TRUE(DecodeBgr(jpeg, expected));
        Bytes chroma = QuantTablePayload(jpeg, 1);
        ASSERT_EQ(chroma.size(), 65u);
        // Relabels the chroma table for slot 0.
        chroma[0] = 0;
        Bytes moved = jpeg;
        // Three scans means the sequential script, which uses SOF0; six means SOF2.
        const int64_t nSof = FindMarker(moved, options.scans.size() == 3 ? 0xC0 : 0xC2);
        ASSERT_GT(nSof, 0);
        // Components start 10 bytes past the marker (FF, marker, length, P, Y, X, Nf) and take 3
        // bytes each: id, sampling, table. So +3+2 is component 1's table byte and +6+2 is
        // component 2's.
        moved[static_cast<size_t>(nSof) + 10 + 3 + 2] = 0;
        moved[static_cast<size_t>(nSof) + 10 + 6 + 2] = 0;
        const int64_t nSecondScan = FindMarker(moved, 0xDA, FindMarker(moved, 0xDA) + 1);
        const Bytes dqt = MakeSegment(0xDB, chroma);
        // Inserted just before the second SOS, after the luma-only scan, this redefines slot 0
        // with the chroma values for everything that follows.
        moved.insert(moved.begin() + nSecondScan, dqt.begin(), dqt.end());
        BgrPicture decoded;
        ASSERT_TRUE(DecodeBgr(moved, decoded));
        // Identical pixels show that each component keeps the table that was in force when its
        // scan was coded.
        EXPECT_EQ(decoded.pixels, expected.pixels);
    }
}

TEST(JpegDefaultTables, EqualTheTypicalTablesTheReferenceEncoderWrites)
{
    const SplitPicture picture = Split(EncodePicture(16, 16));
    int32_t nTables = 0;
    for (const Segment& segment : picture.segments) {
        if (segment.nMarker != 0xC4)
            continue;
        size_t nPos = 0;
        // A DHT payload may hold several tables, each made of the class/id byte, 16 counts and as
        // many values as the counts add up to.
        while (nPos < segment.payload.size()) {
            const int32_t nClass = segment.payload[nPos] >> 4;
            const int32_t nId = segment.payload[nPos] & 0x0F;
            const uint8_t* pBits = segment.payload.data() + nPos + 1;
            int32_t nCount = 0;
            for (int32_t i = 0; i < 16; ++i)
                nCount += pBits[i];
            // The index is class*2+id, giving DC 0, DC 1, AC 0, AC 1; for example, AC id 1 maps to
            // 3.
            const JpegDefaultHuffmanTable& def = g_jpegDefaultHuffmanTables[nClass * 2 + nId];
            EXPECT_EQ(def.nClass, nClass);
            EXPECT_EQ(def.nId, nId);
            EXPECT_EQ(Bytes(pBits, pBits + 16), Bytes(def.pBits, def.pBits + 16));
            EXPECT_EQ(Bytes(pBits + 16, pBits + 16 + nCount), Bytes(def.pVals, def.pVals + nCount));
            nPos += 17 + static_cast<size_t>(nCount);
            ++nTables;
        }
    }
    // Two classes times two ids.
    EXPECT_EQ(nTables, 4);
}

TEST(JpegDefaultTables, MotionJpegWithoutHuffmanTablesDecodesLikeWithThem)
{
    const Bytes jpeg = EncodePicture(96, 64);
    BgrPicture full;
    ASSERT_TRUE(DecodeBgr(jpeg, full));
    BgrPicture stripped;
    // Without any DHT, the default tables must produce the same pixels.
    ASSERT_TRUE(DecodeBgr(StripSegments(jpeg, 0xC4), stripped));
    EXPECT_EQ(stripped.pixels, full.pixels);
    // A DHT with only the id-0 tables: ids 1 come from the defaults.
    SplitPicture picture = Split(jpeg);
    for (Segment& segment : picture.segments) {
        // Only each segment's first table byte is checked, so this removes the id-1 tables only
        // when each DHT holds a single table.
        if (segment.nMarker == 0xC4 && (segment.payload[0] & 0x0F) != 0)
            segment.nMarker = 0xE7; // made an application segment that is passed over
    }
    BgrPicture partial;
    ASSERT_TRUE(DecodeBgr(Join(picture), partial));
    EXPECT_EQ(partial.pixels, full.pixels);
}

TEST(JpegWrapper, ApplicationSegmentsAndCommentsDoNotChangeThePicture)
{
    const Bytes jpeg = EncodePicture(50, 30);
    BgrPicture expected;
    ASSERT_TRUE(DecodeBgr(jpeg, expected));
    // Each insert lands right after SOI, so the segments end up in reverse order of the calls,
    // with the APP2 segment first.
    Bytes decorated = InsertAfterSoi(jpeg, 0xFE, {'c', 'a', 'm', 'e', 'r', 'a'});
    decorated = InsertAfterSoi(decorated, 0xEE, {'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, 1});
    decorated = InsertAfterSoi(decorated, 0xE1, {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0});
    decorated = InsertAfterSoi(decorated, 0xE1, {'E', 'x', 'i', 'f', 0, 0});
    decorated = InsertAfterSoi(decorated, 0xE0, {'A', 'V', 'I', '1', 1, 0, 0, 0, 0x10, 0, 0, 0, 0, 0x0F});
    // This payload contains bytes that form SOI and EOI markers, so the segment has to be skipped
    // by its length.
    decorated = InsertAfterSoi(decorated, 0xE0, {'J', 'F', 'X', 'X', 0, 0x10, 0xFF, 0xD8, 0xFF, 0xD9});
    decorated = InsertAfterSoi(decorated, 0xE2, Bytes(300, 0x11));
    BgrPicture decoded;
    ASSERT_TRUE(DecodeBgr(decorated, decoded));
    EXPECT_EQ(decoded.pixels, expected.pixels);
}

TEST(JpegRestarts, MarkersAreConsumedWhateverTheirNumber)
{
    EncodeOptions o;
    o.nRestartInterval = 2;
    const Bytes jpeg = EncodePicture(96, 48, o);
    BgrPicture expected;
    ASSERT_TRUE(DecodeBgr(jpeg, expected));
    Bytes renumbered = jpeg;
    int32_t nRenumbered = 0;
    // From the first SOS on, FF D0 to FF D7 can only be restart markers, because a data byte FF is
    // always followed by a stuffed 00.
    for (size_t i = static_cast<size_t>(FindMarker(jpeg, 0xDA)); i + 1 < renumbered.size(); ++i) {
        if (renumbered[i] == 0xFF && renumbered[i + 1] >= 0xD0 && renumbered[i + 1] <= 0xD7) {
            renumbered[i + 1] = 0xD5;
            ++nRenumbered;
        }
    }
    // Makes sure markers were actually rewritten; otherwise the comparison below would prove
    // nothing.
    ASSERT_EQ(nRenumbered, 8);
    BgrPicture decoded;
    ASSERT_TRUE(DecodeBgr(renumbered, decoded));
    // Every restart now reads D5, and the pixels must still match, so the marker numbers play no
    // part in decoding.
    EXPECT_EQ(decoded.pixels, expected.pixels);
}

TEST(JpegWrapper, PicturesShareNothing)
{
    // The second picture's optimized tables are stripped: it must not borrow the first picture's.
    EncodeOptions optimized;
    optimized.bOptimize = true;
    const Bytes first = EncodePicture(64, 32, optimized);
    // Optimised tables are specific to each picture, and the second picture has all of its DHTs
    // before the first scan removed.
    const Bytes second = StripSegments(EncodePicture(64, 32, optimized), 0xC4);
    CJpegDecoder decoder;
    Bytes alone(Capacity(64, 32), 0);
    Bytes after(alone.size(), 0);
    BYTE* p = alone.data();
    // The first result is kept whatever it is; the second picture is not required to decode.
    const int32_t nAlone = decoder.Decode(second.data(), static_cast<int32_t>(second.size()), p, alone.size());
    Bytes scratch(alone.size(), 0);
    p = scratch.data();
    ASSERT_EQ(decoder.Decode(first.data(), static_cast<int32_t>(first.size()), p, scratch.size()), 1);
    p = after.data();
    // After the first picture has been decoded on the same object, the second must give the same
    // status and the same bytes as before.
    EXPECT_EQ(decoder.Decode(second.data(), static_cast<int32_t>(second.size()), p, after.size()), nAlone);
    EXPECT_EQ(after, alone);
}

TEST(JpegWrapper, ConcurrentDecodesEqualSequentialOnes)
{
    EncodeOptions progressive;
    progressive.bProgressive = true;
    const Bytes pictures[2] = {EncodePicture(160, 120), EncodePicture(120, 90, progressive)};
    BgrPicture expected[2];
    ASSERT_TRUE(DecodeBgr(pictures[0], expected[0]));
    ASSERT_TRUE(DecodeBgr(pictures[1], expected[1]));
    BgrPicture results[2][5];
    bool ok[2][5] = {};
    std::thread threads[2];
    for (int32_t t = 0; t < 2; ++t) {
        // t is captured by value, and each thread writes only its own row of ok and results.
        // DecodeBgr creates a new CJpegDecoder on every call.
        threads[t] = std::thread([&, t] {
            for (int32_t i = 0; i < 5; ++i)
                ok[t][i] = DecodeBgr(pictures[t], results[t][i]);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (int32_t t = 0; t < 2; ++t) {
        for (int32_t i = 0; i < 5; ++i) {
            EXPECT_TRUE(ok[t][i]);
            EXPECT_EQ(results[t][i].pixels, expected[t].pixels);
        }
    }
}

} // namespace
} // namespace jpeg_test
