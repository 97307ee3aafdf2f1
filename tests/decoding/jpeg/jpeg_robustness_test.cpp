// Seeded truncations and mutations of valid pictures: every result is a status, nothing is written
// past the destination (a canary follows it), and nothing leaks (checked by the sanitizer at exit).

#include <gtest/gtest.h>

#include <random>

#include "decoding/jpeg/jpeg_decoder.h"
#include "tests/decoding/jpeg/jpeg_test_support.h"
#include "tests/decoding/jpeg/lossless_encoder.h"

namespace jpeg_test {
namespace {

// Fills the bytes after the destination, so any write past nCapacity shows up as a changed byte.
constexpr uint8_t kCanary = 0xC3;
constexpr size_t kCanaryBytes = 64;

// Covers baseline, restart, optimized, progressive, per-component, gray, RGB, missing-DHT and
// lossless pictures; each mutation starts from one of these ten valid streams.
std::vector<Bytes> Fixtures()
{
    const int32_t nWidth = 40;
    const int32_t nHeight = 24;
    const Bytes rgb = MakePicture(nWidth, nHeight, 3, 21);
    const Bytes gray = MakePicture(nWidth, nHeight, 1, 22);
    std::vector<Bytes> fixtures;
    auto add = [&](const Bytes& pixels, EncodeOptions options) {
        fixtures.push_back(Encode(pixels.data(), nWidth, nHeight, options));
    };
    EncodeOptions o;
    add(rgb, o);
    o.h[0] = 2;
    o.v[0] = 1;
    o.nRestartInterval = 2;
    add(rgb, o);
    o = EncodeOptions{};
    o.h[0] = 1;
    o.v[0] = 1;
    o.bOptimize = true;
    add(rgb, o);
    o = EncodeOptions{};
    o.bProgressive = true;
    add(rgb, o);
    o.nRestartInterval = 1;
    add(rgb, o);
    o = EncodeOptions{};
    o.scans = OneScanPerComponent(false);
    add(rgb, o);
    o = EncodeOptions{};
    o.space = Space::Gray;
    add(gray, o);
    o = EncodeOptions{};
    o.space = Space::Rgb;
    o.h[0] = 1;
    o.v[0] = 1;
    add(rgb, o);
    // The first fixture with its DHT segments (0xC4) removed.
    fixtures.push_back(StripSegments(fixtures[0], 0xC4));
    // The gray bytes are widened to 16-bit samples for the lossless encoder.
    std::vector<uint16_t> samples(gray.begin(), gray.end());
    fixtures.push_back(EncodeLossless(samples.data(), nWidth, nHeight, {8, 5, 1, 3}));
    return fixtures;
}

Bytes Mutate(const Bytes& original, std::mt19937& random)
{
    Bytes bytes = original;
    // Draws an index in [0, size-1]; this needs a non-empty stream, which every fixture is.
    auto position = [&] { return std::uniform_int_distribution<size_t>(0, bytes.size() - 1)(random); };
    switch (random() % 6) {
    case 0: // truncation
        // Cuts at a drawn index, so the result is always at least one byte shorter.
        bytes.resize(position());
        break;
    case 1: // a few random bytes
        for (uint32_t n = 1 + random() % 4; n != 0; --n)
            bytes[position()] = static_cast<uint8_t>(random());
        break;
    case 2: // a bit flip in the headers, where lengths, counts and sizes live
        // Folding the index by 700 keeps the flip near the start of the stream: with 2000 bytes,
        // index 1500 becomes 100.
        bytes[position() % 700 % bytes.size()] ^= static_cast<uint8_t>(1u << (random() % 8));
        break;
    case 3: // a marker planted in the middle
    {
        const size_t nPos = position();
        bytes[nPos] = 0xFF;
        if (nPos + 1 < bytes.size())
            bytes[nPos + 1] = static_cast<uint8_t>(0xC0 + random() % 0x3F);
        break;
    }
    case 4: // a stretch removed
    {
        const size_t nPos = position();
        // At most 32 bytes, clipped so the erase never passes the end.
        const size_t nCount = std::min<size_t>(bytes.size() - nPos, 1 + random() % 32);
        bytes.erase(bytes.begin() + static_cast<std::ptrdiff_t>(nPos),
                    bytes.begin() + static_cast<std::ptrdiff_t>(nPos + nCount));
        break;
    }
    default: // a stretch duplicated
    {
        const size_t nPos = position();
        const size_t nCount = std::min<size_t>(bytes.size() - nPos, 1 + random() % 64);
        const Bytes copy(bytes.begin() + static_cast<std::ptrdiff_t>(nPos),
                         bytes.begin() + static_cast<std::ptrdiff_t>(nPos + nCount));
        // The copy is inserted at a second drawn position, taken from the size before insertion.
        bytes.insert(bytes.begin() + static_cast<std::ptrdiff_t>(position()), copy.begin(), copy.end());
        break;
    }
    }
    return bytes;
}

TEST(JpegRobustness, MutatedPicturesGiveAStatusAndStayInsideTheBuffer)
{
    const std::vector<Bytes> fixtures = Fixtures();
    // The caller's buffer is sized from the original picture, as the control sizes it from the probe.
    const uint64_t nCapacity = Capacity(40, 24);
    Bytes buffer(nCapacity + kCanaryBytes);
    // A fixed seed makes every run apply the same mutations, so a failure can be reproduced.
    std::mt19937 random(20240611);
    // One decoder serves every attempt, so state left by a failed decode must not affect the next
    // one.
    CJpegDecoder decoder;
    int32_t nDecoded = 0;
    int32_t nRefused = 0;
    for (const Bytes& fixture : fixtures) {
        BgrPicture check;
        ASSERT_TRUE(DecodeBgr(fixture, check));
        for (int32_t i = 0; i < 600; ++i) {
            const Bytes mutated = Mutate(fixture, random);
            std::fill(buffer.begin(), buffer.end(), kCanary);
            int32_t w = 0, h = 0, c = 0;
            // GetInfo's result is ignored; the call only puts header probing through the same
            // mutated input.
            decoder.GetInfo(mutated.data(), static_cast<int32_t>(mutated.size()), w, h, c);
            BYTE* pBuffer = buffer.data();
            const int32_t nResult = decoder.Decode(mutated.data(), static_cast<int32_t>(mutated.size()), pBuffer,
                                                   nCapacity);
            ASSERT_TRUE(nResult == 0 || nResult == 1);
            // The buffer pointer is passed by reference, and the decoder must leave it pointing at
            // the caller's buffer.
            ASSERT_EQ(pBuffer, buffer.data());
            for (size_t k = nCapacity; k < buffer.size(); ++k)
                ASSERT_EQ(buffer[k], kCanary) << "write past the destination, mutation " << i;
            (nResult == 1 ? nDecoded : nRefused) += 1;
        }
    }
    // The mutations reach both outcomes.
    EXPECT_GT(nDecoded, 100);
    // Ten fixtures with 600 mutations each give 6000 attempts, split between the two outcomes.
    EXPECT_GT(nRefused, 1000);
}

TEST(JpegRobustness, EveryTruncationBeforeTheEndOfImageFails)
{
    // Also the progressive and per-component pictures, which are written only once complete.
    const uint64_t nCapacity = Capacity(40, 24);
    Bytes buffer(nCapacity);
    CJpegDecoder decoder;
    for (const Bytes& fixture : Fixtures()) {
        // Steps of 5 until within 8 bytes of the end, then every size: for 100 bytes that is 0, 5,
        // ..., 95, then 96 to 99. The complete picture is never tried.
        for (size_t nSize = 0; nSize < fixture.size(); nSize += nSize + 8 < fixture.size() ? 5 : 1) {
            BYTE* pBuffer = buffer.data();
            ASSERT_EQ(decoder.Decode(fixture.data(), static_cast<int32_t>(nSize), pBuffer, nCapacity), 0)
                << nSize << " of " << fixture.size() << " bytes";
        }
    }
}

} // namespace
} // namespace jpeg_test
