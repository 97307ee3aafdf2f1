/*
 * Walks a JPEG byte stream marker by marker and fills DecodedCoefficients with each component's
 * quantized DCT blocks, using the imaging kit's Huffman routines. Run drives the loop: DHT and DQT
 * segments load tables into Walker, the frame header sizes the per-component block arrays, and
 * each scan decodes into them. ReadScan finds components by frame id, so a frame must come before
 * its scans. The read position, the Huffman state and the pending marker are shared between Walker
 * and the kit's decode calls, which are passed &pos and &marker. The result is 0 at the
 * end-of-image marker, kUnsupported for streams it does not handle, or a failing status from the
 * kit.
 */
#include "tests/platform/ipp/coefficient_reader.h"

#include <algorithm>
#include <memory>

#include "platform/ipp/ipp_jpeg.h"
#include "tests/platform/ipp/aligned_block.h"

namespace ipp_test {

namespace {

// Returned when the data ends without an end-of-image marker, for frame types other than the three
// handled, or when a scan names a component the frame lacks.
constexpr int32_t kUnsupported = -100;

// Holds references to the input and the output, so it must not outlive either.
struct Walker {
    Walker(const std::vector<uint8_t>& jpeg, DecodedCoefficients& result) : data(jpeg), out(result) {}

    const std::vector<uint8_t>& data;
    DecodedCoefficients& out;
    // Offset of the next unread byte, advanced by Walker itself and by the kit's decoders.
    int32_t pos = 0;
    // A marker that has already been consumed from the stream and is waiting for Run or Restart; 0
    // when none is pending.
    int32_t marker = 0;
    bool progressive = false;
    int32_t restartInterval = 0;
    std::array<std::array<uint16_t, 64>, 4> quant{};
    // Allocated the first time a DHT defines the slot, and reused when the slot is redefined.
    std::array<AlignedPtr<IppJpegHuffmanSpec>, 4> dc;
    std::array<AlignedPtr<IppJpegHuffmanSpec>, 4> ac;
    AlignedPtr<IppJpegHuffmanState> state = AllocateAligned<IppJpegHuffmanState>(ippJpegHuffmanStateSize);

    // Reads past the end yield 0 instead of failing, so a truncated segment reads as zeros.
    int32_t Byte() { return pos < static_cast<int32_t>(data.size()) ? data[pos++] : 0; }
    // Big-endian: the bytes 0x01 0x2C give 300.
    int32_t Word()
    {
        const int32_t hi = Byte();
        return hi * 256 + Byte();
    }

    // A 0xFF followed by 0x00 is a stuffed data byte and a 0xFF followed by 0xFF is fill, so
    // neither counts; pos is left just past the two marker bytes.
    int32_t NextMarker()
    {
        while (pos + 1 < static_cast<int32_t>(data.size())) {
            if (data[pos] == 0xFF && data[pos + 1] != 0 && data[pos + 1] != 0xFF) {
                const int32_t m = data[pos + 1];
                pos += 2;
                return m;
            }
            ++pos;
        }
        return -1;
    }

    int32_t Run()
    {
        for (;;) {
            // A marker that the decoder has already consumed is taken before searching for a new
            // one.
            int32_t m = marker != 0 ? marker : NextMarker();
            marker = 0;
            if (m < 0) {
                return kUnsupported;
            }
            // SOI and RST markers have no length field and are skipped.
            if (m == 0xD8 || (m >= 0xD0 && m <= 0xD7)) {
                continue;
            }
            if (m == 0xD9) {
                return 0;
            }
            // The length counts its own two bytes: a DQT length of 67 leaves 65 body bytes ending
            // at end.
            const int32_t length = Word();
            const int32_t end = pos + length - 2;
            int32_t status = 0;
            // Baseline, extended sequential and progressive frames; only 0xC2 switches DecodeOne
            // to the progressive routines.
            if (m == 0xC0 || m == 0xC1 || m == 0xC2) {
                progressive = m == 0xC2;
                status = ReadFrame();
            } else if (m == 0xC4) {
                status = ReadDht(end);
            } else if (m == 0xDB) {
                status = ReadDqt(end);
            } else if (m == 0xDD) {
                restartInterval = Word();
            } else if (m == 0xDA) {
                status = ReadScan();
                if (status != 0) {
                    return status;
                }
                // There is no jump to end here: the segment length covers only the scan header,
                // and pos is already past the entropy-coded data.
                continue;
            } else if ((m >= 0xC3 && m <= 0xCF)) {
                return kUnsupported;
            }
            if (status != 0) {
                return status;
            }
            // Segments that are not handled above, such as APPn or COM, are skipped by their
            // length.
            pos = end;
        }
    }

