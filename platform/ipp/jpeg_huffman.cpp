/*
 * Builds Huffman decode tables from JPEG code-length counts and symbols, and decodes entropy-coded
 * data for baseline blocks, progressive DC and AC scans (first and refinement passes) and lossless
 * differences. Each decoder checks its pointers, its table (marked valid only by
 * ippJpegHuffmanSpecInit) and its band or shift arguments, wraps the caller's position, marker and
 * bit state in a BitReader, decodes one unit, then writes the reader back on success and data
 * error alike. The state, set up by ippJpegHuffmanStateInit, carries buffered bits and the
 * progressive end-of-band run between calls; pLastDc carries the DC predictor.
 */
#include <cstring>

#include "platform/ipp/jpeg_huffman_internal.h"

#if defined(__x86_64__)
#include <emmintrin.h>
#endif

using ipp_jpeg::BitReader;
using ipp_jpeg::Extend;
using ipp_jpeg::kZigzagToNatural;

IppStatus ippJpegHuffmanSpecSize(int32_t* pSize)
{
    if (pSize == nullptr) {
        return ippStsNullPtrErr;
    }
    *pSize = static_cast<int32_t>(sizeof(IppJpegHuffmanSpec));
    return ippStsNoErr;
}

// pBits holds 16 counts of codes by length 1..16, and pVals the symbols in code order.
IppStatus ippJpegHuffmanSpecInit(const uint8_t* pBits, const uint8_t* pVals, IppJpegHuffmanSpec* pSpec)
{
    if (pBits == nullptr || pVals == nullptr || pSpec == nullptr) {
        return ippStsNullPtrErr;
    }
    int32_t total = 0;
    for (int i = 0; i < 16; ++i) {
        total += pBits[i];
    }
    // vals holds 256 entries, so larger totals are rejected before the copy.
    if (total > 256) {
        return ippStsHuffTableErr;
    }
    // Zeroing matters: a zero fastSymbol or a zero fastAc length means the code is not in the fast
    // tables and sends the decoder to the slow path.
    std::memset(pSpec, 0, sizeof(*pSpec));
    std::memcpy(pSpec->vals, pVals, static_cast<size_t>(total));

    // Canonical code assignment (T.81 C.2): codes of one length are consecutive, and the next length
    // starts at twice the code after the last one.
    int32_t code = 0;
    int32_t k = 0;
    for (int len = 1; len <= 16; ++len) {
        const int32_t n = pBits[len - 1];
        // Example with counts 0, 2, 1: length 1 has maxCode -1; length 2 gives codes 0 and 1 with
        // offset 0, so vals[0] and vals[1]; code becomes 2, then 4 after the shift; length 3 gets
        // offset 2 - 4 = -2, so code 4 reads vals[2].
        pSpec->valOffset[len] = k - code;
        pSpec->maxCode[len] = n != 0 ? code + n - 1 : -1;
        // Codes of this length must fit in len bits (over-subscription otherwise).
        if (code + n > (1 << len)) {
            return ippStsHuffTableErr;
        }
        for (int32_t i = 0; i < n; ++i, ++k, ++code) {
            // A code of len <= 10 bits owns 2^(10 - len) consecutive entries, every 10-bit window
            // that begins with it.
            if (len <= kHuffFastBits) {
                const int shift = kHuffFastBits - len;
                const uint8_t sym = pVals[k];
                const int32_t first = code << shift;
                for (int32_t j = 0; j < (1 << shift); ++j) {
                    const int32_t index = first + j;
                    pSpec->fastSymbol[index] = static_cast<uint16_t>((len << 8) | sym);
                    const int size = sym & 15;
                    IppJpegFastAc& fast = pSpec->fastAc[index];
                    if (sym == 0x00) {
                        fast = {0, static_cast<uint8_t>(len), kHuffFastEobRun};
                    } else if (sym == 0xF0) {
                        fast = {0, static_cast<uint8_t>(len), 15};
                    } else if (size != 0 && len + size <= kHuffFastBits) {
                        const int32_t extra = (index >> (shift - size)) & ((1 << size) - 1);
                        fast = {static_cast<int16_t>(Extend(extra, size)), static_cast<uint8_t>(len + size),
                                static_cast<uint8_t>(sym >> 4)};
                    }
                }
            }
        }
        code <<= 1;
    }
    // valid is what ValidTable checks; a failure after the memset leaves it 0.
    pSpec->valid = 1;
    return ippStsNoErr;
}

IppStatus ippJpegHuffmanStateSize(int32_t* pSize)
{
    if (pSize == nullptr) {
        return ippStsNullPtrErr;
    }
    *pSize = static_cast<int32_t>(sizeof(IppJpegHuffmanState));
    return ippStsNoErr;
}

