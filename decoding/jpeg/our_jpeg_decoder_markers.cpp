// The marker walk and the segment readers of the JPEG decoder.

#include <cstring>
#include <new>

#include "decoding/jpeg/our_jpeg_decoder.h"

namespace
{

constexpr uint8_t kJfifId[5] = {0x4A, 0x46, 0x49, 0x46, 0x00};
constexpr uint8_t kJfxxId[5] = {0x4A, 0x46, 0x58, 0x58, 0x00};
constexpr uint8_t kAvi1Id[4] = {0x41, 0x56, 0x49, 0x31};
constexpr uint8_t kExifId[5] = {0x45, 0x78, 0x69, 0x66, 0x00};
constexpr uint8_t kAdobeId[5] = {0x41, 0x64, 0x6F, 0x62, 0x65};

int32_t CeilDiv(int64_t nValue, int64_t nDivisor)
{
    return static_cast<int32_t>((nValue + nDivisor - 1) / nDivisor);
}

} // namespace

COurJPEGDecoder::COurJPEGDecoder() = default;

COurJPEGDecoder::~COurJPEGDecoder()
{
    FreeBuffers();
}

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
    for (COurJPEGColorComponent& component : m_components)
    {
        component.m_pCurRow = nullptr;
        component.m_pPrevRow = nullptr;
    }
    for (int32_t i = 0; i < 4; ++i)
    {
        m_dcTables[i].Clear();
        m_acTables[i].Clear();
    }
    ippFreeAligned(m_pCoefs);
    m_pCoefs = nullptr;
    m_nCoefsSize = 0;
    m_huffState.Free();
    return JpegOk;
}

int32_t COurJPEGDecoder::ParseHeader(int32_t* pWidth, int32_t* pHeight, int32_t* pComponents,
                                     int32_t* pColor, int32_t* pSampling, int32_t* pPrecision)
{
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
    if (static_cast<int64_t>(m_nWidth) * m_nHeight > kMaxPixels)
        return JpegErrFrameParams;
    const int32_t nUnit = m_nMode == ModeLossless ? 1 : 8;
    m_nMcuWidth = m_nMaxH * nUnit;
    m_nMcuHeight = m_nMaxV * nUnit;
    m_nRowsInMcuRow = m_nMcuHeight;
    m_nMcusPerRow = CeilDiv(m_nWidth, m_nMcuWidth);
    m_nMcuRows = CeilDiv(m_nHeight, m_nMcuHeight);
    m_nBottomRows = m_nMcuRows * m_nMcuHeight - m_nHeight;
    int32_t nOffset = 0;
    for (int32_t i = 0; i < m_nComponents; ++i)
    {
        COurJPEGColorComponent& c = m_components[i];
        const int32_t nSamplesAcross = CeilDiv(static_cast<int64_t>(m_nWidth) * c.m_nH, m_nMaxH);
        const int32_t nSamplesDown = CeilDiv(static_cast<int64_t>(m_nHeight) * c.m_nV, m_nMaxV);
        c.m_nBlocksAcross = CeilDiv(nSamplesAcross, nUnit);
        c.m_nBlocksDown = CeilDiv(nSamplesDown, nUnit);
        c.m_nMcuOffset = nOffset;
        nOffset += c.m_nBlocks;
    }
    m_nBlocksPerMcu = nOffset;
    return JpegOk;
}

int32_t COurJPEGDecoder::NextMarker(int32_t* pMarker)
{
    const uint8_t* p = m_src.m_pData;
    int32_t nPos = m_src.m_nPos < 0 ? 0 : m_src.m_nPos;
    const int32_t nSize = m_src.m_nSize;
    while (p != nullptr && nPos < nSize)
    {
        const void* pFF = std::memchr(p + nPos, 0xFF, static_cast<size_t>(nSize - nPos));
        if (pFF == nullptr)
            break;
        nPos = static_cast<int32_t>(static_cast<const uint8_t*>(pFF) - p) + 1;
        while (nPos < nSize && p[nPos] == 0xFF)
            ++nPos;
        if (nPos >= nSize)
            break;
        const int32_t nCode = p[nPos++];
        if (nCode != 0x00)
        {
            m_src.m_nPos = nPos;
            *pMarker = nCode;
            return JpegOk;
        }
    }
    m_src.m_nPos = nSize;
    return JpegErrEndOfData;
}

