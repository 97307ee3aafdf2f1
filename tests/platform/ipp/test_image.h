#pragma once
// A 3-channel picture in a buffer with spare bytes after every row and guard rows before and after,
// all filled with a canary byte, so that a test can see every byte a primitive wrote.

#include <cstdint>
#include <random>
#include <vector>

namespace ipp_image_test {

inline constexpr uint8_t kCanary = 0xA5;

class TestImage {
public:
    // step > 0: rows run downwards in memory from First(); step < 0: upwards (First() is the last row
    // in memory). |step| is width * 3 plus spare bytes.
    TestImage(int32_t width, int32_t height, int32_t spare = 5, bool bUpwards = false)
        : m_nWidth(width), m_nHeight(height), m_nRowBytes(width * 3 + spare),
          m_bytes(static_cast<size_t>(m_nRowBytes) * (height + 2), kCanary)
    {
        m_nStep = bUpwards ? -m_nRowBytes : m_nRowBytes;
    }

    int32_t Width() const { return m_nWidth; }
    int32_t Height() const { return m_nHeight; }
    int32_t Step() const { return m_nStep; }
    // Row 0 of the picture (the first one the primitives see).
    uint8_t* First() { return Row(0); }
    const uint8_t* First() const { return Row(0); }
    uint8_t* Row(int32_t y) { return m_bytes.data() + Offset(y); }
    const uint8_t* Row(int32_t y) const { return m_bytes.data() + Offset(y); }
    uint8_t At(int32_t x, int32_t y, int c) const { return Row(y)[3 * x + c]; }

    void FillRandom(uint32_t seed)
    {
        std::mt19937 rng(seed);
        for (int32_t y = 0; y < m_nHeight; ++y) {
            for (int32_t i = 0; i < m_nWidth * 3; ++i) {
                Row(y)[i] = static_cast<uint8_t>(rng());
            }
        }
    }

    // Whether every byte outside the w x h top-left pixels of the picture still holds the canary.
    bool CanariesIntactOutside(int32_t w, int32_t h) const
    {
        for (int64_t i = 0; i < static_cast<int64_t>(m_bytes.size()); ++i) {
            if (!Inside(i, w, h) && m_bytes[static_cast<size_t>(i)] != kCanary) {
                return false;
            }
        }
        return true;
    }

    bool Untouched() const { return CanariesIntactOutside(0, 0); }

private:
    int64_t Offset(int32_t y) const
    {
        const int64_t memoryRow = m_nStep > 0 ? 1 + y : m_nHeight - y;
        return memoryRow * m_nRowBytes;
    }

    bool Inside(int64_t i, int32_t w, int32_t h) const
    {
        const int64_t memoryRow = i / m_nRowBytes;
        const int64_t y = m_nStep > 0 ? memoryRow - 1 : m_nHeight - memoryRow;
        return y >= 0 && y < h && i % m_nRowBytes < 3 * w;
    }

    int32_t m_nWidth;
    int32_t m_nHeight;
    int32_t m_nRowBytes;
    int32_t m_nStep = 0;
    std::vector<uint8_t> m_bytes;
};

} // namespace ipp_image_test