IppStatus ippJpegHuffmanStateInit(IppJpegHuffmanState* pState)
{
    if (pState == nullptr) {
        return ippStsNullPtrErr;
    }
    pState->bits = 0;
    pState->count = 0;
    pState->eobRun = 0;
    return ippStsNoErr;
}

namespace {

bool ValidInput(const uint8_t* pSrc, int32_t srcSize, const int32_t* pSrcPos, const int32_t* pMarker,
                const IppJpegHuffmanState* pState)
{
    // Position must lie within the data, and count in 0..64, the bits one 64-bit buffer holds.
    return pSrc != nullptr && pSrcPos != nullptr && pMarker != nullptr && pState != nullptr && srcSize >= 0 &&
           *pSrcPos >= 0 && *pSrcPos <= srcSize && pState->count >= 0 && pState->count <= 64;
}

void ClearBlock(int16_t* pBlock)
{
#if defined(__x86_64__)
    for (int i = 0; i < 64; i += 8) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pBlock + i), _mm_setzero_si128());
    }
#else
    std::memset(pBlock, 0, 64 * sizeof(int16_t));
#endif
}

bool ValidTable(const IppJpegHuffmanSpec* pSpec) { return pSpec != nullptr && pSpec->valid == 1; }

// Keeps the low 16 bits, so sums wrap modulo 65536: 32767 + 1 becomes -32768.
int16_t Wrap16(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(v))); }

int16_t ShiftLeft16(int32_t v, int32_t shift)
{
    // Shifting as unsigned moves negative values left as two's complement: -3 shifted by 2 gives
    // -12.
    return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(v) << shift));
}

// DC difference of category 0..16 decoded into diff; false on bad data.
inline __attribute__((always_inline)) bool DecodeDcDiff(BitReader& br, const IppJpegHuffmanSpec& huffman, int32_t* diff)
{
    const int32_t s = br.Decode(huffman);
    if (s < 0 || s > 16) {
        return false;
    }
    // Category 16 has no extra bits and always means 32768, which becomes -32768 once wrapped to
    // 16 bits.
    if (s == 16) {
        *diff = 32768;
        return true;
    }
    *diff = Extend(br.Get(s), s);
    return true;
}

// AC coefficients 1..63 of a sequential block.
inline __attribute__((always_inline)) bool DecodeAc(BitReader& br, const IppJpegHuffmanSpec& huffman, int16_t* pBlock)
{
    int k = 1;
    while (k < 64) {
        // Topping up before each symbol lets a fast entry's code and extra bits, at most 10 bits,
        // be peeked and skipped at once.
        br.Fill();
        const IppJpegFastAc& fast = huffman.fastAc[br.Peek(kHuffFastBits)];
        if (fast.length != 0) {
            br.Skip(fast.length);
            k += fast.run;
            // An end of block adds 64 to k, which always passes 63; any other run beyond 63 is bad
            // data.
            if (k > 63) {
                return fast.run == kHuffFastEobRun;
            }
            // A fast ZRL stores 0 here, and the ++k below makes 16 positions in all.
            pBlock[kZigzagToNatural[k]] = fast.value;
            ++k;
            continue;
        }
        const int32_t sym = br.Decode(huffman);
        if (sym < 0) {
            return false;
        }
        const int run = sym >> 4;
        const int size = sym & 15;
        if (size == 0) {
            // Size 0 with any run but 15 ends the block successfully; run 15 (ZRL) skips 16 zeros
            // and must stay inside the block.
            if (run != 15) {
                return true;
            }
            if (k + 16 > 64) {
                return false;
            }
            k += 16;
            continue;
        }
        k += run;
        if (k > 63) {
            return false;
        }
        pBlock[kZigzagToNatural[k]] = static_cast<int16_t>(Extend(br.Get(size), size));
        ++k;
    }
    return true;
}

} // namespace