int32_t COurJPEGDecoder::ParseMarkers(int32_t nMode)
{
    m_nMarker = 0;
    for (;;)
    {
        if (m_nMarker == 0 && NextMarker(&m_nMarker) != JpegOk)
            return JpegErrEndOfData;
        const int32_t nMarker = m_nMarker;
        int32_t nStatus = JpegOk;
        switch (nMarker)
        {
        case 0xC0:
        case 0xC1:
            nStatus = ReadSofSegment();
            break;
        case 0xC2:
            nStatus = ReadProgressiveSofSegment();
            break;
        case 0xC3:
            nStatus = ReadLosslessSofSegment();
            break;
        case 0xC4:
            nStatus = ReadDhtSegment();
            break;
        case 0xC5: case 0xC6: case 0xC7:
        case 0xC9: case 0xCA: case 0xCB:
        case 0xCD: case 0xCE: case 0xCF:
            return JpegErrUnsupported;
        case 0xD0: case 0xD1: case 0xD2: case 0xD3:
        case 0xD4: case 0xD5: case 0xD6: case 0xD7:
            nStatus = ReadRstMarker();
            break;
        case 0xD8:
            m_nMarker = 0;
            break;
        case 0xD9:
            m_nMarker = 0;
            if (nMode != 1)
                return JpegOk;
            return FinishPicture();
        case 0xDA:
            nStatus = ReadSosSegment();
            if (nStatus != JpegOk)
                return nStatus;
            if (nMode == 0)
            {
                m_src.m_nPos -= m_nSosLength + 2;
                return JpegOk;
            }
            if (nMode == 1)
                nStatus = DecodeScan();
            break;
        case 0xDB:
            nStatus = ReadDqtSegment();
            break;
        case 0xDD:
            nStatus = ReadDriSegment();
            break;
        case 0xE0:
            nStatus = ReadApp0Segment();
            break;
        case 0xE1:
            nStatus = ReadApp1Segment();
            break;
        case 0xEE:
            nStatus = ReadApp14Segment();
            break;
        case 0xFE:
            nStatus = ReadComSegment();
            break;
        default:
            // JPG, DAC, DNL, DHP, EXP, the other APPn, JPGn, TEM and reserved codes.
            nStatus = SkipSegment();
            break;
        }
        if (nStatus != JpegOk)
            return nStatus;
    }
}

int32_t COurJPEGDecoder::BeginSegment(int32_t* pLength)
{
    if (m_src.Remaining() < 3)
        return JpegErrEndOfData;
    int32_t nLength = 0;
    m_src.ReadUInt16(&nLength);
    if (nLength < 2)
        return JpegErrSegmentLength;
    if (nLength - 2 > m_src.Remaining())
        return JpegErrEndOfData;
    *pLength = nLength;
    return JpegOk;
}

int32_t COurJPEGDecoder::SkipSegment()
{
    int32_t nLength = 0;
    const int32_t nStatus = BeginSegment(&nLength);
    if (nStatus != JpegOk)
        return nStatus;
    m_src.Skip(nLength - 2);
    m_nMarker = 0;
    return JpegOk;
}

int32_t COurJPEGDecoder::ReadSofSegment()
{
    return ReadFrameHeader(ModeSequential);
}

int32_t COurJPEGDecoder::ReadProgressiveSofSegment()
{
    return ReadFrameHeader(ModeProgressive);
}

int32_t COurJPEGDecoder::ReadLosslessSofSegment()
{
    return ReadFrameHeader(ModeLossless);
}

