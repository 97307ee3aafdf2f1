/*
 * Owns the Huffman structures the ipp JPEG primitives read. A table keeps the raw BITS and HUFFVAL
 * arrays and an aligned spec block. AllocateDecodeTable obtains the block, Build copies the arrays
 * and initialises the spec from them, and Clear releases it, so a table must be allocated before
 * it can be built. The state class holds the bit-reader state block the same way, sized by the
 * library.
 */
#include "decoding/jpeg/jpeg_huffman_table.h"

#include <cstring>

#include "decoding/jpeg/jpeg_types.h"

CJPEGDecoderHuffmanTable::CJPEGDecoderHuffmanTable() = default;

CJPEGDecoderHuffmanTable::~CJPEGDecoderHuffmanTable() { Clear(); }

int32_t CJPEGDecoderHuffmanTable::AllocateDecodeTable()
{
    int32_t nSize = 0;
    if (ippJpegHuffmanSpecSize(&nSize) != ippStsNoErr || nSize <= 0)
        return JpegErrInternal;
    // Any earlier block is released first, so a table never holds two; on failure m_bEmpty stays 1
    // and the next DHT segment asks again.
    ippFreeAligned(m_pSpec);
    m_pSpec = static_cast<IppJpegHuffmanSpec*>(ippMallocAligned(nSize));
    m_bEmpty = m_pSpec == nullptr ? 1 : 0;
    m_bValid = 0;
    return m_pSpec == nullptr ? JpegErrNoMemory : JpegOk;
}

int32_t CJPEGDecoderHuffmanTable::Build(int32_t nClass, int32_t nId, const uint8_t* pBits, const uint8_t* pVals)
{
    m_nId = nId & 0x0F;
    m_nClass = nClass & 0x0F;
    std::memcpy(m_bits, pBits, sizeof(m_bits));
    int32_t nCount = 0;
    for (uint8_t nBits : m_bits)
        nCount += nBits;
    // Sixteen counts of up to 255 could claim 4080 codes, but m_vals holds 256, so more are
    // refused before the copy.
    if (nCount > 256)
        return JpegErrInternal;
    std::memcpy(m_vals, pVals, static_cast<size_t>(nCount));
    // Cleared before the init so that a failed build leaves the table marked unusable.
    m_bValid = 0;
    if (m_pSpec == nullptr || ippJpegHuffmanSpecInit(m_bits, m_vals, m_pSpec) != ippStsNoErr)
        return JpegErrInternal;
    m_bValid = 1;
    m_bEmpty = 0;
    return JpegOk;
}

int32_t CJPEGDecoderHuffmanTable::Clear()
{
    m_nId = 0;
    m_nClass = 0;
    std::memset(m_bits, 0, sizeof(m_bits));
    std::memset(m_vals, 0, sizeof(m_vals));
    ippFreeAligned(m_pSpec);
    m_pSpec = nullptr;
    m_bValid = 0;
    m_bEmpty = 1;
    return JpegOk;
}

CJPEGDecoderHuffmanState::~CJPEGDecoderHuffmanState() { Free(); }

int32_t CJPEGDecoderHuffmanState::Allocate()
{
    Free();
    int32_t nSize = 0;
    if (ippJpegHuffmanStateSize(&nSize) != ippStsNoErr || nSize <= 0)
        return JpegErrInternal;
    m_pState = static_cast<IppJpegHuffmanState*>(ippMallocAligned(nSize));
    return m_pState == nullptr ? JpegErrInternal : JpegOk;
}

int32_t CJPEGDecoderHuffmanState::Free()
{
    ippFreeAligned(m_pState);
    m_pState = nullptr;
    return JpegOk;
}