IppStatus ippJpegDecodeBlock(const uint8_t* pSrc, int32_t srcSize, int32_t* pSrcPos, int16_t* pBlock, int16_t* pLastDc,
                             int32_t* pMarker, const IppJpegHuffmanSpec* pDcTable, const IppJpegHuffmanSpec* pAcTable,
                             IppJpegHuffmanState* pState)
{
    if (!ValidInput(pSrc, srcSize, pSrcPos, pMarker, pState) || pBlock == nullptr || pLastDc == nullptr) {
        return ippStsNullPtrErr;
    }
    if (!ValidTable(pDcTable) || !ValidTable(pAcTable)) {
        return ippStsHuffTableErr;
    }
    // Only non-zero coefficients are written, so the block is zeroed first.
    ClearBlock(pBlock);
    BitReader br(pSrc, srcSize, *pSrcPos, *pMarker, *pState);
    int32_t diff = 0;
    bool ok = DecodeDcDiff(br, *pDcTable, &diff);
    if (ok) {
        *pLastDc = Wrap16(*pLastDc + diff);
        pBlock[0] = *pLastDc;
        ok = DecodeAc(br, *pAcTable, pBlock);
    }
    // Bits read past the data come back as zeros; Overrun turns that into a data error even when
    // the codes looked valid.
    ok = ok && !br.Overrun();
    br.Store(pSrcPos, pMarker, pState);
    return ok ? ippStsNoErr : ippStsDataErr;
}

IppStatus ippJpegDecodeDCFirst(const uint8_t* pSrc, int32_t srcSize, int32_t* pSrcPos, int16_t* pBlock,
                               int16_t* pLastDc, int32_t* pMarker, int32_t Al, const IppJpegHuffmanSpec* pDcTable,
                               IppJpegHuffmanState* pState)
{
    if (!ValidInput(pSrc, srcSize, pSrcPos, pMarker, pState) || pBlock == nullptr || pLastDc == nullptr) {
        return ippStsNullPtrErr;
    }
    if (!ValidTable(pDcTable)) {
        return ippStsHuffTableErr;
    }
    if (Al < 0 || Al > 13) {
        return ippStsBadArgErr;
    }
    BitReader br(pSrc, srcSize, *pSrcPos, *pMarker, *pState);
    int32_t diff = 0;
    const bool ok = DecodeDcDiff(br, *pDcTable, &diff) && !br.Overrun();
    if (ok) {
        *pLastDc = Wrap16(*pLastDc + diff);
        // The predictor keeps the unshifted value; only the block gets the shift by Al.
        pBlock[0] = ShiftLeft16(*pLastDc, Al);
    }
    br.Store(pSrcPos, pMarker, pState);
    return ok ? ippStsNoErr : ippStsDataErr;
}

IppStatus ippJpegDecodeDCRefine(const uint8_t* pSrc, int32_t srcSize, int32_t* pSrcPos, int16_t* pBlock,
                                int32_t* pMarker, int32_t Al, IppJpegHuffmanState* pState)
{
    if (!ValidInput(pSrc, srcSize, pSrcPos, pMarker, pState) || pBlock == nullptr) {
        return ippStsNullPtrErr;
    }
    if (Al < 0 || Al > 13) {
        return ippStsBadArgErr;
    }
    BitReader br(pSrc, srcSize, *pSrcPos, *pMarker, *pState);
    const int32_t bit = br.Get(1);
    const bool ok = !br.Overrun();
    if (ok && bit != 0) {
        // With Al 2 and a DC of 8, a 1 bit gives 12.
        pBlock[0] = static_cast<int16_t>(static_cast<uint16_t>(pBlock[0]) | (1u << Al));
    }
    br.Store(pSrcPos, pMarker, pState);
    return ok ? ippStsNoErr : ippStsDataErr;
}