int32_t COurJPEGDecoder::ReadFrameHeader(int32_t nMode)
{
    // One frame per picture: a second frame header would change the geometry under the buffers.
    if (m_bFrame != 0)
        return JpegErrUnsupported;
    int32_t nLength = 0;
    int32_t nStatus = BeginSegment(&nLength);
    if (nStatus != JpegOk)
        return nStatus;
    const int32_t nRemaining = nLength - 2;
    m_src.ReadByte(&m_nPrecision);
    if (nMode == ModeLossless ? (m_nPrecision < 2 || m_nPrecision > 16) : m_nPrecision != 8)
        return nMode == ModeLossless ? JpegErrFrameParams : JpegErrUnsupported;
    m_src.ReadUInt16(&m_nHeight);
    m_src.ReadUInt16(&m_nWidth);
    m_src.ReadByte(&m_nComponents);
    if (nMode == ModeLossless ? m_nComponents != 1 : m_nComponents > 4)
        return nMode == ModeLossless ? JpegErrUnsupported : JpegErrFrameParams;
    if (nRemaining - 6 != 3 * m_nComponents)
        return JpegErrSegmentLength;
    for (int32_t i = 0; i < m_nComponents; ++i)
    {
        COurJPEGColorComponent& c = m_components[i];
        int32_t nFactors = 0;
        m_src.ReadByte(&c.m_nId);
        m_src.ReadByte(&nFactors);
        m_src.ReadByte(&c.m_nQuantId);
        c.m_nH = nFactors >> 4;
        c.m_nV = nFactors & 0x0F;
        c.m_nIndex = i;
        if (c.m_nH < 1 || c.m_nV < 1)
            return JpegErrFrameParams;
        if (c.m_nQuantId > 3)
            return JpegErrQuantTableId;
        c.m_nBlocks = c.m_nH * c.m_nV;
    }
    nStatus = DetectSampling();
    if (nStatus != JpegOk)
        return nStatus;
    m_nMaxH = 0;
    m_nMaxV = 0;
    for (int32_t i = 0; i < m_nComponents; ++i)
    {
        m_nMaxH = m_components[i].m_nH > m_nMaxH ? m_components[i].m_nH : m_nMaxH;
        m_nMaxV = m_components[i].m_nV > m_nMaxV ? m_components[i].m_nV : m_nMaxV;
    }
    for (int32_t i = 0; i < m_nComponents; ++i)
    {
        m_components[i].m_nHFactor = m_nMaxH / m_components[i].m_nH;
        m_components[i].m_nVFactor = m_nMaxV / m_components[i].m_nV;
    }
    m_nMode = nMode;
    m_bFrame = 1;
    m_nMarker = 0;
    return JpegOk;
}

int32_t COurJPEGDecoder::DetectSampling()
{
    const COurJPEGColorComponent* c = m_components;
    if (m_nComponents == 1)
    {
        if (c[0].m_nH != 1 || c[0].m_nV != 1)
            return JpegErrSampling;
        m_nSampling = Sampling444;
        return JpegOk;
    }
    if (m_nComponents != 3 && m_nComponents != 4)
        return JpegOk;
    // The class follows the luma-to-chroma ratios, so 2x2/1x2/1x2 is 4:2:2 and 1x2/1x2/1x2 is 4:4:4.
    m_nSampling = SamplingOther;
    if (c[1].m_nH != c[2].m_nH || c[1].m_nV != c[2].m_nV)
        return JpegOk;
    if (m_nComponents == 4 && (c[3].m_nH != c[0].m_nH || c[3].m_nV != c[0].m_nV))
        return JpegOk;
    if (c[0].m_nH % c[1].m_nH != 0 || c[0].m_nV % c[1].m_nV != 0)
        return JpegOk;
    const int32_t nRatioH = c[0].m_nH / c[1].m_nH;
    const int32_t nRatioV = c[0].m_nV / c[1].m_nV;
    if (nRatioH == 1 && nRatioV == 1)
        m_nSampling = Sampling444;
    else if (nRatioH == 2 && nRatioV == 1)
        m_nSampling = Sampling422;
    else if (nRatioH == 1 && nRatioV == 2)
        m_nSampling = Sampling440;
    else if (nRatioH == 2 && nRatioV == 2)
        m_nSampling = Sampling420;
    return JpegOk;
}

