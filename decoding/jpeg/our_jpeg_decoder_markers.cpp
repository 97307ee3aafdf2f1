// The marker walk of the JPEG decoder and its readers of frame, table and scan segments.

#include <cstring>

#include "decoding/jpeg/our_jpeg_decoder.h"

// Searches from the read position for the next 0xFF that is followed by a code other than 0x00,
// skipping fill bytes of 0xFF, and leaves the position just past the code byte. E.g. in 12 FF 00
// 34 FF FF D9 the stuffed FF 00 is passed over, and D9 is returned with the position after it.
int32_t COurJPEGDecoder::NextMarker(int32_t* pMarker)
{
    const uint8_t* p = m_src.m_pData;
    // A negative position is read as 0, and a null data pointer ends the search as if the data had
    // run out.
    int32_t nPos = m_src.m_nPos < 0 ? 0 : m_src.m_nPos;
    const int32_t nSize = m_src.m_nSize;
    while (p != nullptr && nPos < nSize) {
        const void* pFF = std::memchr(p + nPos, 0xFF, static_cast<size_t>(nSize - nPos));
        if (pFF == nullptr)
            break;
        nPos = static_cast<int32_t>(static_cast<const uint8_t*>(pFF) - p) + 1;
        while (nPos < nSize && p[nPos] == 0xFF)
            ++nPos;
        if (nPos >= nSize)
            break;
        const int32_t nCode = p[nPos++];
        // A 0x00 after 0xFF is a stuffed byte inside entropy-coded data, not a marker, so the
        // search goes on.
        if (nCode != 0x00) {
            m_src.m_nPos = nPos;
            *pMarker = nCode;
            return JpegOk;
        }
    }
    // With no marker left, the position is put at the end, so later reads find nothing remaining.
    m_src.m_nPos = nSize;
    return JpegErrEndOfData;
}

