#pragma once
// Layout of the Huffman decode table and state, and the bit reader shared by the entropy decoders.

#include <cstdint>
#include <cstring>

#include "platform/ipp/ipp_jpeg.h"

inline constexpr int kHuffFastBits = 10;
inline constexpr int kHuffFastSize = 1 << kHuffFastBits;
// Run of the fast AC entry of an end of block: it carries the position past the last coefficient.
inline constexpr uint8_t kHuffFastEobRun = 64;

// An AC symbol and its extra bits decoded together.
struct IppJpegFastAc {
    int16_t value;  // coefficient value (0 for a ZRL, which is a run of 15 before a zero)
    uint8_t length; // code and extra bits together; 0 when they do not fit in kHuffFastBits bits
    uint8_t run;    // zero run before the value, or kHuffFastEobRun for an end of block
};

struct IppJpegHuffmanSpec {
    // Code length (bits 8..15) and symbol (bits 0..7) for every code of at most kHuffFastBits bits,
    // indexed by the next kHuffFastBits of the data; 0 when the code is longer.
    uint16_t fastSymbol[kHuffFastSize];
    // AC symbols with their extra bits, indexed by the next kHuffFastBits of the data.
    IppJpegFastAc fastAc[kHuffFastSize];
    // Canonical codes by length: largest code (-1 when none) and index of the first value less the
    // first code.
    int32_t maxCode[17];
    int32_t valOffset[17];
    uint8_t vals[256];
    int32_t valid;
};

struct IppJpegHuffmanState {
    uint64_t bits;  // next bits left-aligned; bits below count are zero or the data's next bits
    int32_t count;  // valid bits in bits
    int32_t eobRun; // blocks left in an end-of-band run
};

namespace ipp_jpeg {

// Natural (row-major) position of each zig-zag index; internal to every file that uses it, so that
// code in the shared library reaches it without a global-offset-table load.
static constexpr uint8_t kZigzagToNatural[64] = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63,
};

#define IPP_HUFF_INLINE inline __attribute__((always_inline))

// The bit reader works on local copies of the state and the position, written back by Store. Past
// the last byte before a marker or the end of the data it reads zero bits and counts them as owed
// (a negative count); a decode that ends owing bits has run past the data and fails. Bits below the
// count are either zero or the data's own next bits.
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

    IPP_HUFF_INLINE bool Overrun() const { return m_nCount < 0; }

    // Makes at least n (<= 32) bits available when the data holds them.
    IPP_HUFF_INLINE void Ensure(int n)
    {
        if (m_nCount < n) {
            Fill();
        }
    }

    IPP_HUFF_INLINE uint32_t Peek(int n) const { return static_cast<uint32_t>(m_bits >> (64 - n)); }
    IPP_HUFF_INLINE void Skip(int n)
    {
        m_bits <<= n;
        m_nCount -= n;
    }

    // n (0..16) bits as an unsigned value.
    IPP_HUFF_INLINE int32_t Get(int n)
    {
        Ensure(n);
        // Two shifts keep n = 0 (no bits, value 0) free of a branch and of a shift by 64.
        const auto v = static_cast<int32_t>((m_bits >> 1) >> (63 - n));
        Skip(n);
        return v;
    }

    // One Huffman symbol (0..255); -1 when the bits match no code.
    IPP_HUFF_INLINE int32_t Decode(const IppJpegHuffmanSpec& huffman)
    {
        Ensure(16);
        const uint32_t e = huffman.fastSymbol[Peek(kHuffFastBits)];
        if (e != 0) {
            Skip(static_cast<int>(e >> 8));
            return static_cast<int32_t>(e & 0xFF);
        }
        for (int len = kHuffFastBits + 1; len <= 16; ++len) {
            const auto code = static_cast<int32_t>(Peek(len));
            if (code <= huffman.maxCode[len]) {
                Skip(len);
                return huffman.vals[huffman.valOffset[len] + code];
            }
        }
        return -1;
    }

    // Tops the buffer up to at least 56 bits when the data holds them. Without a 0xFF byte among
    // the next eight, those eight bytes are ORed in below the held bits: the bits past the whole
    // bytes counted are the true next bits of the data, so loading them again later changes nothing.
    IPP_HUFF_INLINE void Fill()
    {
        if (static_cast<uint32_t>(m_nCount) > 63) {
            return;
        }
        if (m_nMarker == 0 && m_nSize - m_nPos >= 8) {
            uint64_t w;
            std::memcpy(&w, m_pSrc + m_nPos, 8);
            w = __builtin_bswap64(w);
            const uint64_t inv = ~w;
            if (((inv - 0x0101010101010101ULL) & ~inv & 0x8080808080808080ULL) == 0) {
                m_bits |= w >> m_nCount;
                m_nPos += (63 - m_nCount) >> 3;
                m_nCount |= 56;
                return;
            }
        }
        FillBytewise();
    }

private:
    // Byte by byte: stuffed bytes, fill bytes, a marker or the end of the data.
    IPP_HUFF_INLINE void FillBytewise()
    {
        while (m_nCount <= 56 && m_nMarker == 0 && m_nPos < m_nSize) {
            const uint32_t b = m_pSrc[m_nPos];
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

// The signed value of a category s (0..16) with its s extra bits v (T.81 F.2.2.1 EXTEND), without
// branches: values up to 2^(s-1) - 1 stand for the negative ones.
inline int32_t Extend(int32_t v, int s)
{
    const int32_t mask = static_cast<int32_t>((1u << s) - 1);
    return v - (mask & -static_cast<int32_t>(v <= (mask >> 1)));
}

} // namespace ipp_jpeg
