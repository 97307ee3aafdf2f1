// Marker walk, segment readers, tables, colour decision, sampling class and geometry.

#include <gtest/gtest.h>

#include <memory>

#include "decoding/jpeg/our_jpeg_decoder.h"
#include "tests/decoding/jpeg/jpeg_stream_builder.h"
#include "tests/decoding/jpeg/jpeg_test_support.h"

namespace jpeg_test {
namespace {

// Every output starts at -1 so that a field the parser never wrote stays recognisable. The failing
// frame cases check that the width is still -1.
struct Header {
    int32_t nWidth = -1;
    int32_t nHeight = -1;
    int32_t nComponents = -1;
    int32_t nColor = -1;
    int32_t nSampling = -1;
    int32_t nPrecision = -1;
};

// The bytes outlive the decoder, which reads them in place.
struct Parsed {
    // Declared before the decoder, so it is destroyed after it. The decoder's source pointer
    // refers into this vector.
    Bytes bytes;
    // Kept on the heap and owned together with the bytes, so tests can read the decoder's members
    // after parsing.
    std::unique_ptr<COurJPEGDecoder> decoder = std::make_unique<COurJPEGDecoder>();
    Header header;
    int32_t nStatus = 0;
};

// The bytes are moved into a heap-allocated Parsed, so the data pointer handed to the decoder
// stays valid as long as the returned object lives.
std::unique_ptr<Parsed> Parse(Bytes bytes)
{
    auto parsed = std::make_unique<Parsed>();
    parsed->bytes = std::move(bytes);
    COurJPEGDecoder& d = *parsed->decoder;
    // Points the source at the stored bytes with position 0, so ParseHeader reads the stream from
    // its start.
    d.m_src.m_pData = parsed->bytes.data();
    d.m_src.m_nSize = static_cast<int32_t>(parsed->bytes.size());
    d.m_src.m_nPos = 0;
    Header& h = parsed->header;
    // Only the header is parsed. The test bodies then inspect the decoder's members for geometry,
    // tables and application segments.
    parsed->nStatus = d.ParseHeader(&h.nWidth, &h.nHeight, &h.nComponents, &h.nColor, &h.nSampling, &h.nPrecision);
    return parsed;
}

const Bytes kDqt0 = Dqt(0);
// Sof takes marker, precision, height, width and {id, h, v, quant table} per component. Here that
// is 64 wide and 48 high, with luma 2x2 and chroma 1x1.
const Bytes kSof420 = Sof(0xC0, 8, 48, 64, {{1, 2, 2, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}});
// Sos takes {id, DC table, AC table} per component. The luma uses tables 0 and the chroma uses
// tables 1.
const Bytes kSos3 = Sos({{1, 0, 0}, {2, 1, 1}, {3, 1, 1}});

// A header stream: SOI, the given segments, a three-component 4:2:0 frame and its scan header.
Bytes Stream(std::initializer_list<Bytes> before, const Bytes& sof = kSof420, const Bytes& sos = kSos3)
{
    Bytes bytes = kSoi;
    for (const Bytes& b : before)
        bytes.insert(bytes.end(), b.begin(), b.end());
    // The quantisation table always comes after the caller's segments and before the frame. EOI
    // follows the scan header with no entropy data between them.
    return Concat({bytes, kDqt0, sof, sos, kEoi});
}

TEST(JpegParserHeader, ReportsVgaPictureAndStopsOnFirstScanMarker)
{
    const Bytes source = MakePicture(640, 480, 3, 1);
    const Bytes jpeg = Encode(source.data(), 640, 480, EncodeOptions{});
    auto p = Parse(jpeg);
    ASSERT_EQ(p->nStatus, JpegOk);
    EXPECT_EQ(p->header.nWidth, 640);
    EXPECT_EQ(p->header.nHeight, 480);
    EXPECT_EQ(p->header.nComponents, 3);
    EXPECT_EQ(p->header.nColor, ColorYCbCr);
    EXPECT_EQ(p->header.nSampling, Sampling420);
    EXPECT_EQ(p->header.nPrecision, 8);
    // The header parse leaves the read position on the SOS marker itself.
    EXPECT_EQ(p->decoder->m_src.m_nPos, FindMarker(jpeg, 0xDA));
    EXPECT_EQ(p->decoder->m_nMcuWidth, 16);
    EXPECT_EQ(p->decoder->m_nMcuHeight, 16);
    // 640 / 16 = 40 MCUs a row and 480 / 16 = 30 rows, with no partial bottom row.
    EXPECT_EQ(p->decoder->m_nMcusPerRow, 40);
    EXPECT_EQ(p->decoder->m_nMcuRows, 30);
    EXPECT_EQ(p->decoder->m_nBottomRows, 0);
    EXPECT_EQ(p->decoder->m_bJfif, 1);
}

TEST(JpegParserHeader, GeometryOf422AndBottomRows)
{
    // 640 wide and 600 high with luma 2x1 gives 16x8 MCUs: 640 / 16 = 40 a row and 600 / 8 = 75
    // rows exactly.
    auto p = Parse(Stream({}, Sof(0xC0, 8, 600, 640, {{1, 2, 1, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}})));
    ASSERT_EQ(p->nStatus, JpegOk);
    EXPECT_EQ(p->header.nSampling, Sampling422);
    EXPECT_EQ(p->decoder->m_nMcuWidth, 16);
    EXPECT_EQ(p->decoder->m_nMcuHeight, 8);
    EXPECT_EQ(p->decoder->m_nMcusPerRow, 40);
    EXPECT_EQ(p->decoder->m_nMcuRows, 75);
    // With luma 2x2 the MCU is 16 high. 600 / 16 = 37.5 rounds up to 38 rows, and the last row
    // holds 600 - 37 * 16 = 8 picture rows.
    auto q = Parse(Stream({}, Sof(0xC0, 8, 600, 640, {{1, 2, 2, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}})));
    ASSERT_EQ(q->nStatus, JpegOk);
    EXPECT_EQ(q->decoder->m_nMcuRows, 38);
    EXPECT_EQ(q->decoder->m_nBottomRows, 8);
}

TEST(JpegParserMarkers, FillBytesStuffedBytesAndStrayRestartMarkersArePassedOver)
{
    // Fill bytes come before SOI. Between SOI and DQT sit stray data, a stuffed FF 00 and restart
    // marker RST3. Another FF fill pair comes before SOF.
    const Bytes bytes = Concat(
        {{0xFF, 0xFF, 0xFF, 0xD8, 0x12, 0xFF, 0x00, 0x34, 0xFF, 0xD3}, kDqt0, {0xFF, 0xFF}, kSof420, kSos3, kEoi});
    EXPECT_EQ(Parse(bytes)->nStatus, JpegOk);
}

TEST(JpegParserMarkers, TruncationsAndBadLengthsAreRefused)
{
    // A length field in the last two bytes of the data: three bytes must remain.
    EXPECT_EQ(Parse(Concat({kSoi, {0xFF, 0xFE, 0x00}}))->nStatus, JpegErrEndOfData);
    // A length past the data.
    EXPECT_EQ(Parse(Concat({kSoi, {0xFF, 0xFE, 0x00, 0x40, 0x41}}))->nStatus, JpegErrEndOfData);
    // A length below 2.
    EXPECT_EQ(Parse(Concat({kSoi, {0xFF, 0xE5, 0x00, 0x01, 0x00}}))->nStatus, JpegErrSegmentLength);
    // No EOI and no scan.
    EXPECT_EQ(Parse(Concat({kSoi, kDqt0, kSof420}))->nStatus, JpegErrEndOfData);
    // DRI with a length other than 4.
    EXPECT_EQ(Parse(Stream({MakeSegment(0xDD, {0, 0, 1})}))->nStatus, JpegErrSegmentLength);
}

TEST(JpegParserMarkers, StreamsWithoutUsableFrameAreRefused)
{
    // Three separate outcomes: no data at all, SOI then EOI with no frame, and a frame without any
    // scan. Only the last, which still ends in EOI, succeeds.
    EXPECT_EQ(Parse({})->nStatus, JpegErrEndOfData);
    EXPECT_EQ(Parse(Concat({kSoi, kEoi}))->nStatus, JpegErrFrameParams);
    EXPECT_EQ(Parse(Concat({kSoi, kDqt0, kSof420, kEoi}))->nStatus, JpegOk);
    // Height 0 here, and width 0 on the next line, are both refused as frame parameters.
    EXPECT_EQ(Parse(Stream({}, Sof(0xC0, 8, 0, 64, {{1, 1, 1, 0}}), Sos({{1, 0, 0}})))->nStatus, JpegErrFrameParams);
    EXPECT_EQ(Parse(Stream({}, Sof(0xC0, 8, 64, 0, {{1, 1, 1, 0}}), Sos({{1, 0, 0}})))->nStatus, JpegErrFrameParams);
    // The six payload bytes read as precision 8, height 8, width 8 and zero components.
    EXPECT_EQ(Parse(Concat({kSoi, MakeSegment(0xC0, {8, 0, 8, 0, 8, 0}), kEoi}))->nStatus, JpegErrFrameParams);
    // A few bytes declaring 65535 x 65535 are refused; 16384 a side and long thin pictures pass.
    EXPECT_EQ(Parse(Stream({}, Sof(0xC0, 8, 65535, 65535, {{1, 1, 1, 0}}), Sos({{1, 0, 0}})))->nStatus,
              JpegErrFrameParams);
    // 16384 x 16384 and 8 x 65535 both pass while 65535 x 65535 does not, so the refusal depends
    // on more than one side's size.
    EXPECT_EQ(Parse(Stream({}, Sof(0xC0, 8, 16384, 16384, {{1, 1, 1, 0}}), Sos({{1, 0, 0}})))->nStatus, JpegOk);
    EXPECT_EQ(Parse(Stream({}, Sof(0xC0, 8, 8, 65535, {{1, 1, 1, 0}}), Sos({{1, 0, 0}})))->nStatus, JpegOk);
}

TEST(JpegParserApp, JfifWithThumbnailJfxxAndAvi1)
{
    // Version 1.2, units 1, densities 0x0048 = 72 and 0x0060 = 96, then a 1x1 thumbnail and its
    // three bytes.
    Bytes jfif = {'J', 'F', 'I', 'F', 0, 1, 2, 1, 0, 72, 0, 96, 1, 1, 0x10, 0x20, 0x30};
    auto p = Parse(Stream({MakeSegment(0xE0, jfif)}));
    ASSERT_EQ(p->nStatus, JpegOk);
    EXPECT_EQ(p->decoder->m_bJfif, 1);
    EXPECT_EQ(p->decoder->m_nJfifMajor, 1);
    EXPECT_EQ(p->decoder->m_nJfifMinor, 2);
    EXPECT_EQ(p->decoder->m_nJfifUnits, 1);
    EXPECT_EQ(p->decoder->m_nJfifXDensity, 72);
    EXPECT_EQ(p->decoder->m_nJfifYDensity, 96);
    EXPECT_EQ(p->decoder->m_nJfifThumbWidth, 1);
    EXPECT_EQ(p->decoder->m_nJfifThumbHeight, 1);
    EXPECT_EQ(p->decoder->m_bJfxx, 0);

    // JFXX with extension code 0x13, followed by two bytes.
    auto x = Parse(Stream({MakeSegment(0xE0, {'J', 'F', 'X', 'X', 0, 0x13, 9, 9})}));
    ASSERT_EQ(x->nStatus, JpegOk);
    EXPECT_EQ(x->decoder->m_bJfxx, 1);
    EXPECT_EQ(x->decoder->m_nJfxxCode, 0x13);

    // Length 16: polarity, reserved byte and both field sizes; 17: polarity only; 15: passed over.
    const Bytes avi = {'A', 'V', 'I', '1', 2, 7, 0, 0, 1, 0, 0, 0, 0, 0xF0};
    auto a = Parse(Stream({MakeSegment(0xE0, avi)}));
    ASSERT_EQ(a->nStatus, JpegOk);
    EXPECT_EQ(a->decoder->m_bAvi1, 1);
    EXPECT_EQ(a->decoder->m_nAvi1Polarity, 2);
    EXPECT_EQ(a->decoder->m_nAvi1Reserved, 7);
    EXPECT_EQ(a->decoder->m_nAvi1FieldSize, 256u);
    EXPECT_EQ(a->decoder->m_nAvi1FieldSizeLessPadding, 0xF0u);
    Bytes avi17 = avi;
    avi17.push_back(0);
    // One extra byte makes the length 17, where only the polarity is read and the field size stays
    // 0.
    auto b = Parse(Stream({MakeSegment(0xE0, avi17)}));
    ASSERT_EQ(b->nStatus, JpegOk);
    EXPECT_EQ(b->decoder->m_nAvi1Polarity, 2);
    EXPECT_EQ(b->decoder->m_nAvi1FieldSize, 0u);
    // Cut to 13 payload bytes, a length of 15, the segment is not recorded as AVI1.
    auto c = Parse(Stream({MakeSegment(0xE0, Bytes(avi.begin(), avi.end() - 1))}));
    ASSERT_EQ(c->nStatus, JpegOk);
    EXPECT_EQ(c->decoder->m_bAvi1, 0);
    // An identifier cut off by the end of the data is not read past it.
    EXPECT_EQ(Parse(Concat({kSoi, {0xFF, 0xE0, 0x00, 0x05, 'A', 'V', 'I'}}))->nStatus, JpegErrEndOfData);
}

TEST(JpegParserApp, ExifAdobeAndComment)
{
    // A six-byte Exif header is followed by four data bytes. m_nExifSize counts all ten, while
    // m_pExif starts after the header at 'M'.
    auto e = Parse(Stream({MakeSegment(0xE1, {'E', 'x', 'i', 'f', 0, 0, 'M', 'M', 0, 42})}));
    ASSERT_EQ(e->nStatus, JpegOk);
    EXPECT_EQ(e->decoder->m_bExif, 1);
    EXPECT_EQ(e->decoder->m_nExifSize, 10);
    EXPECT_EQ(e->decoder->m_pExif[0], 'M');
    EXPECT_EQ(e->decoder->m_pExif[3], 42);
    // Exif segments without payload (with or without the pad byte) are recorded and passed over.
    for (const Bytes& payload : {Bytes{'E', 'x', 'i', 'f', 0, 0}, Bytes{'E', 'x', 'i', 'f', 0}}) {
        auto empty = Parse(Stream({MakeSegment(0xE1, payload)}));
        ASSERT_EQ(empty->nStatus, JpegOk);
        EXPECT_EQ(empty->decoder->m_bExif, 1);
        EXPECT_EQ(empty->decoder->m_nExifSize, static_cast<int32_t>(payload.size()));
        // With no data after the identifier, the pointer stays null while the size still counts
        // the identifier bytes.
        EXPECT_EQ(empty->decoder->m_pExif, nullptr);
        EXPECT_EQ(empty->header.nWidth, 64);
    }
    // An APP1 with a different identifier is passed over without error.
    EXPECT_EQ(Parse(Stream({MakeSegment(0xE1, {'h', 't', 't', 'p'})}))->nStatus, JpegOk);

    // Version 0x0064 = 100, flags 1 and 2, and transform 1.
    auto a = Parse(Stream({MakeSegment(0xEE, {'A', 'd', 'o', 'b', 'e', 0, 100, 0, 1, 0, 2, 1})}));
    ASSERT_EQ(a->nStatus, JpegOk);
    EXPECT_EQ(a->decoder->m_bAdobe, 1);
    EXPECT_EQ(a->decoder->m_nAdobeVersion, 100);
    EXPECT_EQ(a->decoder->m_nAdobeFlags0, 1);
    EXPECT_EQ(a->decoder->m_nAdobeFlags1, 2);
    EXPECT_EQ(a->decoder->m_nAdobeTransform, 1);

    // Two comments, the second one empty. The recorded size and text are those of the last one.
    auto c = Parse(Stream({MakeSegment(0xFE, {'c', 'a', 'm'}), MakeSegment(0xFE, {})}));
    ASSERT_EQ(c->nStatus, JpegOk);
    EXPECT_EQ(c->decoder->m_bComment, 1);
    EXPECT_EQ(c->decoder->m_nCommentSize, 0);
    EXPECT_EQ(c->decoder->m_pComment[0], '\0');
}

TEST(JpegParserTables, HuffmanSegments)
{
    // The code counts add up to 1 + 5 + 6 * 1 = 12, one for each of the twelve values.
    const Bytes bits = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
    const Bytes vals = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    // DhtTable takes class, id, counts and values. One segment carries DC table 0 and AC table 3,
    // and the untouched DC table 1 stays marked empty.
    auto two = Parse(Stream({MakeSegment(0xC4, Concat({DhtTable(0, 0, bits, vals), DhtTable(1, 3, bits, vals)}))}));
    ASSERT_EQ(two->nStatus, JpegOk);
    EXPECT_EQ(two->decoder->m_dcTables[0].m_bValid, 1);
    EXPECT_EQ(two->decoder->m_acTables[3].m_bValid, 1);
    EXPECT_EQ(two->decoder->m_acTables[3].m_nClass, 1);
    EXPECT_EQ(two->decoder->m_dcTables[1].m_bEmpty, 1);

    // The trailing 16 bytes give a second table's class byte but only 15 of its 16 counts.
    EXPECT_EQ(Parse(Stream({MakeSegment(0xC4, Concat({DhtTable(0, 0, bits, vals), Bytes(16, 0)}))}))->nStatus,
              JpegErrSegmentLength);
    // A single trailing byte gives a class byte with no counts.
    EXPECT_EQ(Parse(Stream({MakeSegment(0xC4, Concat({DhtTable(0, 0, bits, vals), Bytes(1, 0)}))}))->nStatus,
              JpegErrSegmentLength);
    // Counts of 2 at length 15 and 255 at length 16 sum to 257 codes.
    Bytes many(16, 0);
    many[15] = 255;
    many[14] = 2;
    EXPECT_EQ(Parse(Stream({MakeSegment(0xC4, DhtTable(1, 0, many, Bytes(257, 1)))}))->nStatus, JpegErrHuffmanCounts);
    // The counts promise 12 values, but only 11 follow.
    EXPECT_EQ(Parse(Stream({MakeSegment(0xC4, DhtTable(0, 0, bits, Bytes(11, 1)))}))->nStatus, JpegErrHuffmanCounts);
    // Table id 4 lies past the four slots 0 .. 3.
    EXPECT_EQ(Parse(Stream({MakeSegment(0xC4, DhtTable(0, 4, bits, vals))}))->nStatus, JpegErrHuffmanCounts);
    // Counts that over-subscribe the code space build no table.
    Bytes bad(16, 0);
    // Three codes of length 1 do not fit, since only two 1-bit codes exist. The segment is read,
    // but building the table fails.
    bad[0] = 3;
    EXPECT_EQ(Parse(Stream({MakeSegment(0xC4, DhtTable(0, 0, bad, {1, 2, 3}))}))->nStatus, JpegErrInternal);
}

TEST(JpegParserTables, QuantisationSegments)
{
    // Table id 4 in the DQT header byte.
    EXPECT_EQ(Parse(Stream({Dqt(4)}))->nStatus, JpegErrQuantTableId);
    // Header byte 0x01 selects 8-bit table 1 and 0x02 selects 8-bit table 2, 64 values each. Table
    // 3 is never filled.
    auto two = Parse(Stream({MakeSegment(0xDB, Concat({Bytes{0x01}, Bytes(64, 9), Bytes{0x02}, Bytes(64, 7)}))}));
    ASSERT_EQ(two->nStatus, JpegOk);
    EXPECT_EQ(two->decoder->m_quantTables[1].m_bValid, 1);
    EXPECT_EQ(two->decoder->m_quantTables[2].m_pRaw[63], 7);
    EXPECT_EQ(two->decoder->m_quantTables[3].m_bValid, 0);

    // 16-bit values keep all 16 bits and use 129 bytes per table.
    Bytes wide = {0x13};
    for (int32_t i = 0; i < 64; ++i) {
        wide.push_back(0x12);
        wide.push_back(static_cast<uint8_t>(i));
    }
    auto w = Parse(Stream({MakeSegment(0xDB, wide)}));
    ASSERT_EQ(w->nStatus, JpegOk);
    EXPECT_EQ(w->decoder->m_quantTables[3].m_pRaw[0], 0x1200);
    EXPECT_EQ(w->decoder->m_quantTables[3].m_pRaw[5], 0x1205);
    // Precision nibble 2 is refused as a table id error whether or not the table is complete. The
    // same short table with nibble 1 fails on length instead.
    wide[0] = 0x23;
    EXPECT_EQ(Parse(Stream({MakeSegment(0xDB, wide)}))->nStatus, JpegErrQuantTableId);
    EXPECT_EQ(Parse(Stream({MakeSegment(0xDB, Bytes(wide.begin(), wide.end() - 1))}))->nStatus, JpegErrQuantTableId);
    wide[0] = 0x13;
    EXPECT_EQ(Parse(Stream({MakeSegment(0xDB, Bytes(wide.begin(), wide.end() - 1))}))->nStatus, JpegErrSegmentLength);
}

// A frame and scan header pair, with the status expected from ParseHeader and, only when that
// status is JpegOk, the sampling class.
struct FrameCase {
    const char* szName;
    Bytes sof;
    Bytes sos;
    int32_t nStatus;
    int32_t nSampling;
};

const Bytes kSos1 = Sos({{1, 0, 0}});

// Sos's optional arguments are Ss, Se, Ah and Al, which serve as predictor and point transform in
// lossless frames. The rows show DCT frames accepted only at precision 8, lossless with one
// component up to precision 16, and MCUs above 10 blocks refused (4x2 + 2x1 + 2x1 = 12).
// Progressive bands must lie within 0 .. 63 with Ss <= Se, and Al is refused above 13.
const FrameCase kFrames[] = {
    {"Sof0Precision12", Sof(0xC0, 12, 8, 8, {{1, 1, 1, 0}}), kSos1, JpegErrUnsupported, 0},
    {"Sof2Precision12", Sof(0xC2, 12, 8, 8, {{1, 1, 1, 0}}), Sos({{1, 0, 0}}, 0, 0), JpegErrUnsupported, 0},
    {"Sof1Extended", Sof(0xC1, 8, 8, 8, {{1, 1, 1, 0}}), kSos1, JpegOk, Sampling444},
    {"Sof3ThreeComponents", Sof(0xC3, 8, 8, 8, {{1, 1, 1, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}}), kSos1, JpegErrUnsupported,
     0},
    {"Sof3Precision1", Sof(0xC3, 1, 8, 8, {{1, 1, 1, 0}}), Sos({{1, 0, 0}}, 1, 0), JpegErrFrameParams, 0},
    {"Sof3Precision16", Sof(0xC3, 16, 8, 8, {{1, 1, 1, 0}}), Sos({{1, 0, 0}}, 1, 0, 0, 15), JpegOk, Sampling444},
    {"Sof5Hierarchical", Sof(0xC5, 8, 8, 8, {{1, 1, 1, 0}}), kSos1, JpegErrUnsupported, 0},
    {"Sof9Arithmetic", Sof(0xC9, 8, 8, 8, {{1, 1, 1, 0}}), kSos1, JpegErrUnsupported, 0},
    {"Sof15", Sof(0xCF, 8, 8, 8, {{1, 1, 1, 0}}), kSos1, JpegErrUnsupported, 0},
    {"ZeroFactor", Sof(0xC0, 8, 8, 8, {{1, 0, 1, 0}}), kSos1, JpegErrFrameParams, 0},
    {"FiveComponents", Sof(0xC0, 8, 8, 8, {{1, 1, 1, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}, {4, 1, 1, 0}, {5, 1, 1, 0}}),
     kSos1, JpegErrFrameParams, 0},
    {"QuantIdAbove3", Sof(0xC0, 8, 8, 8, {{1, 1, 1, 4}}), kSos1, JpegErrQuantTableId, 0},
    {"Sampling420", Sof(0xC0, 8, 8, 8, {{1, 2, 2, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}}), kSos3, JpegOk, Sampling420},
    {"UnequalChroma", Sof(0xC0, 8, 8, 8, {{1, 2, 2, 0}, {2, 1, 1, 0}, {3, 2, 1, 0}}), kSos3, JpegOk, SamplingOther},
    {"Sampling411", Sof(0xC0, 8, 8, 8, {{1, 4, 1, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}}), kSos3, JpegOk, SamplingOther},
    {"Encoder422As2x2And1x2", Sof(0xC0, 8, 8, 8, {{1, 2, 2, 0}, {2, 1, 2, 0}, {3, 1, 2, 0}}), kSos3, JpegOk,
     Sampling422},
    {"Encoder444As1x2", Sof(0xC0, 8, 8, 8, {{1, 1, 2, 0}, {2, 1, 2, 0}, {3, 1, 2, 0}}), kSos3, JpegOk, Sampling444},
    {"InterleavedMcuOver10Blocks", Sof(0xC0, 8, 8, 8, {{1, 4, 2, 0}, {2, 2, 1, 0}, {3, 2, 1, 0}}), kSos3,
     JpegErrFrameParams, 0},
    {"Sampling440", Sof(0xC0, 8, 8, 8, {{1, 1, 2, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}}), kSos3, JpegOk, Sampling440},
    {"FourComponents420", Sof(0xC0, 8, 8, 8, {{1, 2, 2, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}, {4, 2, 2, 0}}),
     Sos({{1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}}), JpegOk, Sampling420},
    {"FourComponentsUnequalK", Sof(0xC0, 8, 8, 8, {{1, 2, 2, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}, {4, 1, 1, 0}}),
     Sos({{1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}}), JpegOk, SamplingOther},
    {"OneComponent2x2", Sof(0xC0, 8, 8, 8, {{1, 2, 2, 0}}), kSos1, JpegErrSampling, 0},
    {"TwoComponents", Sof(0xC0, 8, 8, 8, {{1, 1, 1, 0}, {2, 1, 1, 0}}), Sos({{1, 0, 0}, {2, 0, 0}}), JpegOk, 0},
    {"ScanTwoOfThreeSequential", kSof420, Sos({{1, 0, 0}, {2, 0, 0}}), JpegErrUnsupported, 0},
    {"ScanTwoOfThreeProgressive", Sof(0xC2, 8, 8, 8, {{1, 2, 2, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}}),
     Sos({{1, 0, 0}, {2, 0, 0}}, 0, 0), JpegOk, Sampling420},
    {"ScanNoComponents", kSof420, MakeSegment(0xDA, {0, 0, 63, 0}), JpegErrScanComponentCount, 0},
    {"ScanFiveComponents", kSof420, MakeSegment(0xDA, {5, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 0, 63, 0}),
     JpegErrScanComponentCount, 0},
    {"ScanUnknownId", kSof420, Sos({{1, 0, 0}, {2, 0, 0}, {9, 0, 0}}), JpegErrScanComponentId, 0},
    {"ScanRepeatsComponent", kSof420, Sos({{1, 0, 0}, {2, 0, 0}, {2, 0, 0}}), JpegErrScanComponentId, 0},
    {"ScanOutOfFrameOrder", kSof420, Sos({{1, 0, 0}, {3, 0, 0}, {2, 0, 0}}), JpegErrScanComponentId, 0},
    {"ScanTableIdAbove3", kSof420, Sos({{1, 4, 0}, {2, 0, 0}, {3, 0, 0}}), JpegErrScanComponentId, 0},
    {"ScanLengthWrong", kSof420, MakeSegment(0xDA, {1, 1, 0, 0, 63, 0, 0}), JpegErrSegmentLength, 0},
    {"ProgressiveBandPast63", Sof(0xC2, 8, 8, 8, {{1, 1, 1, 0}}), Sos({{1, 0, 0}}, 1, 64), JpegErrFrameParams, 0},
    {"ProgressiveBandReversed", Sof(0xC2, 8, 8, 8, {{1, 1, 1, 0}}), Sos({{1, 0, 0}}, 9, 3), JpegErrFrameParams, 0},
    {"ProgressiveDcWithAc", Sof(0xC2, 8, 8, 8, {{1, 1, 1, 0}}), Sos({{1, 0, 0}}, 0, 5), JpegErrFrameParams, 0},
    {"ProgressiveAcInterleaved", Sof(0xC2, 8, 8, 8, {{1, 1, 1, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}}),
     Sos({{1, 0, 0}, {2, 0, 0}}, 1, 5), JpegErrFrameParams, 0},
    {"ProgressiveAlAbove13", Sof(0xC2, 8, 8, 8, {{1, 1, 1, 0}}), Sos({{1, 0, 0}}, 0, 0, 0, 14), JpegErrFrameParams, 0},
    {"ProgressiveRefineSkipsBits", Sof(0xC2, 8, 8, 8, {{1, 1, 1, 0}}), Sos({{1, 0, 0}}, 0, 0, 3, 1), JpegErrFrameParams,
     0},
    {"LosslessPredictor0", Sof(0xC3, 8, 8, 8, {{1, 1, 1, 0}}), Sos({{1, 0, 0}}, 0, 0), JpegErrFrameParams, 0},
    {"LosslessPredictor8", Sof(0xC3, 8, 8, 8, {{1, 1, 1, 0}}), Sos({{1, 0, 0}}, 8, 0), JpegErrFrameParams, 0},
    {"LosslessPointTransformAtPrecision", Sof(0xC3, 8, 8, 8, {{1, 1, 1, 0}}), Sos({{1, 0, 0}}, 1, 0, 0, 8),
     JpegErrFrameParams, 0},
};

class JpegParserFrameTest : public ::testing::TestWithParam<FrameCase> {};

// Failing cases must leave the width at its starting -1, which shows the outputs are written only
// on success.
TEST_P(JpegParserFrameTest, StatusAndSampling)
{
    const FrameCase& c = GetParam();
    auto p = Parse(Stream({}, c.sof, c.sos));
    EXPECT_EQ(p->nStatus, c.nStatus);
    if (c.nStatus == JpegOk)
        EXPECT_EQ(p->header.nSampling, c.nSampling);
    else
        EXPECT_EQ(p->header.nWidth, -1);
}

INSTANTIATE_TEST_SUITE_P(Frames, JpegParserFrameTest, ::testing::ValuesIn(kFrames),
                         [](const ::testing::TestParamInfo<FrameCase>& info) {
                             return std::string(info.param.szName);
                         });

TEST(JpegParserFrame, SecondFrameHeaderAndScanBeforeFrameAreRefused)
{
    // A second SOF is unsupported, and a scan ahead of any frame has no components to match its
    // ids.
    EXPECT_EQ(Parse(Concat({kSoi, kDqt0, kSof420, kSof420, kSos3, kEoi}))->nStatus, JpegErrUnsupported);
    EXPECT_EQ(Parse(Concat({kSoi, kSos3, kSof420, kEoi}))->nStatus, JpegErrScanComponentId);
}

TEST(JpegParserColor, DecidedFromJfifAdobeAndComponentCount)
{
    const Bytes jfif = MakeSegment(0xE0, {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0});
    // An Adobe payload with version 100, zero flags and the given transform in the last byte.
    auto adobe = [](uint8_t nTransform) {
        return MakeSegment(0xEE, {'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, nTransform});
    };
    const Bytes sof1 = Sof(0xC0, 8, 8, 8, {{1, 1, 1, 0}});
    const Bytes sof4 = Sof(0xC0, 8, 8, 8, {{1, 1, 1, 0}, {2, 1, 1, 0}, {3, 1, 1, 0}, {4, 1, 1, 0}});
    const Bytes sos4 = Sos({{1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0}});
    // With three components, Adobe transform 0 overrides the JFIF segment and gives RGB.
    EXPECT_EQ(Parse(Stream({jfif, adobe(0)}))->header.nColor, ColorRGB);
    EXPECT_EQ(Parse(Stream({jfif}))->header.nColor, ColorYCbCr);
    // One component with Adobe transform 1 reports YCbCr, while transform 0 or no Adobe segment
    // gives grey.
    EXPECT_EQ(Parse(Stream({adobe(1)}, sof1, kSos1))->header.nColor, ColorYCbCr);
    EXPECT_EQ(Parse(Stream({adobe(0)}, sof1, kSos1))->header.nColor, ColorGray);
    EXPECT_EQ(Parse(Stream({}, sof1, kSos1))->header.nColor, ColorGray);
    // Four components give Other with no Adobe segment, CMYK with transform 0 and YCCK with
    // transform 2.
    EXPECT_EQ(Parse(Stream({}, sof4, sos4))->header.nColor, ColorOther);
    EXPECT_EQ(Parse(Stream({adobe(0)}, sof4, sos4))->header.nColor, ColorCMYK);
    EXPECT_EQ(Parse(Stream({adobe(2)}, sof4, sos4))->header.nColor, ColorYCCK);
    // An unknown transform 7 on the three-component frame yields Other.
    EXPECT_EQ(Parse(Stream({adobe(7)}))->header.nColor, ColorOther);
}

} // namespace
} // namespace jpeg_test
