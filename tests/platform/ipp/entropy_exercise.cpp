/*
 * Feeds arbitrary bytes to one of six Huffman entropy decoders, picked by the first byte. Bytes 0
 * to 19 set the mode, the spectral band, the point transform and sixteen code counts. The bytes
 * from offset 20 serve twice: as the symbol values of the single table and as the coded stream.
 * Decoding repeats until a call fails or 4096 calls have run. A restart is handled by clearing the
 * marker, the DC predictor and the bit state, and a position outside the data aborts the process,
 * which a fuzzer reports as a crash.
 */
#include "tests/platform/ipp/entropy_exercise.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/ipp/ipp_jpeg.h"
#include "tests/platform/ipp/aligned_block.h"

namespace ipp_test {

int32_t ExerciseEntropyDecoders(const uint8_t* data, size_t size)
{
    // Shorter input cannot fill the 20-byte header, so nothing is decoded and 0 successful calls
    // are reported.
    if (size < 20) {
        return 0;
    }
    // Header: mode, Ss, Se, Al, then 16 BITS counts; HUFFVAL comes from the data itself.
    const int32_t mode = data[0] % 6;
    // Ss and Se range over 0..65, so bands that reach past coefficient 63 also get to the
    // decoders; Al ranges over 0..15.
    const int32_t ss = data[1] % 66;
    const int32_t se = data[2] % 66;
    const int32_t al = data[3] % 16;
    uint8_t bits[16];
    std::memcpy(bits, data + 4, 16);
    for (auto& b : bits) {
        // Each count is at most 8, so the sixteen lengths hold at most 16 * 8 = 128 codes.
        b %= 9;
    }
    uint8_t vals[256] = {};
    // For a 25-byte input valCount is 5, the other 251 values stay zero, and the same 5 bytes
    // become the coded stream.
    const size_t valCount = size - 20 < 256 ? size - 20 : 256;
    std::memcpy(vals, data + 20, valCount);
    auto huffman = AllocateAligned<IppJpegHuffmanSpec>(ippJpegHuffmanSpecSize);
    auto state = AllocateAligned<IppJpegHuffmanState>(ippJpegHuffmanStateSize);
    if (ippJpegHuffmanSpecInit(bits, vals, huffman.get()) != 0 || ippJpegHuffmanStateInit(state.get()) != 0) {
        return 0;
    }
    // The entropy-coded bytes in a block of exactly their size.
    const size_t n = size - 20;
    std::unique_ptr<uint8_t[]> bytes(new uint8_t[n == 0 ? 1 : n]);
    if (n != 0) {
        std::memcpy(bytes.get(), data + 20, n);
    }
    const auto srcSize = static_cast<int32_t>(n);
    int32_t pos = 0;
    int32_t marker = 0;
    int16_t lastDc = 0;
    alignas(32) int16_t block[64] = {};
    int32_t succeeded = 0;
    // Every call either consumes data or fails, so a bounded number of calls covers the stream.
    for (int32_t call = 0; call < 4096; ++call) {
        IppStatus s = 0;
        switch (mode) {
        case 0:
            // Mode 0 passes the one table as both the DC and the AC table.
            s = ippJpegDecodeBlock(bytes.get(), srcSize, &pos, block, &lastDc, &marker, huffman.get(), huffman.get(),
                                   state.get());
            break;
        case 1:
            s = ippJpegDecodeDCFirst(bytes.get(), srcSize, &pos, block, &lastDc, &marker, al, huffman.get(),
                                     state.get());
            break;
        case 2:
            s = ippJpegDecodeDCRefine(bytes.get(), srcSize, &pos, block, &marker, al, state.get());
            break;
        case 3:
            s = ippJpegDecodeACFirst(bytes.get(), srcSize, &pos, block, &marker, ss, se, al, huffman.get(),
                                     state.get());
            break;
        case 4:
            s = ippJpegDecodeACRefine(bytes.get(), srcSize, &pos, block, &marker, ss, se, al, huffman.get(),
                                      state.get());
            break;
        default:
            s = ippJpegDecodeLosslessDiff(bytes.get(), srcSize, &pos, block, &marker, huffman.get(), state.get());
            break;
        }
        // After every call, whether it succeeded or failed, the position must lie in 0..srcSize.
        if (pos < 0 || pos > srcSize) {
            std::abort();
        }
        if (s < 0) {
            break;
        }
        ++succeeded;
        if (marker != 0) {
            // A restart: reset and go on after the marker, as the decoder does.
            marker = 0;
            lastDc = 0;
            if (ippJpegHuffmanStateInit(state.get()) != 0) {
                std::abort();
            }
        }
    }
    return succeeded;
}

} // namespace ipp_test