int32_t COurJPEGDecoder::ReadDhtSegment()
{
    int32_t nLength = 0;
    const int32_t nStatus = BeginSegment(&nLength);
    if (nStatus != JpegOk)
        return nStatus;
    int32_t nRemaining = nLength - 2;
    while (nRemaining > 16)
    {
        int32_t nClassId = 0;
        m_src.ReadByte(&nClassId);
        uint8_t bits[16] = {};
        uint8_t vals[256] = {};
        int32_t nCount = 0;
        for (uint8_t& nBits : bits)
        {
            int32_t nValue = 0;
            m_src.ReadByte(&nValue);
            nBits = static_cast<uint8_t>(nValue);
            nCount += nValue;
        }
        nRemaining -= 17;
        const int32_t nId = nClassId & 0x0F;
        if (nCount > 256 || nCount > nRemaining || nId > 3)
            return JpegErrHuffmanCounts;
        for (int32_t i = 0; i < nCount; ++i)
        {
            int32_t nValue = 0;
            m_src.ReadByte(&nValue);
            vals[i] = static_cast<uint8_t>(nValue);
        }
        nRemaining -= nCount;
        const int32_t nClass = nClassId >> 4;
        CJPEGDecoderHuffmanTable& table = nClass == 0 ? m_dcTables[nId] : m_acTables[nId];
        if (table.m_bEmpty != 0 && table.AllocateDecodeTable() != JpegOk)
            return JpegErrInternal;
        if (table.Build(nClass, nId, bits, vals) != JpegOk)
            return JpegErrInternal;
    }
    if (nRemaining != 0)
        return JpegErrSegmentLength;
    m_nMarker = 0;
    return JpegOk;
}

int32_t COurJPEGDecoder::ReadDqtSegment()
{
    int32_t nLength = 0;
    const int32_t nStatus = BeginSegment(&nLength);
    if (nStatus != JpegOk)
        return nStatus;
    int32_t nRemaining = nLength - 2;
    while (nRemaining > 0)
    {
        int32_t nPrecisionId = 0;
        m_src.ReadByte(&nPrecisionId);
        const int32_t nPrecision = nPrecisionId >> 4;
        const int32_t nId = nPrecisionId & 0x0F;
        if (nId > 3 || nPrecision > 1)
            return JpegErrQuantTableId;
        const int32_t nTableBytes = 65 + 64 * nPrecision;
        if (nRemaining < nTableBytes)
            return JpegErrSegmentLength;
        uint16_t values[64];
        for (uint16_t& nValue : values)
        {
            int32_t nRead = 0;
            if (nPrecision != 0)
                m_src.ReadUInt16(&nRead);
            else
                m_src.ReadByte(&nRead);
            nValue = static_cast<uint16_t>(nRead);
        }
        if (m_quantTables[nId].Init(nId, values) != JpegOk)
            return JpegErrInternal;
        nRemaining -= nTableBytes;
    }
    m_nMarker = 0;
    return JpegOk;
}

int32_t COurJPEGDecoder::ReadDriSegment()
{
    int32_t nLength = 0;
    const int32_t nStatus = BeginSegment(&nLength);
    if (nStatus != JpegOk)
        return nStatus;
    if (nLength - 2 != 2)
        return JpegErrSegmentLength;
    m_src.ReadUInt16(&m_nRestartInterval);
    m_nRestartsToGo = m_nRestartInterval;
    m_nMarker = 0;
    return JpegOk;
}

