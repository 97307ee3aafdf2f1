// The vector variants of the resize's two passes give exactly the scalar results, over every tail
// length and the extremes of values and weights.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "platform/ipp/image_resize_internal.h"
#include "platform/ipp/jpeg_simd_internal.h"

namespace {

using BlendFn = void (*)(const uint8_t*, const uint8_t*, int32_t, int32_t, int16_t*);
using ResampleFn = void (*)(const int16_t*, const int32_t*, const int16_t*, int32_t, uint8_t*);

// The SSE2 blend is always compared; the AVX2 one only when the CPU reports AVX2, so the test also
// runs on machines without it.
std::vector<std::pair<const char*, BlendFn>> VectorBlends()
{
    std::vector<std::pair<const char*, BlendFn>> fns{{"SSE2", ipp_image::BlendRowsSse2}};
    if (ipp_jpeg::HasAvx2()) {
        fns.emplace_back("AVX2", ipp_image::BlendRowsAvx2);
    }
    return fns;
}

std::vector<std::pair<const char*, ResampleFn>> VectorResamples()
{
    std::vector<std::pair<const char*, ResampleFn>> fns{{"SSE2", ipp_image::ResampleRowSse2}};
    if (ipp_jpeg::HasAvx2()) {
        fns.emplace_back("AVX2", ipp_image::ResampleRowAvx2);
    }
    return fns;
}

TEST(IppResizeVector, BlendEqualsScalar)
{
    std::mt19937 rng(11);
    // Counts 0 to 199 cover empty rows and every short tail left after whole vector steps.
    for (int32_t count = 0; count < 200; ++count) {
        std::vector<uint8_t> a(static_cast<size_t>(count));
        std::vector<uint8_t> b(static_cast<size_t>(count));
        for (int32_t i = 0; i < count; ++i) {
            // Random bytes, and the extremes 0 and 255 against each other.
            const int mode = static_cast<int>(rng() % 3);
            a[i] = mode == 0 ? 0 : mode == 1 ? 255 : static_cast<uint8_t>(rng());
            b[i] = mode == 0 ? 255 : mode == 1 ? 0 : static_cast<uint8_t>(rng());
        }
        // Weights span the range 0..16383: both ends, the points around the half 8192, and one
        // random weight for each count.
        for (const int32_t w : {0, 1, 8191, 8192, 16383, static_cast<int32_t>(rng() % 16384)}) {
            // One element past count is prefilled with 0x5A5A, so a vector write beyond count that
            // the scalar code does not make shows up as a mismatch.
            std::vector<int16_t> expected(static_cast<size_t>(count) + 1, 0x5A5A);
            ipp_image::BlendRowsScalar(a.data(), b.data(), w, count, expected.data());
            for (const auto& [name, fn] : VectorBlends()) {
                std::vector<int16_t> actual(static_cast<size_t>(count) + 1, 0x5A5A);
                fn(a.data(), b.data(), w, count, actual.data());
                ASSERT_EQ(actual, expected) << name << " count " << count << " weight " << w;
            }
        }
    }
}

TEST(IppResizeVector, ResampleEqualsScalar)
{
    std::mt19937 rng(12);
    constexpr int32_t kSrcWidth = 97;
    std::vector<int16_t> row(3 * kSrcWidth + ipp_image::kRowPadding, 0);
    for (int32_t width : {0, 1, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 100, 1366}) {
        for (int round = 0; round < 4; ++round) {
            for (int32_t i = 0; i < 3 * kSrcWidth; ++i) {
                // Round 0 fills every sample with the largest value 255*64 = 16320; the other
                // rounds use random values in 0..16320.
                row[i] = static_cast<int16_t>(round == 0 ? 255 * 64 : rng() % (255 * 64 + 1));
            }
            std::vector<int32_t> offsets(static_cast<size_t>(width));
            std::vector<int16_t> weights(static_cast<size_t>(width) * ipp_image::kColumnWeights, 0);
            for (int32_t x = 0; x < width; ++x) {
                // Each destination pixel starts at a random one of the 97 source pixels, given as
                // an element offset and so a multiple of 3.
                offsets[x] = 3 * static_cast<int32_t>(rng() % kSrcWidth);
                const auto w = static_cast<int16_t>(round == 1 ? 16383 : rng() % 16384);
                for (int c = 0; c < 3; ++c) {
                    // Each channel gets a weight pair that sums to 16384; round 1 uses the extreme
                    // pair 1 and 16383.
                    weights[x * ipp_image::kColumnWeights + 2 * c] = static_cast<int16_t>(16384 - w);
                    weights[x * ipp_image::kColumnWeights + 2 * c + 1] = w;
                }
            }
            // Five 0xA5 bytes follow the 3*width output bytes to catch any write beyond them.
            std::vector<uint8_t> expected(static_cast<size_t>(width) * 3 + 5, 0xA5);
            ipp_image::ResampleRowScalar(row.data(), offsets.data(), weights.data(), width, expected.data());
            for (const auto& [name, fn] : VectorResamples()) {
                std::vector<uint8_t> actual(expected.size(), 0xA5);
                fn(row.data(), offsets.data(), weights.data(), width, actual.data());
                ASSERT_EQ(actual, expected) << name << " width " << width << " round " << round;
            }
        }
    }
}

} // namespace
