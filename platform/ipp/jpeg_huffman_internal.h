#pragma once
// Layout of the Huffman decode table and state, and the bit reader shared by the entropy decoders.

#include <cstdint>
#include <cstring>

#include "platform/ipp/ipp_jpeg.h"

inline constexpr int kHuffFastBits = 10;
inline constexpr int kHuffFastSize = 1 << kHuffFastBits;
inline constexpr int32_t kHuffFastEob = 1 << 12;

struct IppJpegHuffmanSpec {
    // Code length (bits 8..12) and symbol (bits 0..7) for every code of at most kHuffFastBits bits,
    // indexed by the next kHuffFastBits of the data; 0 when the code is longer.
    uint16_t fastSymbol[kHuffFastSize];
    // AC symbol and its extra bits together: value (bits 16..31), end of block (bit 12), run (bits
    // 8..11), total length (bits 0..7); 0 when they do not fit in kHuffFastBits. A zero run (ZRL) is
    // a run of 15 with the value 0.
    int32_t fastAc[kHuffFastSize];
    // Canonical codes by length: largest code (-1 when none) and index of the first value less the
    // first code.
    int32_t maxCode[17];
    int32_t valOffset[17];
    uint8_t vals[256];
    int32_t valid;
};

struct IppJpegHuffmanState {
    uint64_t bits;  // next bits left-aligned; bits below count are zero
    int32_t count;  // valid bits in bits
    int32_t eobRun; // blocks left in an end-of-band run
};

namespace ipp_jpeg {

extern const uint8_t kZigzagToNatural[64];

// The bit reader works on local copies of the state and the position, written back by Store. Past
// the last byte before a marker or the end of the data it reads zero bits and counts them as owed
// (a negative count); a decode that ends owing bits has run past the data and fails.
class BitReader {
public:
    BitReader(const uint8_t* src, int32_t size, int32_t pos, int32_t marker, const IppJpegHuffmanState& state)
        : m_pSrc(src), m_nSize(size), m_nPos(pos), m_nMarker(marker), m_bits(state.bits), m_nCount(state.count)
    {
    }

    void Store(int32_t* pPos, int32_t* pMarker, IppJpegHuffmanState* pState) const
    {
        *pPos = m_nPos;
        *pMarker = m_nMarker;
        pState->bits = m_bits;
        pState->count = m_nCount < 0 ? 0 : m_nCount;
    }

    bool Overrun() const { return m_nCount < 0; }

    // Makes at least n (<= 32) bits available when the data holds them.
    void Ensure(int n)
    {
        if (m_nCount < n) {
            Fill();
        }
    }

    uint32_t Peek(int n) const { return static_cast<uint32_t>(m_bits >> (64 - n)); }
    void Skip(int n)
    {
        m_bits <<= n;
        m_nCount -= n;
    }

    // n (0..16) bits as an unsigned value.
    int32_t Get(int n)
    {
        if (n == 0) {
            return 0;
        }
        Ensure(n);
        const auto v = static_cast<int32_t>(Peek(n));
        Skip(n);
        return v;
    }

    // One Huffman symbol (0..255); -1 when the bits match no code.
    int32_t Decode(const IppJpegHuffmanSpec& spec)
    {
        Ensure(16);
        const uint32_t e = spec.fastSymbol[Peek(kHuffFastBits)];
        if (e != 0) {
            Skip(static_cast<int>(e >> 8));
            return static_cast<int32_t>(e & 0xFF);
        }
        for (int len = kHuffFastBits + 1; len <= 16; ++len) {
            const auto code = static_cast<int32_t>(Peek(len));
            if (code <= spec.maxCode[len]) {
                Skip(len);
                return spec.vals[spec.valOffset[len] + code];
            }
        }
        return -1;
    }

    // Loads whole bytes while at most 56 bits are held, up to a marker or the end of the data.
    void Fill()
    {
        if (m_nCount > 56 || m_nCount < 0) {
            return;
        }
        if (m_nMarker == 0 && m_nSize - m_nPos >= 8) {
            uint64_t w;
            std::memcpy(&w, m_pSrc + m_nPos, 8);
            w = __builtin_bswap64(w);
            const uint64_t inv = ~w;
            if (((inv - 0x0101010101010101ULL) & ~inv & 0x8080808080808080ULL) == 0) {
                const int n = (64 - m_nCount) >> 3;
                m_bits |= (w >> (64 - 8 * n)) << (64 - m_nCount - 8 * n);
                m_nCount += 8 * n;
                m_nPos += n;
                return;
            }
        }
        FillSlow();
    }

private:
    void FillSlow()
    {
        while (m_nCount <= 56 && m_nMarker == 0 && m_nPos < m_nSize) {
            uint32_t b = m_pSrc[m_nPos];
            if (b == 0xFF) {
                int32_t j = m_nPos + 1;
                while (j < m_nSize && m_pSrc[j] == 0xFF) {
                    ++j;
                }
                if (j >= m_nSize) {
                    m_nPos = m_nSize;
                    return;
                }
                if (m_pSrc[j] != 0) {
                    m_nMarker = m_pSrc[j];
                    m_nPos = j + 1;
                    return;
                }
                m_nPos = j + 1;
            } else {
                ++m_nPos;
            }
            m_bits |= static_cast<uint64_t>(b) << (56 - m_nCount);
            m_nCount += 8;
        }
    }

    const uint8_t* m_pSrc;
    int32_t m_nSize;
    int32_t m_nPos;
    int32_t m_nMarker;
    uint64_t m_bits;
    int32_t m_nCount;
};

// The signed value of a category s (1..16) with its s extra bits v (T.81 F.2.2.1 EXTEND).
inline int32_t Extend(int32_t v, int s)
{
    return v < (1 << (s - 1)) ? v - (1 << s) + 1 : v;
}

} // namespace ipp_jpeg