namespace {

// Ss starts at 1 because the DC coefficient is not part of an AC band.
bool ValidBand(int32_t Ss, int32_t Se, int32_t Al) { return Ss >= 1 && Ss <= Se && Se <= 63 && Al >= 0 && Al <= 13; }

// Starts an end-of-band run of 2^r + r extra bits blocks (this one included).
void ReadEobRun(BitReader& br, int run, int32_t* eobRun) { *eobRun = (1 << run) + br.Get(run); }

bool DecodeAcFirst(BitReader& br, const IppJpegHuffmanSpec& huffman, int16_t* pBlock, int32_t Ss, int32_t Se,
                   int32_t Al, int32_t* eobRun)
{
    if (*eobRun > 0) {
        // Inside an end-of-band run the block's band stays zero and no bits are read.
        --*eobRun;
        return true;
    }
    for (int k = Ss; k <= Se; ++k) {
        br.Ensure(32);
        const IppJpegFastAc& fast = huffman.fastAc[br.Peek(kHuffFastBits)];
        if (fast.length != 0) {
            br.Skip(fast.length);
            k += fast.run;
            if (k > Se) {
                // Only an end of block may carry k past Se; it ends this block without starting a
                // run over later blocks.
                return fast.run == kHuffFastEobRun;
            }
            pBlock[kZigzagToNatural[k]] = ShiftLeft16(fast.value, Al);
            continue;
        }
        const int32_t sym = br.Decode(huffman);
        if (sym < 0) {
            return false;
        }
        const int run = sym >> 4;
        const int size = sym & 15;
        if (size == 0) {
            if (run != 15) {
                // With r 2 and extra bits 3 the run covers 4 + 3 = 7 blocks; this block is one of
                // them, so the count left is one less.
                ReadEobRun(br, run, eobRun);
                --*eobRun;
                return true;
            }
            // 15 here plus the loop's ++k passes 16 positions, which must stay within the band.
            k += 15;
            if (k > Se) {
                return false;
            }
            continue;
        }
        k += run;
        if (k > Se) {
            return false;
        }
        pBlock[kZigzagToNatural[k]] = ShiftLeft16(Extend(br.Get(size), size), Al);
    }
    return true;
}

struct NaturalToZigzag {
    uint8_t index[64];
    constexpr NaturalToZigzag() : index{}
    {
        for (int k = 0; k < 64; ++k) {
            index[kZigzagToNatural[k]] = static_cast<uint8_t>(k);
        }
    }
};

constexpr NaturalToZigzag kNaturalToZigzag;

// Bit k set for every non-zero coefficient, k in zig-zag order.
uint64_t NonZeroMask(const int16_t* pBlock)
{
    uint64_t natural = 0;
#if defined(__x86_64__)
    const __m128i zero = _mm_setzero_si128();
    for (int i = 0; i < 64; i += 16) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pBlock + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pBlock + i + 8));
        // cmpeq marks zero lanes with 0xFFFF, packs narrows 16 coefficients to 16 bytes whose sign
        // bits movemask gathers, and the inversion leaves one bit per non-zero coefficient in
        // natural order.
        const __m128i isZero = _mm_packs_epi16(_mm_cmpeq_epi16(a, zero), _mm_cmpeq_epi16(b, zero));
        natural |= static_cast<uint64_t>(~_mm_movemask_epi8(isZero) & 0xFFFF) << i;
    }
#else
    for (int i = 0; i < 64; ++i) {
        natural |= static_cast<uint64_t>(pBlock[i] != 0) << i;
    }
#endif
    uint64_t zigzag = 0;
    // Each pass takes the lowest set natural position, maps it to its zig-zag index and clears it.
    for (; natural != 0; natural &= natural - 1) {
        zigzag |= uint64_t{1} << kNaturalToZigzag.index[__builtin_ctzll(natural)];
    }
    return zigzag;
}

// Bits from..to (0 <= from <= to <= 63).
uint64_t Bits(int from, int to) { return (~uint64_t{0} >> (63 - to)) & (~uint64_t{0} << from); }

// A correction bit for a coefficient that is already non-zero (T.81 G.1.2.3).
void Refine(BitReader& br, int16_t* coef, int32_t p1)
{
    // A 1 bit moves the magnitude away from zero by p1 unless that bit is already set: with p1 2,
    // -4 becomes -6.
    if (br.Get(1) != 0 && (static_cast<uint16_t>(*coef) & p1) == 0) {
        *coef = Wrap16(*coef >= 0 ? *coef + p1 : *coef - p1);
    }
}

// Correction bits for the non-zero coefficients (mask nonZero) among from..to, in order.
void RefineRange(BitReader& br, int16_t* pBlock, uint64_t nonZero, int from, int to, int32_t p1)
{
    // Bits(2, 4) is 0b11100, so only non-zero coefficients inside from..to are visited, in rising
    // zig-zag order.
    for (uint64_t m = nonZero & Bits(from, to); m != 0; m &= m - 1) {
        Refine(br, &pBlock[kZigzagToNatural[__builtin_ctzll(m)]], p1);
    }
}

