/*
 * Wraps COurJPEGDecoder for one picture a call. OpenPicture points a fresh decoder at the data and
 * parses its header. GetInfo returns the size and component count from it. Decode checks the
 * caller's buffer, sets the B,G,R output fields, then runs ParseMarkers. Each call builds its own
 * decoder, so nothing carries over between pictures, and any exception becomes a failure result.
 */
#include "decoding/jpeg/jpeg_decoder.h"

#include "decoding/jpeg/our_jpeg_decoder.h"

namespace {

// Points the decoder at the picture and walks its header; false when the header cannot be read.
bool OpenPicture(COurJPEGDecoder& decoder, const BYTE* pData, int32_t nLength, int32_t* pWidth, int32_t* pHeight,
                 int32_t* pComponents)
{
    decoder.m_src.m_pData = pData;
    // A null pointer or negative length is read as an empty picture, so the header parse fails
    // instead of reading.
    decoder.m_src.m_nSize = pData == nullptr || nLength < 0 ? 0 : nLength;
    decoder.m_src.m_nPos = 0;
    int32_t nColor = 0;
    int32_t nSampling = 0;
    int32_t nPrecision = 0;
    return decoder.ParseHeader(pWidth, pHeight, pComponents, &nColor, &nSampling, &nPrecision) == JpegOk;
}

} // namespace

// Rounds 24 bits a pixel up to whole 32-bit words: width 5 gives (120 + 31) / 8 = 18, masked to
// 16.
uint32_t CJpegDecoder::RowStep(int32_t nWidth) { return ((static_cast<uint32_t>(nWidth) * 24u + 31u) / 8u) & ~3u; }

bool CJpegDecoder::GetInfo(const BYTE* pData, int32_t nLength, int32_t& nWidth, int32_t& nHeight, int32_t& nComponents)
{
    nWidth = 0;
    nHeight = 0;
    nComponents = 0;
    try {
        COurJPEGDecoder decoder;
        int32_t nW = 0;
        int32_t nH = 0;
        int32_t nC = 0;
        if (!OpenPicture(decoder, pData, nLength, &nW, &nH, &nC))
            return false;
        nWidth = nW;
        nHeight = nH;
        nComponents = nC;
        return true;
    } catch (...) {
        return false;
    }
}

int32_t CJpegDecoder::Decode(const BYTE* pData, int32_t nLength, BYTE*& pBuffer, uint64_t nCapacity)
{
    try {
        COurJPEGDecoder decoder;
        // The stop watch is handed to the decoder built for this call, so the owner's stop can end
        // this decode early.
        decoder.m_pnStopWatch = m_pnStopWatch;
        decoder.m_nStopWatchValue = m_nStopWatchValue;
        int32_t nWidth = 0;
        int32_t nHeight = 0;
        int32_t nComponents = 0;
        if (!OpenPicture(decoder, pData, nLength, &nWidth, &nHeight, &nComponents))
            return DECODE_FAILED;
        BYTE* pDst = pBuffer;
        const uint32_t nStep = RowStep(nWidth);
        // The caller's buffer may have been sized for an earlier picture: refuse one that does not fit.
        if (pDst == nullptr || nStep > INT32_MAX ||
            static_cast<uint64_t>(nStep) * static_cast<uint64_t>(nHeight) > nCapacity)
            return DECODE_FAILED;
        decoder.m_pDst = pDst;
        decoder.m_nDstWidth = nWidth;
        decoder.m_nDstHeight = nHeight;
        decoder.m_nDstStep = static_cast<int32_t>(nStep);
        decoder.m_nDstPrecision = 8;
        decoder.m_nDstChannels = 3;
        decoder.m_nDstColor = ColorBGR;
        decoder.m_nDstSampling = 0;
        return decoder.ParseMarkers(1) == JpegOk ? DECODE_OK : DECODE_FAILED;
    } catch (...) {
        return DECODE_FAILED;
    }
}
