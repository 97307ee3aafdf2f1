/*
 * Builds a seeded, repeatable test picture as width x height x components interleaved bytes. Each
 * sample is a per-channel diagonal gradient wrapped at 256, inverted inside 13 x 11 tiles whose
 * tile index mod 3 equals the channel mod 3. Uniform jitter of ±noise is then added, and the sum
 * is clamped to 0..255.
 */
#pragma once
// Seeded camera-like test pictures: smooth gradients with edges and noise.

#include <cstdint>
#include <random>
#include <vector>

namespace ipp_test {

inline std::vector<uint8_t> MakePicture(int32_t width, int32_t height, int32_t components, uint32_t seed,
                                        int32_t noise = 24)
{
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int32_t> jitter(-noise, noise);
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * components);
    size_t i = 0;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            for (int32_t c = 0; c < components; ++c) {
                int32_t v = (x * (3 + c) + y * (5 - c)) % 256;
                if (((x / 13) + (y / 11)) % 3 == c % 3) {
                    v = 255 - v;
                }
                v += jitter(rng);
                pixels[i++] = static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
            }
        }
    }
    return pixels;
}

} // namespace ipp_test