int32_t COurJPEGDecoder::ParseMarkers(int32_t nMode)
{
    // m_nMarker is the marker in hand. Zero means the next one must be searched for, while a
    // handler that leaves it nonzero has it dispatched on the next pass without a search. The
    // segment readers below clear it once their segment is consumed.
    m_nMarker = 0;
    for (;;) {
        if (m_nMarker == 0 && NextMarker(&m_nMarker) != JpegOk)
            return JpegErrEndOfData;
        const int32_t nMarker = m_nMarker;
        int32_t nStatus = JpegOk;
        switch (nMarker) {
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
        case 0xC5:
        case 0xC6:
        case 0xC7:
        case 0xC9:
        case 0xCA:
        case 0xCB:
        case 0xCD:
        case 0xCE:
        case 0xCF:
            // Differential frames and arithmetic coding (SOF5-7, SOF9-11, SOF13-15) end the walk;
            // the JPG and DAC codes C8 and CC fall to the default and are skipped.
            return JpegErrUnsupported;
        case 0xD0:
        case 0xD1:
        case 0xD2:
        case 0xD3:
        case 0xD4:
        case 0xD5:
        case 0xD6:
        case 0xD7:
            nStatus = ReadRstMarker();
            break;
        case 0xD8:
            // SOI carries no segment, so it is only consumed.
            m_nMarker = 0;
            break;
        case 0xD9:
            m_nMarker = 0;
            // EOI ends every mode; only mode 1 calls FinishPicture, and the walk returns its
            // result.
            if (nMode != 1)
                return JpegOk;
            return FinishPicture();
        case 0xDA:
            nStatus = ReadSosSegment();
            if (nStatus != JpegOk)
                return nStatus;
            if (nMode == 0) {
                // The header walk steps back over the SOS payload, its 2-byte length field and the
                // 2 marker bytes (m_nSosLength + 2). ReadScanHeader has consumed exactly the
                // payload, so this lands on a 0xFF of the marker, and a later walk reads the same
                // SOS again.
                m_src.m_nPos -= m_nSosLength + 2;
                return JpegOk;
            }
            // Other nonzero modes take the header and let NextMarker pass over the scan's data;
            // any RSTn markers found there are consumed by ReadRstMarker.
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

int32_t COurJPEGDecoder::BeginSegment(int32_t* pPayload)
{
    // At least 3 bytes must remain: the 2-byte length field and one byte beyond it.
    if (m_src.Remaining() < 3)
        return JpegErrEndOfData;
    int32_t nLength = 0;
    m_src.ReadUInt16(&nLength);
    if (nLength < 2)
        return JpegErrSegmentLength;
    // A payload longer than the data left is refused here, so a reader that stays within its
    // payload stays within the data. E.g. a length field of 67 gives a payload of 65, which is one
    // 8-bit DQT table.
    if (nLength - 2 > m_src.Remaining())
        return JpegErrEndOfData;
    *pPayload = nLength - 2;
    return JpegOk;
}

int32_t COurJPEGDecoder::SkipSegment()
{
    int32_t nPayload = 0;
    const int32_t nStatus = BeginSegment(&nPayload);
    if (nStatus != JpegOk)
        return nStatus;
    m_src.Skip(nPayload);
    m_nMarker = 0;
    return JpegOk;
}

int32_t COurJPEGDecoder::ReadSofSegment() { return ReadFrameHeader(ModeSequential); }

int32_t COurJPEGDecoder::ReadProgressiveSofSegment() { return ReadFrameHeader(ModeProgressive); }

int32_t COurJPEGDecoder::ReadLosslessSofSegment() { return ReadFrameHeader(ModeLossless); }

int32_t COurJPEGDecoder::ReadFrameHeader(int32_t nMode)
{
    // One frame per picture: a second frame header would change the geometry under the buffers.
    if (m_bFrame != 0)
        return JpegErrUnsupported;
    int32_t nRemaining = 0;
    int32_t nStatus = BeginSegment(&nRemaining);
    if (nStatus != JpegOk)
        return nStatus;
    m_src.ReadByte(&m_nPrecision);
    // Sequential and progressive frames take 8-bit samples only, and anything else is unsupported;
    // lossless frames take 2 to 16 bits, and anything else is a parameter error. Fields read
    // before a refusal keep their new values while m_bFrame stays 0.
    if (nMode == ModeLossless ? (m_nPrecision < 2 || m_nPrecision > 16) : m_nPrecision != 8)
        return nMode == ModeLossless ? JpegErrFrameParams : JpegErrUnsupported;
    m_src.ReadUInt16(&m_nHeight);
    m_src.ReadUInt16(&m_nWidth);
    m_src.ReadByte(&m_nComponents);
    // Lossless frames are limited to one component, other frames to four, the size of
    // m_components. A count of 0 passes here and is refused later by ComputeGeometry.
    if (nMode == ModeLossless ? m_nComponents != 1 : m_nComponents > 4)
        return nMode == ModeLossless ? JpegErrUnsupported : JpegErrFrameParams;
    // The payload is precision (1 byte), height and width (2 each), count (1), then 3 bytes per
    // component; e.g. 3 components need a payload of 15, a length field of 17.
    if (nRemaining - 6 != 3 * m_nComponents)
        return JpegErrSegmentLength;
    for (int32_t i = 0; i < m_nComponents; ++i) {
        COurJPEGColorComponent& c = m_components[i];
        int32_t nFactors = 0;
        m_src.ReadByte(&c.m_nId);
        m_src.ReadByte(&nFactors);
        m_src.ReadByte(&c.m_nQuantId);
        // The factors are the high and low nibbles, 0 to 15 each, and 0 is refused just below.
        c.m_nH = nFactors >> 4;
        c.m_nV = nFactors & 0x0F;
        c.m_nIndex = i;
        if (c.m_nH < 1 || c.m_nV < 1)
            return JpegErrFrameParams;
        if (c.m_nQuantId > 3)
            return JpegErrQuantTableId;
        // This is the number of blocks the component adds to an MCU of an interleaved scan, e.g. 4
        // for 2x2.
        c.m_nBlocks = c.m_nH * c.m_nV;
    }
    nStatus = DetectSampling();
    if (nStatus != JpegOk)
        return nStatus;
    m_nMaxH = 0;
    m_nMaxV = 0;
    for (int32_t i = 0; i < m_nComponents; ++i) {
        m_nMaxH = m_components[i].m_nH > m_nMaxH ? m_components[i].m_nH : m_nMaxH;
        m_nMaxV = m_components[i].m_nV > m_nMaxV ? m_components[i].m_nV : m_nMaxV;
    }
    // Each ratio to the largest factors is truncated, e.g. 2 for 1x1 chroma beside 2x2 luma, but 1
    // for a factor of 2 beside 3.
    for (int32_t i = 0; i < m_nComponents; ++i) {
        m_components[i].m_nHFactor = m_nMaxH / m_components[i].m_nH;
        m_components[i].m_nVFactor = m_nMaxV / m_components[i].m_nV;
    }
    m_nMode = nMode;
    // From here on a further SOF is refused as unsupported.
    m_bFrame = 1;
    m_nMarker = 0;
    return JpegOk;
}

int32_t COurJPEGDecoder::DetectSampling()
{
    const COurJPEGColorComponent* c = m_components;
    if (m_nComponents == 1) {
        if (c[0].m_nH != 1 || c[0].m_nV != 1)
            return JpegErrSampling;
        m_nSampling = Sampling444;
        return JpegOk;
    }
    // Two components, like any count other than 1, 3 or 4, leave m_nSampling as it was.
    if (m_nComponents != 3 && m_nComponents != 4)
        return JpegOk;
    // The class follows the luma-to-chroma ratios, so 2x2/1x2/1x2 is 4:2:2 and 1x2/1x2/1x2 is 4:4:4.
    m_nSampling = SamplingOther;
    if (c[1].m_nH != c[2].m_nH || c[1].m_nV != c[2].m_nV)
        return JpegOk;
    if (m_nComponents == 4 && (c[3].m_nH != c[0].m_nH || c[3].m_nV != c[0].m_nV))
        return JpegOk;
    // Luma factors must be whole multiples of the chroma factors; e.g. 3x1 luma with 2x1 chroma
    // stays SamplingOther.
    if (c[0].m_nH % c[1].m_nH != 0 || c[0].m_nV % c[1].m_nV != 0)
        return JpegOk;
    // E.g. 2x1 luma with 1x1 chroma gives ratios 2 and 1, so 4:2:2; a ratio of 3 matches no class
    // and stays SamplingOther.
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
    int32_t nRemaining = 0;
    const int32_t nStatus = BeginSegment(&nRemaining);
    if (nStatus != JpegOk)
        return nStatus;
    // Each table takes a class/id byte, 16 counts and as many values as the counts add up to. The
    // loop runs while a whole 17-byte header can follow, and any leftover bytes fall to the length
    // check below. E.g. a DC table with 12 codes uses 1 + 16 + 12 = 29 bytes.
    while (nRemaining > 16) {
        int32_t nClassId = 0;
        m_src.ReadByte(&nClassId);
        uint8_t bits[16] = {};
        uint8_t vals[256] = {};
        int32_t nCount = 0;
        for (uint8_t& nBits : bits) {
            int32_t nValue = 0;
            m_src.ReadByte(&nValue);
            nBits = static_cast<uint8_t>(nValue);
            nCount += nValue;
        }
        nRemaining -= 17;
        const int32_t nId = nClassId & 0x0F;
        // The sum is checked against the bytes left after the header, so the values are never read
        // past the segment; ids above 3 have no table to fill.
        if (nCount > 256 || nCount > nRemaining || nId > 3)
            return JpegErrHuffmanCounts;
        for (int32_t i = 0; i < nCount; ++i) {
            int32_t nValue = 0;
            m_src.ReadByte(&nValue);
            vals[i] = static_cast<uint8_t>(nValue);
        }
        nRemaining -= nCount;
        // Any class nibble other than 0 selects an AC table.
        const int32_t nClass = nClassId >> 4;
        CJPEGDecoderHuffmanTable& table = nClass == 0 ? m_dcTables[nId] : m_acTables[nId];
        // A table is allocated once and then rebuilt in place by later DHT segments; after
        // FreeBuffers clears it, the next DHT allocates it again.
        if (table.m_bEmpty != 0 && table.AllocateDecodeTable() != JpegOk)
            return JpegErrInternal;
        if (table.Build(nClass, nId, bits, vals) != JpegOk)
            return JpegErrInternal;
    }
    // A tail of 1 to 16 bytes, too short for a table, is a length mismatch.
    if (nRemaining != 0)
        return JpegErrSegmentLength;
    m_nMarker = 0;
    return JpegOk;
}

int32_t COurJPEGDecoder::ReadDqtSegment()
{
    int32_t nRemaining = 0;
    const int32_t nStatus = BeginSegment(&nRemaining);
    if (nStatus != JpegOk)
        return nStatus;
    while (nRemaining > 0) {
        int32_t nPrecisionId = 0;
        m_src.ReadByte(&nPrecisionId);
        const int32_t nPrecision = nPrecisionId >> 4;
        const int32_t nId = nPrecisionId & 0x0F;
        // Pq 0 means 8-bit values and 1 means 16-bit values; any other precision, or an id above
        // 3, is refused.
        if (nId > 3 || nPrecision > 1)
            return JpegErrQuantTableId;
        // One Pq/Tq byte plus 64 values gives 65 bytes for an 8-bit table and 129 for a 16-bit
        // one.
        const int32_t nTableBytes = 65 + 64 * nPrecision;
        if (nRemaining < nTableBytes)
            return JpegErrSegmentLength;
        uint16_t values[64];
        // Values are kept in the order read, which is zig-zag, widened to 16 bits.
        for (uint16_t& nValue : values) {
            int32_t nRead = 0;
            if (nPrecision != 0)
                m_src.ReadUInt16(&nRead);
            else
                m_src.ReadByte(&nRead);
            nValue = static_cast<uint16_t>(nRead);
        }
        // A table redefined by a later DQT is overwritten in place.
        if (m_quantTables[nId].Init(nId, values) != JpegOk)
            return JpegErrInternal;
        nRemaining -= nTableBytes;
    }
    m_nMarker = 0;
    return JpegOk;
}

int32_t COurJPEGDecoder::ReadDriSegment()
{
    int32_t nPayload = 0;
    const int32_t nStatus = BeginSegment(&nPayload);
    if (nStatus != JpegOk)
        return nStatus;
    if (nPayload != 2)
        return JpegErrSegmentLength;
    // The interval counts MCUs; its countdown is set here and again at each SOS.
    m_src.ReadUInt16(&m_nRestartInterval);
    m_nRestartsToGo = m_nRestartInterval;
    m_nMarker = 0;
    return JpegOk;
}

int32_t COurJPEGDecoder::ReadSosSegment()
{
    int32_t nPayload = 0;
    int32_t nStatus = BeginSegment(&nPayload);
    if (nStatus != JpegOk)
        return nStatus;
    // This keeps the length field's value so that the header walk can step back over the whole
    // segment.
    m_nSosLength = nPayload + 2;
    JpegScanHeader scan;
    nStatus = ReadScanHeader(nPayload, &scan);
    if (nStatus != JpegOk)
        return nStatus;
    // Every component's DC prediction starts again with each scan.
    for (COurJPEGColorComponent& component : m_components)
        component.m_nLastDc = 0;
    // Tables are assigned per listed component; components not in this scan keep their earlier
    // table ids.
    m_nScanComponents = scan.nComponents;
    for (int32_t j = 0; j < scan.nComponents; ++j) {
        const int32_t k = scan.indexes[j];
        COurJPEGColorComponent& c = m_components[k];
        c.m_nIndex = k;
        c.m_nDcId = scan.tables[j] >> 4;
        c.m_nAcId = scan.tables[j] & 0x0F;
        // After the loop this holds the frame index of the last listed component, which in a
        // one-component scan is its only one.
        m_nScanComponent = k;
    }
    m_nSs = scan.nSs;
    m_nSe = scan.nSe;
    m_nAh = scan.nAh;
    m_nAl = scan.nAl;
    m_scan = scan;
    // The colour is decided again at each scan, taking into account any APP14 segment read before
    // it.
    DecideColor();
    // Each scan starts with a full restart interval.
    m_nRestartsToGo = m_nRestartInterval;
    m_nMarker = 0;
    return JpegOk;
}

int32_t COurJPEGDecoder::ReadScanHeader(int32_t nPayload, JpegScanHeader* pScan)
{
    JpegScanHeader& scan = *pScan;
    m_src.ReadByte(&scan.nComponents);
    if (scan.nComponents < 1 || scan.nComponents > 4)
        return JpegErrScanComponentCount;
    // Outside progressive mode a scan holds either one component or all of the frame's; e.g. in a
    // three-component frame a two-component scan is unsupported.
    if (m_nMode != ModeProgressive && scan.nComponents < m_nComponents && scan.nComponents != 1)
        return JpegErrUnsupported;
    // The payload is the count byte, two bytes per component, then Ss, Se and the Ah/Al byte: 4 +
    // 2N, e.g. 10 for three components.
    if (nPayload != 4 + 2 * scan.nComponents)
        return JpegErrSegmentLength;
    for (int32_t j = 0; j < scan.nComponents; ++j) {
        int32_t nId = 0;
        int32_t& nTables = scan.tables[j];
        m_src.ReadByte(&nId);
        m_src.ReadByte(&nTables);
        // Each index must exceed the previous one, which keeps the components in frame order and
        // distinct; table ids above 3 would index past the four tables.
        const int32_t k = ComponentIndex(nId);
        // Scan components follow the frame's order (T.81 B.2.3), each at most once.
        if (k == m_nComponents || (j > 0 && k <= scan.indexes[j - 1]) || (nTables >> 4) > 3 || (nTables & 0x0F) > 3)
            return JpegErrScanComponentId;
        scan.indexes[j] = k;
    }
    int32_t nApproximation = 0;
    m_src.ReadByte(&scan.nSs);
    m_src.ReadByte(&scan.nSe);
    m_src.ReadByte(&nApproximation);
    // Ah is the high nibble and Al the low one; in lossless mode Ss holds the predictor and Al the
    // point transform.
    scan.nAh = nApproximation >> 4;
    scan.nAl = nApproximation & 0x0F;
    return CheckScanParameters(scan);
}

int32_t COurJPEGDecoder::ComponentIndex(int32_t nId) const
{
    int32_t k = 0;
    while (k < m_nComponents && m_components[k].m_nId != nId)
        ++k;
    return k;
}

int32_t COurJPEGDecoder::CheckScanParameters(const JpegScanHeader& scan) const
{
    // An interleaved scan's MCU holds at most 10 blocks (T.81 B.2.3).
    if (scan.nComponents > 1) {
        // E.g. 2x2, 1x1, 1x1 gives 6 blocks, while 3x3 with two 1x1 gives 11 and is refused.
        int32_t nBlocks = 0;
        for (int32_t j = 0; j < scan.nComponents; ++j)
            nBlocks += m_components[scan.indexes[j]].m_nBlocks;
        if (nBlocks > 10)
            return JpegErrFrameParams;
    }
    if (m_nMode == ModeProgressive)
        return CJpegProgression::CheckScan(scan);
    // Sequential scans get no further checks here; their Ss, Se, Ah and Al are taken as read.
    if (m_nMode == ModeLossless) {
        // Predictor selection 1..7 and a point transform below the precision.
        if (scan.nSs < 1 || scan.nSs > 7 || scan.nAl >= m_nPrecision)
            return JpegErrFrameParams;
    }
    return JpegOk;
}

int64_t COurJPEGDecoder::ScanBlocks(const JpegScanHeader& scan) const
{
    // One component: its own blocks; more: every MCU with their blocks.
    if (scan.nComponents == 1) {
        const COurJPEGColorComponent& c = m_components[scan.indexes[0]];
        // E.g. the 2x2 luma of a 100x75 picture alone visits 13x10 = 130 blocks; an interleaved
        // scan of all three components there visits 6 blocks in each of 35 MCUs, 210 in all.
        return static_cast<int64_t>(c.m_nBlocksAcross) * c.m_nBlocksDown;
    }
    int64_t nMcuBlocks = 0;
    for (int32_t j = 0; j < scan.nComponents; ++j)
        nMcuBlocks += m_components[scan.indexes[j]].m_nBlocks;
    return nMcuBlocks * m_nMcusPerRow * m_nMcuRows;
}

int32_t COurJPEGDecoder::CheckLaterScans()
{
    // The markers are found as the walk will find them. The walk still checks every scan it decodes:
    // a restart that finds another marker where its RSTn should be takes that marker.
    CJpegProgression progression = m_progression;
    // These copies let the look-ahead count and apply scans without changing the walk's own
    // progression, scan count or position.
    int32_t nScans = m_nScans;
    const int32_t nPos = m_src.m_nPos;
    int32_t nStatus = JpegOk;
    int32_t nMarker = 0;
    // The look-ahead stops at EOI, at the end of the data, or at the first refused scan, whose
    // status it returns.
    while (nStatus == JpegOk && NextMarker(&nMarker) == JpegOk && nMarker != 0xD9) {
        // SOI and RSTn stand alone; every other marker starts a segment.
        int32_t nPayload = 0;
        if (nMarker == 0xD8 || (nMarker >= 0xD0 && nMarker <= 0xD7))
            continue;
        // A segment whose length cannot be read ends the look-ahead with the status so far, not
        // with a failure.
        if (BeginSegment(&nPayload) != JpegOk)
            break;
        const int32_t nEnd = m_src.m_nPos + nPayload;
        if (nMarker == 0xDA) {
            JpegScanHeader scan;
            nStatus = ReadScanHeader(nPayload, &scan);
            // Scans are counted across the whole picture, including those the walk has already
            // met; the 513th is unsupported before its order is judged.
            if (nStatus == JpegOk)
                nStatus = ++nScans > kMaxScans ? JpegErrUnsupported : progression.AddScan(scan, ScanBlocks(scan));
        }
        // The position jumps to the segment's end. For an SOS that is the end of its header, and
        // the scan's data is passed by the next search for 0xFF.
        m_src.m_nPos = nEnd;
    }
    // The position is restored even after a refusal, so the walk resumes where it was.
    m_src.m_nPos = nPos;
    return nStatus;
}

void COurJPEGDecoder::DecideColor()
{
    // An APP14 segment's transform overrides the component count; without one, four components
    // give ColorOther rather than CMYK.
    if (m_bAdobe != 0) {
        switch (m_nAdobeTransform) {
        case 0:
            // Transform 0 means no colour transform, so the component count picks gray, RGB or
            // CMYK.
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

// When called from the walk the RSTn is already in hand, so no search happens; a search that finds
// nothing is reported as JpegErrInternal, not as end of data.
int32_t COurJPEGDecoder::ReadRstMarker()
{
    // The marker in hand, or else the next one, is consumed whatever its number.
    if (m_nMarker == 0 && NextMarker(&m_nMarker) != JpegOk)
        return JpegErrInternal;
    m_nMarker = 0;
    return JpegOk;
}
