// Construction, release and header query of the JPEG decoder, with the MCU geometry.

#include "decoding/jpeg/our_jpeg_decoder.h"

namespace {

// Rounds up for positive values, e.g. CeilDiv(100, 16) is 7; the quotient is narrowed to int32_t.
int32_t CeilDiv(int64_t nValue, int64_t nDivisor) { return static_cast<int32_t>((nValue + nDivisor - 1) / nDivisor); }

} // namespace

COurJPEGDecoder::COurJPEGDecoder() = default;

COurJPEGDecoder::~COurJPEGDecoder() { FreeBuffers(); }

// Returns the decoder to having no metadata and no tables. The components' row pointers are only
// set to null. The Huffman tables are cleared, so the next DHT allocates them again.
int32_t COurJPEGDecoder::FreeBuffers()
{
    m_bComment = 0;
    m_bExif = 0;
    m_bJfif = 0;
    m_bJfxx = 0;
    m_bAvi1 = 0;
    m_bAdobe = 0;
    m_nAvi1Polarity = 0;
    m_nAvi1Reserved = 0;
    m_nAvi1FieldSize = 0;
    m_nAvi1FieldSizeLessPadding = 0;
    m_pComment.reset();
    m_pExif.reset();
    m_nScanComponents = 0;
    for (COurJPEGColorComponent& component : m_components) {
        component.m_pCurRow = nullptr;
        component.m_pPrevRow = nullptr;
    }
    for (int32_t i = 0; i < 4; ++i) {
        m_dcTables[i].Clear();
        m_acTables[i].Clear();
    }
    ippFreeAligned(m_pCoefs);
    m_pCoefs = nullptr;
    m_nCoefsSize = 0;
    m_huffState.Free();
    return JpegOk;
}

int32_t COurJPEGDecoder::ParseHeader(int32_t* pWidth, int32_t* pHeight, int32_t* pComponents, int32_t* pColor,
                                     int32_t* pSampling, int32_t* pPrecision)
{
    // Mode 0 stops at the first SOS or EOI, and the outputs are written only when both steps
    // succeed.
    int32_t nStatus = ParseMarkers(0);
    if (nStatus == JpegOk)
        nStatus = ComputeGeometry();
    if (nStatus != JpegOk)
        return nStatus;
    *pWidth = m_nWidth;
    *pHeight = m_nHeight;
    *pComponents = m_nComponents;
    *pColor = m_nColor;
    *pSampling = m_nSampling;
    *pPrecision = m_nPrecision;
    return JpegOk;
}

int32_t COurJPEGDecoder::ComputeGeometry()
{
    // Without a frame, components or area there is no MCU to size; a picture past the area cap is
    // refused before anything is allocated for it.
    if (m_bFrame == 0 || m_nComponents < 1 || m_nWidth < 1 || m_nHeight < 1 || m_nMaxH < 1 || m_nMaxV < 1)
        return JpegErrFrameParams;
    // The product is taken in 64 bits because two 16-bit sides of 65535 overflow int32_t.
    if (static_cast<int64_t>(m_nWidth) * m_nHeight > kMaxPixels)
        return JpegErrFrameParams;
    // A lossless frame has a single 1x1 component, so its MCU is one sample; otherwise each
    // sampling unit is an 8x8 block.
    const int32_t nUnit = m_nMode == ModeLossless ? 1 : 8;
    m_nMcuWidth = m_nMaxH * nUnit;
    m_nMcuHeight = m_nMaxV * nUnit;
    m_nRowsInMcuRow = m_nMcuHeight;
    m_nMcusPerRow = CeilDiv(m_nWidth, m_nMcuWidth);
    m_nMcuRows = CeilDiv(m_nHeight, m_nMcuHeight);
    m_nBottomRows = m_nMcuRows * m_nMcuHeight - m_nHeight;
    int32_t nOffset = 0;
    for (int32_t i = 0; i < m_nComponents; ++i) {
        COurJPEGColorComponent& c = m_components[i];
        // E.g. for 100x75 with factors 2x2, 1x1, 1x1 the MCU is 16x16, with 7 MCUs across, 5 MCU
        // rows and 5 bottom rows. Component 0 has 13x10 blocks; each other component has 50x38
        // samples, giving 7x5 blocks. The offsets are 0, 4 and 5, and there are 6 blocks per MCU.
        const int32_t nSamplesAcross = CeilDiv(static_cast<int64_t>(m_nWidth) * c.m_nH, m_nMaxH);
        const int32_t nSamplesDown = CeilDiv(static_cast<int64_t>(m_nHeight) * c.m_nV, m_nMaxV);
        c.m_nBlocksAcross = CeilDiv(nSamplesAcross, nUnit);
        c.m_nBlocksDown = CeilDiv(nSamplesDown, nUnit);
        c.m_nMcuOffset = nOffset;
        nOffset += c.m_nBlocks;
    }
    m_nBlocksPerMcu = nOffset;
    // The progressive budget is kMaxBlockPasses passes over the padded picture; in the example
    // above that is 5*7*6*16 = 3360 block visits.
    m_progression.Start(static_cast<int64_t>(m_nMcuRows) * m_nMcusPerRow * m_nBlocksPerMcu * kMaxBlockPasses);
    return JpegOk;
}
