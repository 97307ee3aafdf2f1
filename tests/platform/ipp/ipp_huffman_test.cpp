// Huffman table building and the entropy decoders on hand-made streams.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "platform/ipp/ipp_jpeg.h"
#include "tests/platform/ipp/aligned_block.h"
#include "tests/platform/ipp/entropy_exercise.h"
#include "tests/support/jpeg_bit_writer.h"

namespace {

// The luminance DC table: one 2-bit code, five 3-bit codes, then one code each of 4 to 9 bits, for
// categories 0 to 11.
const uint8_t kDcBits[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
const uint8_t kDcVals[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
// The luminance AC table: 162 codes, the last 125 (0x7d) of them 16 bits long, covering the
// run/size symbols plus EOB 0x00 and ZRL 0xF0.
const uint8_t kAcBits[16] = {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d};
const uint8_t kAcVals[162] = {
    0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22, 0x71,
    0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72,
    0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37,
    0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59,
    0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
    0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3,
    0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3,
    0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2,
    0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa};

// Maps a zigzag index to the natural row-major index within the 8x8 block.
const int kZigzag[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
                         41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
                         30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

using ipp_test::AlignedPtr;

// A decode table built from BITS and HUFFVAL, plus the code of every symbol for the writer below.
struct Table {
    AlignedPtr<IppJpegHuffmanSpec> huffman;
    // code and length are indexed by symbol value; a symbol absent from the table keeps length 0.
    std::array<uint32_t, 256> code{};
    std::array<int, 256> length{};

    Table(const uint8_t* bits, const uint8_t* vals)
    {
        int32_t size = 0;
        EXPECT_EQ(ippJpegHuffmanSpecSize(&size), 0);
        huffman.reset(static_cast<IppJpegHuffmanSpec*>(ippMallocAligned(size)));
        EXPECT_EQ(ippJpegHuffmanSpecInit(bits, vals, huffman.get()), 0);
        uint32_t c = 0;
        int k = 0;
        // Canonical code assignment: codes of one length are consecutive, and moving on to the
        // next length doubles the counter. With kDcBits, symbol 0 gets 00, symbols 1 to 5 get 010
        // to 110, and symbol 6 gets 1110.
        for (int len = 1; len <= 16; ++len, c <<= 1) {
            for (int i = 0; i < bits[len - 1]; ++i, ++c, ++k) {
                code[vals[k]] = c;
                length[vals[k]] = len;
            }
        }
    }
};

// Adds Huffman symbols and the magnitude bits that follow them.
class BitWriter : public JpegBitWriter {
public:
    void Symbol(const Table& t, int sym) { Put(t.code[sym], t.length[sym]); }
    // Negative values are written as v + 2^size - 1, the JPEG one's-complement form: -2 in 2 bits
    // becomes 01, while 5 in 3 bits stays 101.
    void Value(int32_t v, int size) { Put(static_cast<uint32_t>(v >= 0 ? v : v + (1 << size) - 1), size); }
};

// Returns the bit count of |v|, e.g. 5 gives 3 and 0 gives 0; this is the size half of a DC or AC
// symbol.
int Category(int32_t v)
{
    int s = 0;
    for (uint32_t a = static_cast<uint32_t>(v < 0 ? -v : v); a != 0; a >>= 1) {
        ++s;
    }
    return s;
}

// Encodes one block as baseline Huffman data. The DC difference from *lastDc comes first, then the
// AC coefficients in zigzag order as run/size symbols. Each full 16 zeros before a nonzero value
// becomes 0xF0, and trailing zeros become 0x00. *lastDc is updated for the next block.
void WriteBlock(BitWriter& w, const Table& dc, const Table& ac, const int16_t* block, int16_t* lastDc)
{
    const int32_t diff = block[0] - *lastDc;
    *lastDc = block[0];
    const int s = Category(diff);
    w.Symbol(dc, s);
    w.Value(diff, s);
    int run = 0;
    for (int k = 1; k < 64; ++k) {
        const int16_t v = block[kZigzag[k]];
        if (v == 0) {
            ++run;
            continue;
        }
        // ZRL symbols are written only before a nonzero coefficient; a trailing run of any length
        // becomes a single EOB.
        for (; run > 15; run -= 16) {
            w.Symbol(ac, 0xF0);
        }
        const int size = Category(v);
        w.Symbol(ac, (run << 4) | size);
        w.Value(v, size);
        run = 0;
    }
    if (run > 0) {
        w.Symbol(ac, 0x00);
    }
}

// The data in a heap block of exactly its size, so that any read past it is caught.
struct Data {
    explicit Data(const std::vector<uint8_t>& bytes) : size(static_cast<int32_t>(bytes.size()))
    {
        // make_unique gives a distinct allocation even for zero bytes; the memcpy is skipped in
        // that case, since data() may then be null.
        p = std::make_unique<uint8_t[]>(bytes.size());
        if (!bytes.empty()) {
            std::memcpy(p.get(), bytes.data(), bytes.size());
        }
    }
    std::unique_ptr<uint8_t[]> p;
    int32_t size;
};

// Allocates and initialises the per-stream bit state, which the tests reinitialise at each
// restart.
struct State {
    State()
    {
        int32_t size = 0;
        EXPECT_EQ(ippJpegHuffmanStateSize(&size), 0);
        ptr.reset(static_cast<IppJpegHuffmanState*>(ippMallocAligned(size)));
        EXPECT_EQ(ippJpegHuffmanStateInit(ptr.get()), 0);
    }
    AlignedPtr<IppJpegHuffmanState> ptr;
};

TEST(IppHuffmanSpec, RefusesInvalidCounts)
{
    struct Row {
        const char* name;
        std::array<uint8_t, 16> bits;
        bool ok;
    };
    // Rows are judged by the Kraft sum and by the 256-value limit. Three 1-bit codes exceed the
    // two that exist, 1/2 + 1/4 + 3/8 = 9/8 is over one, and 2 + 255 = 257 codes overflow HUFFVAL.
    // An empty table and a complete code ending in all ones are accepted.
    const Row rows[] = {
        {"luminance DC", {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}, true},
        {"complete code with all-ones", {2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, true},
        {"empty", {}, true},
        {"three codes of one bit", {3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false},
        {"over-subscribed at length 3", {1, 1, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, false},
        {"255 codes of sixteen bits", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255}, true},
        {"257 codes", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 255}, false},
    };
    int32_t size = 0;
    ASSERT_EQ(ippJpegHuffmanSpecSize(&size), 0);
    AlignedPtr<IppJpegHuffmanSpec> huffman(static_cast<IppJpegHuffmanSpec*>(ippMallocAligned(size)));
    uint8_t vals[256] = {};
    for (const Row& r : rows) {
        EXPECT_EQ(ippJpegHuffmanSpecInit(r.bits.data(), vals, huffman.get()) == 0, r.ok) << r.name;
    }
    // A null BITS, HUFFVAL or spec pointer must each fail with a negative status.
    EXPECT_LT(ippJpegHuffmanSpecInit(nullptr, vals, huffman.get()), 0);
    EXPECT_LT(ippJpegHuffmanSpecInit(kDcBits, nullptr, huffman.get()), 0);
    EXPECT_LT(ippJpegHuffmanSpecInit(kDcBits, kDcVals, nullptr), 0);
}

TEST(IppHuffmanDecode, RandomBlocksRoundTripWithStuffingAndRestarts)
{
    const Table dc(kDcBits, kDcVals);
    const Table ac(kAcBits, kAcVals);
    std::mt19937 rng(3);
    // Seven blocks per restart interval, with markers cycling D0 to D7: block 7 is preceded by D0,
    // block 14 by D1, and block 63 by D0 again.
    constexpr int kInterval = 7;
    std::vector<std::array<int16_t, 64>> blocks(400);
    BitWriter w;
    int16_t lastDc = 0;
    for (size_t i = 0; i < blocks.size(); ++i) {
        if (i != 0 && i % kInterval == 0) {
            w.Marker(static_cast<uint8_t>(0xD0 + (i / kInterval - 1) % 8));
            lastDc = 0;
        }
        auto& b = blocks[i];
        b.fill(0);
        // DC in -1023..1023 keeps the difference between blocks within category 11, the largest
        // one in kDcVals.
        b[0] = static_cast<int16_t>(static_cast<int32_t>(rng() % 2047) - 1023);
        // Up to 39 random positions, which may repeat and may include 0, get values in the same
        // range; category 10 at most fits the AC table.
        const int n = static_cast<int>(rng() % 40);
        for (int j = 0; j < n; ++j) {
            b[rng() % 64] = static_cast<int16_t>(static_cast<int32_t>(rng() % 2047) - 1023);
        }
        WriteBlock(w, dc, ac, b.data(), &lastDc);
    }
    // EOI ends the stream; after the last block the decoder must report it, as checked at the end.
    w.Marker(0xD9);
    const Data data(w.bytes);
    State state;
    int32_t pos = 0;
    int32_t marker = 0;
    int16_t pred = 0;
    for (size_t i = 0; i < blocks.size(); ++i) {
        if (i != 0 && i % kInterval == 0) {
            // The restart: the decoder may already hold the marker, or finds it after the padding.
            if (marker == 0) {
                // Skips padding up to the next 0xFF that is followed by a byte that is neither a
                // stuffed 0x00 nor a fill 0xFF.
                while (pos + 1 < data.size &&
                       !(data.p[pos] == 0xFF && data.p[pos + 1] != 0 && data.p[pos + 1] != 0xFF)) {
                    ++pos;
                }
                ASSERT_LT(pos + 1, data.size);
                marker = data.p[pos + 1];
                pos += 2;
            }
            ASSERT_EQ(marker, static_cast<int32_t>(0xD0 + (i / kInterval - 1) % 8)) << i;
            marker = 0;
            pred = 0;
            // A restart resets the predictor and the bit state, matching the encoder's zeroing of
            // lastDc.
            ASSERT_EQ(ippJpegHuffmanStateInit(state.ptr.get()), 0);
        }
        alignas(32) int16_t out[64];
        // Prefilled with 0x55 bytes, so any coefficient the decoder fails to write shows up as a
        // mismatch.
        std::memset(out, 0x55, sizeof(out));
        ASSERT_EQ(ippJpegDecodeBlock(data.p.get(), data.size, &pos, out, &pred, &marker, dc.huffman.get(),
                                     ac.huffman.get(), state.ptr.get()),
                  0)
            << i;
        ASSERT_TRUE(std::equal(blocks[i].begin(), blocks[i].end(), out)) << i;
    }
    EXPECT_EQ(marker, 0xD9);
    // The whole stream, EOI included, must be consumed.
    EXPECT_EQ(pos, data.size);
}

TEST(IppHuffmanDecode, MarkerIsReportedAndRestartContinues)
{
    const Table dc(kDcBits, kDcVals);
    const Table ac(kAcBits, kAcVals);
    int16_t first[64] = {12, 0, 0, 0, 0, 0, 0, 0, 3};
    int16_t second[64] = {-7, 5};
    BitWriter w;
    int16_t lastDc = 0;
    WriteBlock(w, dc, ac, first, &lastDc);
    w.Marker(0xD3);
    // The position just past the two bytes of the RST3 marker, where the decoder must stop.
    const auto afterMarker = static_cast<int32_t>(w.bytes.size());
    // Fill bytes before the next marker are not data.
    lastDc = 0;
    WriteBlock(w, dc, ac, second, &lastDc);
    w.Pad();
    // After the second block's padding come fill bytes of 0xFF, which the decoder must skip before
    // it reports D9.
    w.bytes.insert(w.bytes.end(), {0xFF, 0xFF, 0xFF, 0xD9});
    const Data data(w.bytes);
    State state;
    int32_t pos = 0;
    int32_t marker = 0;
    int16_t pred = 0;
    int16_t out[64];
    ASSERT_EQ(ippJpegDecodeBlock(data.p.get(), data.size, &pos, out, &pred, &marker, dc.huffman.get(), ac.huffman.get(),
                                 state.ptr.get()),
              0);
    EXPECT_TRUE(std::equal(out, out + 64, first));
    EXPECT_EQ(marker, 0xD3);
    EXPECT_EQ(pos, afterMarker);
    // While a marker is held no byte is read: a further block fails on the padding bits or runs dry.
    int32_t heldPos = pos;
    // The return value is ignored; only the unchanged position matters here.
    ippJpegDecodeBlock(data.p.get(), data.size, &heldPos, out, &pred, &marker, dc.huffman.get(), ac.huffman.get(),
                       state.ptr.get());
    EXPECT_EQ(heldPos, afterMarker);
    // Resets as a restart would, so the second block decodes from the byte after the marker.
    ASSERT_EQ(ippJpegHuffmanStateInit(state.ptr.get()), 0);
    marker = 0;
    pred = 0;
    ASSERT_EQ(ippJpegDecodeBlock(data.p.get(), data.size, &pos, out, &pred, &marker, dc.huffman.get(), ac.huffman.get(),
                                 state.ptr.get()),
              0);
    EXPECT_TRUE(std::equal(out, out + 64, second));
    EXPECT_EQ(marker, 0xD9);
    EXPECT_EQ(pos, data.size);
}

TEST(IppHuffmanDecode, TruncatedAndHostileDataFail)
{
    const Table dc(kDcBits, kDcVals);
    const Table ac(kAcBits, kAcVals);
    int16_t block[64] = {100, -3, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                         0,   0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                         0,   0,  0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9};
    BitWriter w;
    int16_t lastDc = 0;
    WriteBlock(w, dc, ac, block, &lastDc);
    w.Pad();
    // Every cut of the data fails without reading past it (the buffer is exactly the data).
    for (size_t cut = 0; cut < w.bytes.size(); ++cut) {
        // Prefixes of length 0 to size-1: the padded block needs every byte, so each prefix must
        // fail.
        const Data data(std::vector<uint8_t>(w.bytes.begin(), w.bytes.begin() + static_cast<long>(cut)));
        State state;
        int32_t pos = 0;
        int32_t marker = 0;
        int16_t pred = 0;
        int16_t out[64];
        EXPECT_LT(ippJpegDecodeBlock(data.p.get(), data.size, &pos, out, &pred, &marker, dc.huffman.get(),
                                     ac.huffman.get(), state.ptr.get()),
                  0)
            << cut;
        // Even a failing call must leave pos within the data.
        EXPECT_LE(pos, data.size);
    }

    struct Hostile {
        const char* name;
        std::vector<int> acSymbols; // written after a DC difference of 0
    };
    const Hostile cases[] = {
        {"run past 63 through 0xF1", {0xF1, 0xF1, 0xF1, 0xF1}},
        {"zero runs past 63", {0xF0, 0xF0, 0xF0, 0xF0, 0x01}},
        {"a coefficient after 63", {0xF0, 0xF0, 0xF0, 0xF1}},
    };
    // 0xF1 means a run of 15 and then a 1-bit value, 16 positions each, so four of them go past
    // coefficient 63. ZRL 0xF0 has size 0 and so no extra bits.
    for (const Hostile& h : cases) {
        BitWriter hw;
        hw.Symbol(dc, 0);
        for (int sym : h.acSymbols) {
            hw.Symbol(ac, sym);
            // Writes a magnitude bit of 1 for the size in the symbol's low nibble; size 0 writes
            // nothing.
            hw.Put(1, sym & 15);
        }
        hw.Marker(0xD9);
        const Data data(hw.bytes);
        State state;
        int32_t pos = 0;
        int32_t marker = 0;
        int16_t pred = 0;
        int16_t out[64];
        EXPECT_LT(ippJpegDecodeBlock(data.p.get(), data.size, &pos, out, &pred, &marker, dc.huffman.get(),
                                     ac.huffman.get(), state.ptr.get()),
                  0)
            << h.name;
    }
}

TEST(IppHuffmanDecode, DcCategoryAbove16AndMissingTablesFail)
{
    const uint8_t bits[16] = {0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    // Lossless categories: 16 decodes with no extra bits to -32768 as int16, and 17 is out of
    // range and must fail.
    const uint8_t vals[2] = {16, 17};
    const Table table(bits, vals);
    const Table ac(kAcBits, kAcVals);
    BitWriter w;
    w.Symbol(table, 16);
    w.Symbol(table, 17);
    w.Marker(0xD9);
    const Data data(w.bytes);
    State state;
    int32_t pos = 0;
    int32_t marker = 0;
    int16_t diff = 0;
    ASSERT_EQ(
        ippJpegDecodeLosslessDiff(data.p.get(), data.size, &pos, &diff, &marker, table.huffman.get(), state.ptr.get()),
        0);
    EXPECT_EQ(diff, -32768);
    EXPECT_LT(
        ippJpegDecodeLosslessDiff(data.p.get(), data.size, &pos, &diff, &marker, table.huffman.get(), state.ptr.get()),
        0);
    int16_t block[64];
    int16_t pred = 0;
    pos = 0;
    marker = 0;
    // A null DC table, a null state and a position past the end each make the block decoder fail.
    EXPECT_LT(ippJpegDecodeBlock(data.p.get(), data.size, &pos, block, &pred, &marker, nullptr, ac.huffman.get(),
                                 state.ptr.get()),
              0);
    EXPECT_LT(ippJpegDecodeBlock(data.p.get(), data.size, &pos, block, &pred, &marker, table.huffman.get(),
                                 ac.huffman.get(), nullptr),
              0);
    int32_t badPos = data.size + 1;
    EXPECT_LT(ippJpegDecodeBlock(data.p.get(), data.size, &badPos, block, &pred, &marker, table.huffman.get(),
                                 ac.huffman.get(), state.ptr.get()),
              0);
}

TEST(IppHuffmanDecode, ProgressiveEndOfBandRunSpansBlocks)
{
    // Four 2-bit codes: EOB 0x00, run 0 size 1, run 1 size 2, and EOB2 0x20.
    const uint8_t bits[16] = {0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const uint8_t vals[4] = {0x00, 0x01, 0x12, 0x20};
    const Table ac(bits, vals);
    BitWriter w;
    // First block: coefficient 2 of the band 1..5 is -2, then EOB; then a run of five blocks
    // (EOB2 symbol 0x20 with extra bits 01) ; then one block with coefficient 1 = 1.
    w.Symbol(ac, 0x12);
    w.Value(-2, 2);
    w.Symbol(ac, 0x00);
    w.Symbol(ac, 0x20);
    w.Put(1, 2);
    w.Symbol(ac, 0x01);
    w.Value(1, 1);
    w.Symbol(ac, 0x00);
    w.Marker(0xD9);
    const Data data(w.bytes);
    State state;
    int32_t pos = 0;
    int32_t marker = 0;
    std::vector<std::array<int16_t, 64>> blocks(7);
    for (size_t i = 0; i < blocks.size(); ++i) {
        auto& b = blocks[i];
        b.fill(0);
        if (i == 3) {
            // Inside the run a missing table still fails, and the run is not consumed.
            EXPECT_LT(ippJpegDecodeACFirst(data.p.get(), data.size, &pos, b.data(), &marker, 1, 5, 1, nullptr,
                                           state.ptr.get()),
                      0);
        }
        // Band 1..5 with Al 1 shifts values left once, so -2 becomes -4 and 1 becomes 2. EOB2 with
        // extra bits 01 gives a run of 4 + 1 = 5 blocks, which covers blocks 1 to 5.
        ASSERT_EQ(ippJpegDecodeACFirst(data.p.get(), data.size, &pos, b.data(), &marker, 1, 5, 1, ac.huffman.get(),
                                       state.ptr.get()),
                  0);
    }
    // The coefficient is at zigzag index 2; index 1 stays 0 because symbol 0x12 skipped it.
    EXPECT_EQ(blocks[0][kZigzag[2]], -4);
    for (int i = 1; i <= 5; ++i) {
        EXPECT_TRUE(std::all_of(blocks[i].begin(), blocks[i].end(), [](int16_t v) { return v == 0; })) << i;
    }
    EXPECT_EQ(blocks[6][kZigzag[1]], 2);
    EXPECT_EQ(marker, 0xD9);

    // Bad bands are refused.
    ASSERT_EQ(ippJpegHuffmanStateInit(state.ptr.get()), 0);
    int16_t b[64] = {};
    pos = 0;
    marker = 0;
    // Ss 0 is the DC position and is invalid for an AC scan, Se 64 lies past the block, and Ss 6
    // above Se 5 makes an empty band.
    EXPECT_LT(
        ippJpegDecodeACFirst(data.p.get(), data.size, &pos, b, &marker, 0, 5, 0, ac.huffman.get(), state.ptr.get()), 0);
    EXPECT_LT(
        ippJpegDecodeACFirst(data.p.get(), data.size, &pos, b, &marker, 3, 64, 0, ac.huffman.get(), state.ptr.get()),
        0);
    EXPECT_LT(
        ippJpegDecodeACRefine(data.p.get(), data.size, &pos, b, &marker, 6, 5, 0, ac.huffman.get(), state.ptr.get()),
        0);
}

TEST(IppHuffmanDecode, ProgressiveDcFirstAndRefine)
{
    const Table dc(kDcBits, kDcVals);
    BitWriter w;
    w.Symbol(dc, 3);
    w.Value(5, 3);
    w.Symbol(dc, 2);
    w.Value(-2, 2);
    // Refinement bits 1 and 0 for the two blocks, read after the first-scan DC values.
    w.Put(1, 1);
    w.Put(0, 1);
    w.Marker(0xD9);
    const Data data(w.bytes);
    State state;
    int32_t pos = 0;
    int32_t marker = 0;
    int16_t pred = 0;
    int16_t a[64] = {};
    int16_t b[64] = {};
    // Al 1 shifts each DC left once: diff 5 gives predictor 5 and a[0] 10, then diff -2 gives
    // predictor 3 and b[0] 6.
    ASSERT_EQ(
        ippJpegDecodeDCFirst(data.p.get(), data.size, &pos, a, &pred, &marker, 1, dc.huffman.get(), state.ptr.get()),
        0);
    ASSERT_EQ(
        ippJpegDecodeDCFirst(data.p.get(), data.size, &pos, b, &pred, &marker, 1, dc.huffman.get(), state.ptr.get()),
        0);
    EXPECT_EQ(a[0], 10);
    EXPECT_EQ(b[0], 6);
    EXPECT_EQ(pred, 3);
    // Refinement with Al 0 sets bit 0 from the read bit: 10 becomes 11, while b stays 6.
    ASSERT_EQ(ippJpegDecodeDCRefine(data.p.get(), data.size, &pos, a, &marker, 0, state.ptr.get()), 0);
    ASSERT_EQ(ippJpegDecodeDCRefine(data.p.get(), data.size, &pos, b, &marker, 0, state.ptr.get()), 0);
    EXPECT_EQ(a[0], 11);
    EXPECT_EQ(b[0], 6);
}

TEST(IppLossless, PredictorsFollowTheSelectionTable)
{
    const int16_t prev[4] = {100, 200, 50, 1000};
    const int16_t diff[4] = {1, 2, -3, 4};
    for (int32_t p = 1; p <= 7; ++p) {
        int16_t out[4];
        ASSERT_EQ(ippJpegLosslessRow(diff, prev, out, 4, p), 0);
        int32_t expect[4];
        expect[0] = prev[0] + diff[0];
        for (int x = 1; x < 4; ++x) {
            const int32_t ra = expect[x - 1];
            const int32_t rb = prev[x];
            const int32_t rc = prev[x - 1];
            // The seven predictors of the lossless selection table. Predictors 5 and 6 halve with
            // floor division, so rb - rc = -3 gives -2 instead of C's truncated -1.
            const int32_t px[8] = {0,
                                   ra,
                                   rb,
                                   rc,
                                   ra + rb - rc,
                                   ra + (rb - rc) / 2 - ((rb - rc) < 0 && (rb - rc) % 2),
                                   rb + (ra - rc) / 2 - ((ra - rc) < 0 && (ra - rc) % 2),
                                   (ra + rb) / 2};
            expect[x] = px[p] + diff[x];
        }
        for (int x = 0; x < 4; ++x) {
            EXPECT_EQ(out[x], expect[x]) << "predictor " << p << " x " << x;
        }
    }
    int16_t out[3];
    const int16_t d[3] = {5, -6, 1};
    // Precision 8 with point transform 1 starts from 2^(8-1-1) = 64, giving 64+5 = 69, then 69-6 =
    // 63, then 63+1 = 64.
    ASSERT_EQ(ippJpegLosslessFirstRow(d, out, 3, 8, 1), 0);
    EXPECT_EQ(out[0], 64 + 5);
    EXPECT_EQ(out[1], 63);
    EXPECT_EQ(out[2], 64);
    // Sixteen-bit samples wrap modulo 2^16.
    const int16_t big[2] = {-32768, -1};
    // Precision 16 with point transform 0 starts at 32768: adding -32768 wraps to 0, and then 0 -
    // 1 wraps to 65535.
    ASSERT_EQ(ippJpegLosslessFirstRow(big, out, 2, 16, 0), 0);
    EXPECT_EQ(static_cast<uint16_t>(out[0]), 0);
    EXPECT_EQ(static_cast<uint16_t>(out[1]), 65535);
    // Later rows need a predictor in 1..7; first rows refuse a point transform of 8 at precision
    // 8, precision 17 and width 0.
    EXPECT_LT(ippJpegLosslessRow(diff, prev, out, 3, 0), 0);
    EXPECT_LT(ippJpegLosslessRow(diff, prev, out, 3, 8), 0);
    EXPECT_LT(ippJpegLosslessFirstRow(d, out, 3, 8, 8), 0);
    EXPECT_LT(ippJpegLosslessFirstRow(d, out, 3, 17, 0), 0);
    EXPECT_LT(ippJpegLosslessFirstRow(d, out, 0, 8, 0), 0);
}

TEST(IppHuffmanDecode, HostileStreamsStayInBounds)
{
    // Seeded random streams rich in 0xFF, 0x00 and marker bytes through every decoder; the exercise
    // aborts on a position outside the data, and ASan catches any read past it.
    std::mt19937 rng(11);
    int32_t calls = 0;
    for (int i = 0; i < 3000; ++i) {
        // Inputs of 20 to 139 bytes: one byte in eight is 0xFF, one is 0x00, one is a byte from
        // 0xD0 to 0xD9, and the rest are random.
        std::vector<uint8_t> input(20 + rng() % 120);
        for (auto& b : input) {
            const uint32_t r = rng() % 8;
            b = static_cast<uint8_t>(r == 0 ? 0xFF : r == 1 ? 0x00 : r == 2 ? 0xD0 + rng() % 10 : rng());
        }
        // Cycling the mode runs each of the six decoders on 500 inputs.
        input[0] = static_cast<uint8_t>(i % 6);
        // Mostly valid tables: a handful of codes of each short length.
        for (int k = 4; k < 20; ++k) {
            input[k] = static_cast<uint8_t>(k < 12 ? rng() % 4 : 0);
        }
        calls += ipp_test::ExerciseEntropyDecoders(input.data(), input.size());
    }
    // More successful calls than inputs shows that, on average, decoding gets past the first call
    // rather than failing at once.
    EXPECT_GT(calls, 3000);
}

} // namespace