int32_t COurJPEGDecoder::ReadSosSegment()
{
    int32_t nLength = 0;
    int32_t nStatus = BeginSegment(&nLength);
    if (nStatus != JpegOk)
        return nStatus;
    m_nSosLength = nLength;
    m_src.ReadByte(&m_nScanComponents);
    if (m_nScanComponents < 1 || m_nScanComponents > 4)
        return JpegErrScanComponentCount;
    if (m_nMode != ModeProgressive && m_nScanComponents < m_nComponents && m_nScanComponents != 1)
        return JpegErrUnsupported;
    if (nLength - 2 != 4 + 2 * m_nScanComponents)
        return JpegErrSegmentLength;
    // Every component's DC prediction starts again with each scan.
    for (COurJPEGColorComponent& component : m_components)
        component.m_nLastDc = 0;
    for (int32_t j = 0; j < m_nScanComponents; ++j)
    {
        int32_t nId = 0;
        int32_t nTables = 0;
        m_src.ReadByte(&nId);
        m_src.ReadByte(&nTables);
        int32_t k = 0;
        while (k < m_nComponents && m_components[k].m_nId != nId)
            ++k;
        // Scan components follow the frame's order (T.81 B.2.3), each at most once.
        if (k == m_nComponents || (j > 0 && k <= m_nScanIndexes[j - 1]) || (nTables >> 4) > 3 ||
            (nTables & 0x0F) > 3)
            return JpegErrScanComponentId;
        COurJPEGColorComponent& c = m_components[k];
        c.m_nIndex = k;
        c.m_nDcId = nTables >> 4;
        c.m_nAcId = nTables & 0x0F;
        m_nScanComponent = k;
        m_nScanIndexes[j] = k;
    }
    int32_t nApproximation = 0;
    m_src.ReadByte(&m_nSs);
    m_src.ReadByte(&m_nSe);
    m_src.ReadByte(&nApproximation);
    m_nAh = nApproximation >> 4;
    m_nAl = nApproximation & 0x0F;
    nStatus = CheckScanParameters();
    if (nStatus != JpegOk)
        return nStatus;
    DecideColor();
    m_nRestartsToGo = m_nRestartInterval;
    m_nMarker = 0;
    return JpegOk;
}

int32_t COurJPEGDecoder::CheckScanParameters()
{
    if (m_nMode == ModeProgressive)
    {
        // G.1.1.1: DC scans carry Ss = Se = 0; AC bands lie in 1..63 and hold one component;
        // a refinement lowers the approximation by one bit.
        const bool bDc = m_nSs == 0;
        if (m_nSe > 63 || m_nSs > m_nSe || (bDc && m_nSe != 0) || (!bDc && m_nScanComponents != 1))
            return JpegErrFrameParams;
        if (m_nAh > 13 || m_nAl > 13 || (m_nAh != 0 && m_nAl != m_nAh - 1))
            return JpegErrFrameParams;
    }
    else if (m_nMode == ModeLossless)
    {
        // Predictor selection 1..7 and a point transform below the precision.
        if (m_nSs < 1 || m_nSs > 7 || m_nAl >= m_nPrecision)
            return JpegErrFrameParams;
    }
    return JpegOk;
}

void COurJPEGDecoder::DecideColor()
{
    if (m_bAdobe != 0)
    {
        switch (m_nAdobeTransform)
        {
        case 0:
            m_nColor = m_nComponents == 1   ? ColorGray
                       : m_nComponents == 3 ? ColorRGB
                       : m_nComponents == 4 ? ColorCMYK
                                            : ColorOther;
            break;
        case 1:
            m_nColor = ColorYCbCr;
            break;
        case 2:
            m_nColor = ColorYCCK;
            break;
        default:
            m_nColor = ColorOther;
            break;
        }
        return;
    }
    // With a JFIF segment or without either segment, the component count decides.
    m_nColor = m_nComponents == 1 ? ColorGray : m_nComponents == 3 ? ColorYCbCr : ColorOther;
}