bool DecodeAcRefine(BitReader& br, const IppJpegHuffmanSpec& huffman, int16_t* pBlock, int32_t Ss, int32_t Se,
                    int32_t Al, int32_t* eobRun)
{
    const int32_t p1 = 1 << Al;
    // Coefficients placed during this call are added to the mask, so later runs treat them as
    // non-zero.
    uint64_t nonZero = NonZeroMask(pBlock);
    int k = Ss;
    if (*eobRun == 0) {
        while (k <= Se) {
            const int32_t sym = br.Decode(huffman);
            if (sym < 0) {
                return false;
            }
            const int run = sym >> 4;
            const int size = sym & 15;
            int32_t value = 0;
            if (size != 0) {
                if (size != 1) {
                    // A new coefficient in a refinement scan is always plus or minus p1, so only
                    // size 1 is valid.
                    return false;
                }
                value = br.Get(1) != 0 ? p1 : -p1;
            } else if (run != 15) {
                ReadEobRun(br, run, eobRun);
                break;
            }
            // The coefficient after run zero-history coefficients; the non-zero ones passed on the way
            // get their correction bits. A ZRL passes 16 zero-history coefficients.
            uint64_t zeros = ~nonZero & Bits(k, Se);
            for (int i = 0; i < run && zeros != 0; ++i) {
                zeros &= zeros - 1;
            }
            // The run passes the end of the band: every remaining non-zero coefficient gets its
            // bit, and a new value has nowhere to go.
            if (zeros == 0) {
                RefineRange(br, pBlock, nonZero, k, Se, p1);
                if (size != 0) {
                    return false;
                }
                k = Se + 1;
                break;
            }
            const int z = __builtin_ctzll(zeros);
            if (z > k) {
                RefineRange(br, pBlock, nonZero, k, z - 1, p1);
            }
            if (size != 0) {
                pBlock[kZigzagToNatural[z]] = static_cast<int16_t>(value);
                nonZero |= uint64_t{1} << z;
            }
            k = z + 1;
        }
    }
    // Within an end-of-band run, whether left from earlier blocks or just read, the rest of the
    // band only gets correction bits; on entry with a run k is still Ss, so the whole band is
    // refined.
    if (*eobRun > 0) {
        if (k <= Se) {
            RefineRange(br, pBlock, nonZero, k, Se, p1);
        }
        --*eobRun;
    }
    return true;
}

template <typename Decode>
IppStatus DecodeAcScan(const uint8_t* pSrc, int32_t srcSize, int32_t* pSrcPos, int16_t* pBlock, int32_t* pMarker,
                       int32_t Ss, int32_t Se, int32_t Al, const IppJpegHuffmanSpec* pAcTable,
                       IppJpegHuffmanState* pState, Decode decode)
{
    if (!ValidInput(pSrc, srcSize, pSrcPos, pMarker, pState) || pBlock == nullptr) {
        return ippStsNullPtrErr;
    }
    if (!ValidTable(pAcTable)) {
        return ippStsHuffTableErr;
    }
    if (!ValidBand(Ss, Se, Al) || pState->eobRun < 0) {
        return ippStsBadArgErr;
    }
    BitReader br(pSrc, srcSize, *pSrcPos, *pMarker, *pState);
    // decode updates pState->eobRun directly, and Store writes position, marker, bits and count
    // but not eobRun, so the run carries to the next call.
    const bool ok = decode(br, *pAcTable, pBlock, Ss, Se, Al, &pState->eobRun) && !br.Overrun();
    br.Store(pSrcPos, pMarker, pState);
    return ok ? ippStsNoErr : ippStsDataErr;
}

} // namespace

IppStatus ippJpegDecodeACFirst(const uint8_t* pSrc, int32_t srcSize, int32_t* pSrcPos, int16_t* pBlock,
                               int32_t* pMarker, int32_t Ss, int32_t Se, int32_t Al, const IppJpegHuffmanSpec* pAcTable,
                               IppJpegHuffmanState* pState)
{
    return DecodeAcScan(pSrc, srcSize, pSrcPos, pBlock, pMarker, Ss, Se, Al, pAcTable, pState, DecodeAcFirst);
}

IppStatus ippJpegDecodeACRefine(const uint8_t* pSrc, int32_t srcSize, int32_t* pSrcPos, int16_t* pBlock,
                                int32_t* pMarker, int32_t Ss, int32_t Se, int32_t Al,
                                const IppJpegHuffmanSpec* pAcTable, IppJpegHuffmanState* pState)
{
    return DecodeAcScan(pSrc, srcSize, pSrcPos, pBlock, pMarker, Ss, Se, Al, pAcTable, pState, DecodeAcRefine);
}

IppStatus ippJpegDecodeLosslessDiff(const uint8_t* pSrc, int32_t srcSize, int32_t* pSrcPos, int16_t* pDiff,
                                    int32_t* pMarker, const IppJpegHuffmanSpec* pTable, IppJpegHuffmanState* pState)
{
    if (!ValidInput(pSrc, srcSize, pSrcPos, pMarker, pState) || pDiff == nullptr) {
        return ippStsNullPtrErr;
    }
    if (!ValidTable(pTable)) {
        return ippStsHuffTableErr;
    }
    BitReader br(pSrc, srcSize, *pSrcPos, *pMarker, *pState);
    int32_t diff = 0;
    const bool ok = DecodeDcDiff(br, *pTable, &diff) && !br.Overrun();
    if (ok) {
        *pDiff = Wrap16(diff);
    }
    br.Store(pSrcPos, pMarker, pState);
    return ok ? ippStsNoErr : ippStsDataErr;
}