    int32_t ReadFrame()
    {
        // The sample precision byte is not used.
        Byte();
        out.height = Word();
        out.width = Word();
        const int32_t n = Byte();
        int32_t maxH = 1;
        int32_t maxV = 1;
        for (int32_t i = 0; i < n; ++i) {
            DecodedCoefficients::Component c;
            c.id = Byte();
            const int32_t hv = Byte();
            c.h = hv >> 4;
            c.v = hv & 15;
            // Masking keeps the table index within 0..3.
            c.quantId = Byte() & 3;
            maxH = std::max(maxH, c.h);
            maxV = std::max(maxV, c.v);
            out.components.push_back(c);
        }
        // Rounds up to whole MCUs: a width of 100 with maxH 2 gives (100 + 15) / 16 = 7.
        out.mcusPerRow = (out.width + 8 * maxH - 1) / (8 * maxH);
        out.mcuRows = (out.height + 8 * maxV - 1) / (8 * maxV);
        if (n == 1) {
            // A single-component frame has one block per MCU whatever its factors.
            out.components[0].h = out.components[0].v = 1;
            out.mcusPerRow = (out.width + 7) / 8;
            out.mcuRows = (out.height + 7) / 8;
        }
        for (auto& c : out.components) {
            c.blocksWide = out.mcusPerRow * c.h;
            c.blocksHigh = out.mcuRows * c.v;
            // Blocks that no scan writes stay all zero.
            c.blocks.assign(static_cast<size_t>(c.blocksWide) * c.blocksHigh * 64, 0);
            c.quant = quant[c.quantId];
        }
        maxH_ = maxH;
        maxV_ = maxV;
        return 0;
    }

    int32_t ReadDht(int32_t end)
    {
        while (pos < end) {
            // A high nibble of 0 selects the DC tables and any other value the AC tables; the low
            // two bits pick the slot.
            const int32_t tc = Byte();
            uint8_t bits[16];
            uint8_t vals[256] = {};
            int32_t total = 0;
            for (auto& b : bits) {
                b = static_cast<uint8_t>(Byte());
                total += b;
            }
            for (int32_t i = 0; i < total && i < 256; ++i) {
                vals[i] = static_cast<uint8_t>(Byte());
            }
            auto& slot = (tc >> 4) == 0 ? dc[tc & 3] : ac[tc & 3];
            if (!slot) {
                slot = AllocateAligned<IppJpegHuffmanSpec>(ippJpegHuffmanSpecSize);
            }
            const IppStatus s = ippJpegHuffmanSpecInit(bits, vals, slot.get());
            if (s != 0) {
                return s;
            }
        }
        return 0;
    }

    int32_t ReadDqt(int32_t end)
    {
        while (pos < end) {
            const int32_t pq = Byte();
            uint8_t raw8[64];
            uint16_t raw16[64];
            for (int i = 0; i < 64; ++i) {
                // A nonzero high nibble of Pq means 16-bit entries; raw8 keeps the low bytes for
                // the 8-bit initialiser.
                raw16[i] = static_cast<uint16_t>((pq >> 4) != 0 ? Word() : Byte());
                raw8[i] = static_cast<uint8_t>(raw16[i]);
            }
            const IppStatus s = (pq >> 4) != 0 ? ippJpegQuantInvTableInit16(raw16, quant[pq & 3].data())
                                               : ippJpegQuantInvTableInit(raw8, quant[pq & 3].data());
            if (s != 0) {
                return s;
            }
        }
        // A DQT can follow the frame header, so components refresh the copies they took in
        // ReadFrame.
        for (auto& c : out.components) {
            c.quant = quant[c.quantId];
        }
        return 0;
    }

    // Blocks are stored row-major with 64 coefficients each: with blocksWide 14, block (3, 2)
    // starts at (2 * 14 + 3) * 64 = 1984.
    int16_t* Block(DecodedCoefficients::Component& c, int32_t bx, int32_t by)
    {
        return c.blocks.data() + (static_cast<size_t>(by) * c.blocksWide + bx) * 64;
    }

    // Called before each restart unit; the first call only decrements the count. With an interval
    // of 2 the count goes 2→1 and 1→0, then the next call resets the Huffman state, consumes the
    // RST marker, zeroes the DC predictors and goes from 2 to 1 again.
    void Restart(int32_t* togo, std::vector<int16_t>& lastDc)
    {
        if (restartInterval == 0) {
            return;
        }
        if (*togo == 0) {
            ippJpegHuffmanStateInit(state.get());
            if (marker == 0) {
                marker = NextMarker();
            }
            marker = 0;
            std::fill(lastDc.begin(), lastDc.end(), 0);
            *togo = restartInterval;
        }
        --*togo;
    }