int32_t COurJPEGDecoder::ReadApp0Segment()
{
    int32_t nLength = 0;
    const int32_t nStatus = BeginSegment(&nLength);
    if (nStatus != JpegOk)
        return nStatus;
    int32_t nRemaining = nLength - 2;
    if (nRemaining >= 14 && m_src.Matches(kJfifId, 5))
    {
        m_src.Skip(5);
        m_bJfif = 1;
        m_src.ReadByte(&m_nJfifMajor);
        m_src.ReadByte(&m_nJfifMinor);
        m_src.ReadByte(&m_nJfifUnits);
        m_src.ReadUInt16(&m_nJfifXDensity);
        m_src.ReadUInt16(&m_nJfifYDensity);
        m_src.ReadByte(&m_nJfifThumbWidth);
        m_src.ReadByte(&m_nJfifThumbHeight);
        nRemaining -= 14;
    }
    if (nRemaining >= 6 && m_src.Matches(kJfxxId, 5))
    {
        m_src.Skip(5);
        m_bJfxx = 1;
        m_src.ReadByte(&m_nJfxxCode);
        nRemaining -= 6;
    }
    if (nRemaining >= 14 && m_src.Matches(kAvi1Id, 4))
    {
        m_src.Skip(4);
        m_bAvi1 = 1;
        m_src.ReadByte(&m_nAvi1Polarity);
        nRemaining -= 5;
        if (nRemaining == 9)
        {
            m_src.ReadByte(&m_nAvi1Reserved);
            m_src.ReadUInt32(&m_nAvi1FieldSize);
            m_src.ReadUInt32(&m_nAvi1FieldSizeLessPadding);
            nRemaining = 0;
        }
    }
    m_src.Skip(nRemaining);
    m_nMarker = 0;
    return JpegOk;
}

int32_t COurJPEGDecoder::ReadApp1Segment()
{
    int32_t nLength = 0;
    const int32_t nStatus = BeginSegment(&nLength);
    if (nStatus != JpegOk)
        return nStatus;
    int32_t nRemaining = nLength - 2;
    if (nRemaining >= 5 && m_src.Matches(kExifId, 5))
    {
        m_nExifSize = nRemaining;
        m_bExif = 1;
        nRemaining -= 6;
        m_pExif.reset();
        if (nRemaining <= 0)
            return JpegErrNoMemory;
        m_src.Skip(6);
        m_pExif.reset(new (std::nothrow) uint8_t[static_cast<size_t>(nRemaining)]);
        if (!m_pExif)
            return JpegErrNoMemory;
        std::memcpy(m_pExif.get(), m_src.m_pData + m_src.m_nPos, static_cast<size_t>(nRemaining));
    }
    m_src.Skip(nRemaining);
    m_nMarker = 0;
    return JpegOk;
}

int32_t COurJPEGDecoder::ReadApp14Segment()
{
    int32_t nLength = 0;
    const int32_t nStatus = BeginSegment(&nLength);
    if (nStatus != JpegOk)
        return nStatus;
    int32_t nRemaining = nLength - 2;
    if (nRemaining >= 12 && m_src.Matches(kAdobeId, 5))
    {
        m_src.Skip(5);
        m_bAdobe = 1;
        m_src.ReadUInt16(&m_nAdobeVersion);
        m_src.ReadUInt16(&m_nAdobeFlags0);
        m_src.ReadUInt16(&m_nAdobeFlags1);
        m_src.ReadByte(&m_nAdobeTransform);
        nRemaining -= 12;
    }
    m_src.Skip(nRemaining);
    m_nMarker = 0;
    return JpegOk;
}

int32_t COurJPEGDecoder::ReadComSegment()
{
    if (m_src.Remaining() < 3)
        return JpegErrEndOfData;
    int32_t nLength = 0;
    m_src.ReadUInt16(&nLength);
    if (nLength < 2)
        return JpegErrNoMemory;
    if (nLength - 2 > m_src.Remaining())
        return JpegErrEndOfData;
    m_bComment = 1;
    m_nCommentSize = nLength - 2;
    m_pComment.reset(new (std::nothrow) char[static_cast<size_t>(nLength - 1)]);
    if (!m_pComment)
        return JpegErrNoMemory;
    std::memcpy(m_pComment.get(), m_src.m_pData + m_src.m_nPos, static_cast<size_t>(m_nCommentSize));
    m_pComment[m_nCommentSize] = '\0';
    m_src.Skip(m_nCommentSize);
    m_nMarker = 0;
    return JpegOk;
}

int32_t COurJPEGDecoder::ReadRstMarker()
{
    // The marker in hand, or else the next one, is consumed whatever its number.
    if (m_nMarker == 0 && NextMarker(&m_nMarker) != JpegOk)
        return JpegErrInternal;
    m_nMarker = 0;
    return JpegOk;
}