    int32_t DecodeOne(int16_t* block, int16_t* lastDc, int32_t td, int32_t ta, int32_t ss, int32_t se, int32_t ah,
                      int32_t al)
    {
        const auto size = static_cast<int32_t>(data.size());
        // A sequential block is decoded whole in a single call.
        if (!progressive) {
            return ippJpegDecodeBlock(data.data(), size, &pos, block, lastDc, &marker, dc[td].get(), ac[ta].get(),
                                      state.get());
        }
        // In a progressive scan, Ss 0 means a DC scan and Ah 0 means a first pass rather than a
        // refinement; otherwise the scan covers the AC band ss..se.
        if (ss == 0) {
            return ah == 0 ? ippJpegDecodeDCFirst(data.data(), size, &pos, block, lastDc, &marker, al, dc[td].get(),
                                                  state.get())
                           : ippJpegDecodeDCRefine(data.data(), size, &pos, block, &marker, al, state.get());
        }
        return ah == 0 ? ippJpegDecodeACFirst(data.data(), size, &pos, block, &marker, ss, se, al, ac[ta].get(),
                                              state.get())
                       : ippJpegDecodeACRefine(data.data(), size, &pos, block, &marker, ss, se, al, ac[ta].get(),
                                               state.get());
    }

    int32_t ReadScan()
    {
        const int32_t ns = Byte();
        std::vector<int32_t> index(ns);
        std::vector<int32_t> td(ns);
        std::vector<int32_t> ta(ns);
        for (int32_t j = 0; j < ns; ++j) {
            const int32_t id = Byte();
            const int32_t t = Byte();
            index[j] = -1;
            // If two components share an id, the later one is used.
            for (size_t k = 0; k < out.components.size(); ++k) {
                if (out.components[k].id == id) {
                    index[j] = static_cast<int32_t>(k);
                }
            }
            if (index[j] < 0) {
                return kUnsupported;
            }
            // DC table in the high nibble, AC table in the low nibble, both masked to 0..3.
            td[j] = (t >> 4) & 3;
            ta[j] = t & 3;
        }
        const int32_t ss = Byte();
        const int32_t se = Byte();
        const int32_t a = Byte();
        const int32_t ah = a >> 4;
        const int32_t al = a & 15;
        // Each scan starts with fresh Huffman state, no pending marker and DC predictors of 0.
        ippJpegHuffmanStateInit(state.get());
        marker = 0;
        std::vector<int16_t> lastDc(ns, 0);
        int32_t togo = restartInterval;
        // A single-component scan covers only the component's own blocks, not the padded MCU grid:
        // width 100, maxH 2 and h 2 give (200 + 1) / 2 = 100 and then 13 block columns, while the
        // array has 7 * 2 = 14.
        if (ns == 1) {
            auto& c = out.components[index[0]];
            const int32_t bw = (out.components.size() == 1) ? (out.width + 7) / 8
                                                            : (((out.width * c.h + maxH_ - 1) / maxH_) + 7) / 8;
            const int32_t bh = (out.components.size() == 1) ? (out.height + 7) / 8
                                                            : (((out.height * c.v + maxV_ - 1) / maxV_) + 7) / 8;
            for (int32_t by = 0; by < bh; ++by) {
                for (int32_t bx = 0; bx < bw; ++bx) {
                    Restart(&togo, lastDc);
                    const int32_t s = DecodeOne(Block(c, bx, by), &lastDc[0], td[0], ta[0], ss, se, ah, al);
                    // Only negative statuses stop the walk; positive ones are ignored.
                    if (s < 0) {
                        return s;
                    }
                }
            }
            return 0;
        }
        // In an interleaved scan, each MCU holds c.h × c.v blocks of each component, taken in scan
        // order.
        for (int32_t my = 0; my < out.mcuRows; ++my) {
            for (int32_t mx = 0; mx < out.mcusPerRow; ++mx) {
                Restart(&togo, lastDc);
                for (int32_t j = 0; j < ns; ++j) {
                    auto& c = out.components[index[j]];
                    for (int32_t v = 0; v < c.v; ++v) {
                        for (int32_t h = 0; h < c.h; ++h) {
                            const int32_t s = DecodeOne(Block(c, mx * c.h + h, my * c.v + v), &lastDc[j], td[j], ta[j],
                                                        ss, se, ah, al);
                            if (s < 0) {
                                return s;
                            }
                        }
                    }
                }
            }
        }
        return 0;
    }

    int32_t maxH_ = 1;
    int32_t maxV_ = 1;
};

} // namespace

// The output is reset first so that nothing from a previous call remains; the result is Run's
// status.
int32_t DecodeCoefficients(const std::vector<uint8_t>& jpeg, DecodedCoefficients* out)
{
    *out = DecodedCoefficients{};
    Walker walker(jpeg, *out);
    return walker.Run();
}

} // namespace ipp_test
