// Scan set-up and entropy decoding of the JPEG decoder: sequential, progressive and lossless scans,
// restart handling and the default Huffman tables.

#include <algorithm>
#include <cstring>

#include "decoding/jpeg/jpeg_default_tables.h"
#include "decoding/jpeg/our_jpeg_decoder.h"

namespace {

// Bytes in one 8x8 block of 16-bit coefficients: 64 * 2 = 128.
constexpr int32_t kBlockBytes = 64 * sizeof(int16_t);
// The coefficient buffer is cleared in slices of 4 MiB each.
constexpr int64_t kClearSlice = int64_t{4} << 20;

} // namespace

// Maps the source colour, component count and sampling to one way of writing the destination
// colour. Any pairing not listed gives None, which PrepareScan refuses. In lossless mode, RGB or
// BGR destinations are accepted only from grey sources; otherwise the destination precision picks
// 8- or 16-bit samples.
COurJPEGDecoder::OutputForm COurJPEGDecoder::ChooseOutputForm() const
{
    const bool bRgb = m_nDstColor == ColorRGB;
    const bool bBgr = m_nDstColor == ColorBGR;
    if (m_nMode == ModeLossless) {
        if (bRgb || bBgr)
            return m_nColor == ColorGray ? OutputForm::LosslessGreyToColour : OutputForm::None;
        return m_nDstPrecision <= 8 ? OutputForm::LosslessSamples8 : OutputForm::LosslessSamples16;
    }
    switch (m_nColor) {
    case ColorOther:
        if (m_nDstColor != ColorOther)
            return OutputForm::None;
        return m_nComponents == 1   ? OutputForm::Copy1
               : m_nComponents == 3 ? OutputForm::Copy3
               : m_nComponents == 4 ? OutputForm::Copy4
                                    : OutputForm::None;
    case ColorGray:
        if (m_nComponents != 1)
            return OutputForm::None;
        return m_nDstColor == ColorGray ? OutputForm::Copy1
               : bRgb || bBgr           ? OutputForm::GreyToColour
                                        : OutputForm::None;
    case ColorRGB:
        if (m_nComponents != 3)
            return OutputForm::None;
        return bRgb ? OutputForm::Copy3 : bBgr ? OutputForm::RgbToBgr : OutputForm::None;
    case ColorYCbCr:
        if (m_nComponents != 3)
            return OutputForm::None;
        if (bRgb)
            return OutputForm::YCbCrToRgb;
        if (bBgr)
            return OutputForm::YCbCrToBgr;
        // YUY2 is offered only for 4:2:2 sources with m_nDstSampling 1, the case in which
        // UpsampleMcuRow copies the half-width chroma unchanged.
        return m_nDstColor == ColorYCbCr && m_nSampling == Sampling422 && m_nDstSampling == 1 ? OutputForm::YCbCrToYuy2
                                                                                              : OutputForm::None;
    case ColorCMYK:
        return m_nComponents == 4 && m_nDstColor == ColorCMYK ? OutputForm::Copy4 : OutputForm::None;
    case ColorYCCK:
        return m_nComponents == 4 && m_nDstColor == ColorCMYK ? OutputForm::YcckToCmyk : OutputForm::None;
    default:
        return OutputForm::None;
    }
}

int32_t COurJPEGDecoder::PrepareScan()
{
    m_nBytesPerSample = 1;
    m_outputForm = ChooseOutputForm();
    if (m_nSampling == SamplingOther || m_outputForm == OutputForm::None)
        return JpegErrUnsupported;
    // Because the tests short-circuit, m_nScans is incremented only when the width and MCU tests
    // pass.
    if (m_nDstWidth < 1 || m_nDstWidth > m_nWidth || m_nMcusPerRow < 1 || ++m_nScans > kMaxScans)
        return JpegErrUnsupported;
    for (int32_t j = 0; j < m_nScanComponents; ++j) {
        COurJPEGColorComponent& c = m_components[m_scan.indexes[j]];
        const COurJPEGDecoderQuantTable& quant = m_quantTables[c.m_nQuantId];
        if (m_nMode != ModeLossless && quant.m_bValid == 0)
            return JpegErrQuantTableId;
        // A sequential picture codes each component once.
        if (m_nMode != ModeProgressive && c.m_bCoded != 0)
            return JpegErrUnsupported;
        // The first scan that uses a component keeps a copy of its inverse table. A quantisation
        // table redefined later does not change how that component is reconstructed.
        if (m_nMode != ModeLossless && c.m_bQuantLatched == 0) {
            std::memcpy(c.m_latchedQuant, quant.m_pInv, sizeof(c.m_latchedQuant));
            c.m_bQuantLatched = 1;
        }
    }
    int32_t nStatus = JpegOk;
    // A scan out of the progression's order, or past its work, is refused before any of its data is read.
    if (m_nMode == ModeProgressive)
        nStatus = m_progression.AddScan(m_scan, ScanBlocks(m_scan));
    if (nStatus == JpegOk)
        nStatus = PrepareCoefficients();
    if (nStatus == JpegOk)
        nStatus = PreparePlanes();
    if (nStatus == JpegOk && m_huffState.m_pState == nullptr)
        m_huffState.Allocate();
    return nStatus;
}

// Progressive scans, and sequential scans that do not carry every component, keep the whole
// picture's coefficients; an interleaved sequential scan needs only one MCU row. Lossless needs
// one int16_t difference per column. For example, 40 MCUs a row with 6 blocks each gives 240 * 128
// = 30720 bytes for one row.
int32_t COurJPEGDecoder::PrepareCoefficients()
{
    const int64_t nRowBlocks = static_cast<int64_t>(m_nMcusPerRow) * m_nBlocksPerMcu;
    const bool bWholePicture = m_nMode == ModeProgressive ||
                               (m_nMode == ModeSequential && m_nScanComponents < m_nComponents);
    int64_t nBytes = static_cast<int64_t>(m_nMcusPerRow) * sizeof(int16_t);
    if (m_nMode != ModeLossless)
        nBytes = (bWholePicture ? nRowBlocks * m_nMcuRows : nRowBlocks) * kBlockBytes;
    // The buffer from the first scan is kept for later ones. A later scan that would need more
    // than that is refused.
    if (m_pCoefs != nullptr)
        return m_nCoefsSize >= nBytes ? JpegOk : JpegErrUnsupported;
    // Every block (lossless: every sample) takes at least one bit of entropy-coded data, so data
    // too short for the picture is refused before its buffers are allocated or worked on.
    int64_t nUnits = static_cast<int64_t>(m_nWidth) * m_nHeight;
    if (m_nMode != ModeLossless) {
        nUnits = 0;
        for (int32_t i = 0; i < m_nComponents; ++i)
            nUnits += static_cast<int64_t>(m_components[i].m_nBlocksAcross) * m_components[i].m_nBlocksDown;
    }
    // Remaining bytes count 8 bits each, so 1000 blocks need at least 125 bytes left.
    if (nUnits > 8 * m_src.Remaining())
        return JpegErrEndOfData;
    // So are progressive pictures whose later scans break the progression or ask for too much work.
    if (m_nMode == ModeProgressive) {
        const int32_t nStatus = CheckLaterScans();
        if (nStatus != JpegOk)
            return nStatus;
    }
    m_pCoefs = static_cast<int16_t*>(ippMallocAligned(nBytes));
    if (m_pCoefs == nullptr)
        return JpegErrNoMemory;
    m_nCoefsSize = nBytes;
    m_bWholePicture = bWholePicture ? 1 : 0;
    // Cleared in slices: the first touch of a large picture's buffer takes long enough for a stop
    // to be due meanwhile.
    for (int64_t nCleared = 0; nCleared < nBytes; nCleared += kClearSlice) {
        if (StopRequested())
            return JpegErrInternal;
        std::memset(reinterpret_cast<uint8_t*>(m_pCoefs) + nCleared, 0,
                    static_cast<size_t>(std::min(kClearSlice, nBytes - nCleared)));
    }
    return JpegOk;
}

// A plane row spans m_nMcuWidth * m_nMcusPerRow samples, doubled in bytes for lossless samples. A
// subsampled plane has m_nPlaneRows / VFactor rows, plus two context rows when both factors are 2;
// for example, 16 / 2 + 2 = 10 rows, so n = 8 in UpsampleMcuRow. Lossless keeps a second plane of
// the same shape.
int32_t COurJPEGDecoder::PreparePlanes()
{
    for (int32_t i = 0; i < m_nComponents; ++i) {
        COurJPEGColorComponent& c = m_components[i];
        const bool bLossless = m_nMode == ModeLossless;
        const bool bContext = c.m_nHFactor == 2 && c.m_nVFactor == 2;
        const bool bFull = c.m_nHFactor == 1 && c.m_nVFactor == 1;
        c.m_nPlaneRows = m_nMcuHeight;
        c.m_nPlaneStep = m_nMcuWidth * m_nMcusPerRow * (bLossless ? 2 : 1);
        c.m_nSubRows = bLossless ? c.m_nPlaneRows : c.m_nPlaneRows / c.m_nVFactor + (bContext ? 2 : 0);
        c.m_nSubStep = bLossless ? c.m_nPlaneStep : c.m_nPlaneStep / c.m_nHFactor;
        const int64_t nPlaneSize = static_cast<int64_t>(c.m_nPlaneRows) * c.m_nPlaneStep;
        // A plane is reallocated only when its required size differs from the one it already has;
        // otherwise it is reused across scans.
        if (c.m_plane.m_nSize != nPlaneSize && c.AllocatePlane(m_nBytesPerSample) != JpegOk)
            return JpegErrNoMemory;
        c.m_nPlaneSize = nPlaneSize;
        const int64_t nSubSize = static_cast<int64_t>(c.m_nSubRows) * c.m_nSubStep;
        if (!bFull || bLossless) {
            if (c.m_subPlane.m_nSize != nSubSize && c.AllocateSubPlane(m_nBytesPerSample) != JpegOk)
                return JpegErrNoMemory;
        }
        c.m_nSubSize = nSubSize;
        // In lossless mode these two pointers serve as the current and previous row buffers that
        // ReconstructLosslessRow swaps.
        c.m_pCurRow = c.m_plane.m_pData;
        c.m_pPrevRow = c.m_subPlane.m_pData;
    }
    return JpegOk;
}

// Defaults fill only slots that are still empty, so tables defined by a DHT take precedence. A
// default is built only if its decode table could be allocated.
int32_t COurJPEGDecoder::InstallDefaultTables()
{
    for (const JpegDefaultHuffmanTable& def : g_jpegDefaultHuffmanTables) {
        CJPEGDecoderHuffmanTable& table = def.nClass == 0 ? m_dcTables[def.nId] : m_acTables[def.nId];
        if (table.m_bEmpty != 0 && table.AllocateDecodeTable() == JpegOk)
            table.Build(def.nClass, def.nId, def.pBits, def.pVals);
    }
    // A table that neither a DHT nor the defaults define would turn the whole scan into failed
    // blocks, which an interleaved scan writes as grey: such a scan is refused instead.
    for (int32_t j = 0; j < m_nScanComponents; ++j) {
        const COurJPEGColorComponent& c = m_components[m_scan.indexes[j]];
        if (m_dcTables[c.m_nDcId].m_bValid == 0 || m_acTables[c.m_nAcId].m_bValid == 0)
            return JpegErrInternal;
    }
    return JpegOk;
}

int32_t COurJPEGDecoder::DecodeScan()
{
    int32_t nStatus = PrepareScan();
    if (nStatus != JpegOk)
        return nStatus;
    // Every scan starts with an empty bit buffer.
    if (ippJpegHuffmanStateInit(m_huffState.m_pState) != ippStsNoErr)
        return JpegErrInternal;
    switch (m_nMode) {
    case ModeSequential:
        // A sequential scan that carries every component is decoded and written one MCU row at a
        // time. A scan with fewer components fills the whole-picture buffer, which FinishPicture
        // turns into output.
        return m_nScanComponents == m_nComponents ? DecodeInterleavedScan() : DecodeComponentScan();
    case ModeProgressive:
        nStatus = DecodeProgressiveScan();
        // After each progressive scan, the components counted as done are recounted from their AC
        // flags.
        m_nComponentsDone = 0;
        for (int32_t i = 0; i < m_nComponents; ++i)
            m_nComponentsDone += m_components[i].m_bAcDone;
        return nStatus;
    default:
        return DecodeLosslessScan();
    }
}

// Maps a component's block coordinates to its block in the interleaved MCU layout. For example,
// with m_nV 2, m_nH 2, offset 0, 6 blocks per MCU and 10 MCUs a row, block row 3 and column 5 fall
// in MCU 1 * 10 + 2 = 12, at block 12 * 6 + 0 + 1 * 2 + 1 = 75.
int16_t* COurJPEGDecoder::BlockOf(const COurJPEGColorComponent& c, int32_t nBlockRow, int32_t nBlockColumn) const
{
    const int64_t nMcu = static_cast<int64_t>(nBlockRow / c.m_nV) * m_nMcusPerRow + nBlockColumn / c.m_nH;
    const int64_t nBlock = nMcu * m_nBlocksPerMcu + c.m_nMcuOffset + (nBlockRow % c.m_nV) * c.m_nH +
                           nBlockColumn % c.m_nH;
    return m_pCoefs + nBlock * 64;
}

// Walks a non-interleaved scan in raster order, where each block counts as one MCU for restarts.
// After every m_nH blocks, the pointer jumps to the same component's blocks in the next MCU.
// Blocks outside m_nBlocksAcross by m_nBlocksDown are not visited.
template <typename Fn>
int32_t COurJPEGDecoder::ForEachComponentBlock(const COurJPEGColorComponent& c, Fn&& fnDecode)
{
    const int64_t nMcuStride = static_cast<int64_t>(m_nBlocksPerMcu) * 64;
    for (int32_t nBlockRow = 0; nBlockRow < c.m_nBlocksDown; ++nBlockRow) {
        if (StopRequested())
            return JpegErrInternal;
        int16_t* pMcu = BlockOf(c, nBlockRow, 0);
        for (int32_t nColumn = 0; nColumn < c.m_nBlocksAcross; pMcu += nMcuStride) {
            for (int32_t h = 0; h < c.m_nH && nColumn < c.m_nBlocksAcross; ++h, ++nColumn) {
                if (RestartIfDue() != JpegOk)
                    return JpegErrInternal;
                if (fnDecode(pMcu + 64 * h) < 0)
                    return JpegErrInternal;
                --m_nRestartsToGo;
            }
        }
    }
    return JpegOk;
}

int32_t COurJPEGDecoder::DecodeInterleavedScan()
{
    // Every component is marked coded and counted done before any data is decoded, and the one-row
    // buffer m_pCoefs is reused for each MCU row.
    if (InstallDefaultTables() != JpegOk)
        return JpegErrInternal;
    for (int32_t i = 0; i < m_nComponents; ++i)
        m_components[i].m_bCoded = 1;
    m_nComponentsDone = m_nComponents;
    // A damaged scan is decoded to its end; rows whose blocks failed are written from zero blocks.
    for (int32_t nRow = 0; nRow < m_nMcuRows; ++nRow) {
        if (StopRequested())
            return JpegErrInternal;
        DecodeMcuRow(m_pCoefs);
        ReconstructMcuRow(m_pCoefs);
        UpsampleMcuRow(nRow);
        WriteOutputRows(nRow);
    }
    return JpegOk;
}

// Returns the first failure's status; every MCU after that failure is zeroed rather than decoded.
int32_t COurJPEGDecoder::DecodeMcuRow(int16_t* pCoefs)
{
    const int64_t nMcuValues = static_cast<int64_t>(m_nBlocksPerMcu) * 64;
    int32_t nStatus = JpegOk;
    for (int32_t nMcu = 0; nMcu < m_nMcusPerRow; ++nMcu) {
        int16_t* pMcu = pCoefs + nMcu * nMcuValues;
        // After a failure the rest of the row is cleared: it is written from zero blocks.
        if (nStatus == JpegOk)
            nStatus = DecodeMcu(pMcu);
        else
            std::memset(pMcu, 0, static_cast<size_t>(nMcuValues) * sizeof(int16_t));
    }
    return nStatus;
}

// The restart check comes before the MCU, and the restart count drops by one even when the MCU
// fails.
int32_t COurJPEGDecoder::DecodeMcu(int16_t* pMcu)
{
    int16_t* pBlock = pMcu;
    int32_t nStatus = RestartIfDue();
    for (int32_t i = 0; i < m_nComponents && nStatus == JpegOk; ++i) {
        COurJPEGColorComponent& c = m_components[i];
        const IppJpegHuffmanSpec* pDc = m_dcTables[c.m_nDcId].m_pSpec;
        const IppJpegHuffmanSpec* pAc = m_acTables[c.m_nAcId].m_pSpec;
        for (int32_t n = 0; n < c.m_nBlocks; ++n, pBlock += 64) {
            if (ippJpegDecodeBlock(m_src.m_pData, m_src.m_nSize, &m_src.m_nPos, pBlock, &c.m_nLastDc, &m_nMarker, pDc,
                                   pAc, m_huffState.m_pState) < 0) {
                // A marker met by a failed block is forgotten.
                m_nMarker = 0;
                nStatus = JpegErrInternal;
                break;
            }
        }
    }
    --m_nRestartsToGo;
    // The failed block and the blocks after it are cleared.
    const int64_t nDone = (pBlock - pMcu) / 64;
    if (nStatus != JpegOk && nDone < m_nBlocksPerMcu)
        std::memset(pBlock, 0, static_cast<size_t>(m_nBlocksPerMcu - nDone) * kBlockBytes);
    return nStatus;
}

int32_t COurJPEGDecoder::DecodeComponentScan()
{
    COurJPEGColorComponent& c = m_components[m_nScanComponent];
    c.m_bCoded = 1;
    // m_nScanComponents is added before the tables are checked, so a refused scan still counts its
    // component.
    m_nComponentsDone += m_nScanComponents;
    if (InstallDefaultTables() != JpegOk)
        return JpegErrInternal;
    const IppJpegHuffmanSpec* pDc = m_dcTables[c.m_nDcId].m_pSpec;
    const IppJpegHuffmanSpec* pAc = m_acTables[c.m_nAcId].m_pSpec;
    return ForEachComponentBlock(c, [&](int16_t* pBlock) {
        return ippJpegDecodeBlock(m_src.m_pData, m_src.m_nSize, &m_src.m_nPos, pBlock, &c.m_nLastDc, &m_nMarker, pDc,
                                  pAc, m_huffState.m_pState);
    });
}

int32_t COurJPEGDecoder::DecodeProgressiveScan()
{
    IppJpegHuffmanState* pState = m_huffState.m_pState;
    const uint8_t* pData = m_src.m_pData;
    const int32_t nSize = m_src.m_nSize;
    int32_t* pPos = &m_src.m_nPos;
    // Ah 0 selects the first pass, which uses the DC predictor and table; otherwise the refinement
    // pass adds one lower bit.
    auto decodeDc = [&](COurJPEGColorComponent& c, int16_t* pBlock) {
        if (m_nAh == 0)
            return ippJpegDecodeDCFirst(pData, nSize, pPos, pBlock, &c.m_nLastDc, &m_nMarker, m_nAl,
                                        m_dcTables[c.m_nDcId].m_pSpec, pState);
        return ippJpegDecodeDCRefine(pData, nSize, pPos, pBlock, &m_nMarker, m_nAl, pState);
    };
    if (m_nScanComponents == 1) {
        // One component: its blocks in raster order, one block an MCU.
        COurJPEGColorComponent& c = m_components[m_nScanComponent];
        const IppJpegHuffmanSpec* pAc = m_acTables[c.m_nAcId].m_pSpec;
        int32_t nStatus;
        if (m_nSs == 0)
            nStatus = ForEachComponentBlock(c, [&](int16_t* pBlock) { return decodeDc(c, pBlock); });
        else if (m_nAh == 0)
            nStatus = ForEachComponentBlock(c, [&](int16_t* pBlock) {
                return ippJpegDecodeACFirst(pData, nSize, pPos, pBlock, &m_nMarker, m_nSs, m_nSe, m_nAl, pAc, pState);
            });
        else
            nStatus = ForEachComponentBlock(c, [&](int16_t* pBlock) {
                return ippJpegDecodeACRefine(pData, nSize, pPos, pBlock, &m_nMarker, m_nSs, m_nSe, m_nAl, pAc, pState);
            });
        if (nStatus != JpegOk)
            return nStatus;
        // The done flags are set only by a scan with Al 0, the pass that reaches the last bit. Any
        // AC scan of that kind marks the component's AC done.
        if (m_nAl == 0) {
            if (m_nSs == 0)
                c.m_bDcDone = 1;
            else
                c.m_bAcDone = 1;
        }
    } else {
        // Interleaved DC scan: the MCUs of the picture with the blocks of the scan's components.
        int16_t* pMcu = m_pCoefs;
        for (int32_t nRow = 0; nRow < m_nMcuRows; ++nRow) {
            if (StopRequested())
                return JpegErrInternal;
            for (int32_t nMcu = 0; nMcu < m_nMcusPerRow; ++nMcu, pMcu += static_cast<int64_t>(m_nBlocksPerMcu) * 64) {
                if (RestartIfDue() != JpegOk)
                    return JpegErrInternal;
                for (int32_t j = 0; j < m_nScanComponents; ++j) {
                    COurJPEGColorComponent& c = m_components[m_scan.indexes[j]];
                    for (int32_t n = 0; n < c.m_nBlocks; ++n) {
                        if (decodeDc(c, pMcu + static_cast<int64_t>(c.m_nMcuOffset + n) * 64) < 0)
                            return JpegErrInternal;
                    }
                }
                --m_nRestartsToGo;
            }
        }
        if (m_nAl == 0) {
            for (int32_t j = 0; j < m_nScanComponents; ++j)
                m_components[m_scan.indexes[j]].m_bDcDone = 1;
        }
    }
    // The picture's DC is done only when every component's DC flag is set.
    m_bDcDone = 1;
    for (int32_t i = 0; i < m_nComponents; ++i)
        m_bDcDone &= m_components[i].m_bDcDone;
    return JpegOk;
}

// Only component 0 is decoded. Each row's differences reuse the start of m_pCoefs and are turned
// into samples before the next row is read.
int32_t COurJPEGDecoder::DecodeLosslessScan()
{
    m_components[0].m_bCoded = 1;
    m_nComponentsDone = 1;
    for (int32_t nRow = 0; nRow < m_nMcuRows; ++nRow) {
        if (StopRequested())
            return JpegErrInternal;
        int32_t nStatus = DecodeLosslessRow(m_pCoefs);
        if (nStatus == JpegOk)
            nStatus = ReconstructLosslessRow(m_pCoefs, nRow);
        if (nStatus != JpegOk)
            return nStatus;
    }
    return JpegOk;
}

int32_t COurJPEGDecoder::DecodeLosslessRow(int16_t* pDiffs)
{
    const IppJpegHuffmanSpec* pTable = m_dcTables[m_components[0].m_nDcId].m_pSpec;
    m_bRowRestarted = 0;
    for (int32_t x = 0; x < m_nMcusPerRow; ++x) {
        if (m_nRestartInterval != 0 && m_nRestartsToGo == 0) {
            if (HandleRestart() != JpegOk)
                return JpegErrInternal;
            // The flag marks a restart at the row's first column. A later restart in the same row
            // sets it back to 0.
            m_bRowRestarted = x == 0 ? 1 : 0;
        }
        if (ippJpegDecodeLosslessDiff(m_src.m_pData, m_src.m_nSize, &m_src.m_nPos, pDiffs + x, &m_nMarker, pTable,
                                      m_huffState.m_pState) < 0)
            return JpegErrInternal;
        --m_nRestartsToGo;
    }
    return JpegOk;
}

int32_t COurJPEGDecoder::RestartIfDue()
{
    return m_nRestartInterval != 0 && m_nRestartsToGo == 0 ? HandleRestart() : JpegOk;
}

// A restart empties the bit buffer, zeroes every component's DC predictor, reads the RST marker
// and reloads the count of MCUs until the next restart.
int32_t COurJPEGDecoder::HandleRestart()
{
    if (ippJpegHuffmanStateInit(m_huffState.m_pState) != ippStsNoErr)
        return JpegErrInternal;
    for (COurJPEGColorComponent& component : m_components)
        component.m_nLastDc = 0;
    ReadRstMarker();
    m_nRestartsToGo = m_nRestartInterval;
    return JpegOk;
}

bool COurJPEGDecoder::StopRequested() const
{
    // A stop is due once the watched value differs from the one kept in m_nStopWatchValue; a null
    // watch never stops.
    return m_pnStopWatch != nullptr && m_pnStopWatch->load(std::memory_order_relaxed) != m_nStopWatchValue;
}

bool COurJPEGDecoder::IsComplete() const
{
    // Sequential and lossless: every component has been coded; progressive: every component's AC
    // and, for all of them, the DC have been decoded to full precision.
    if (m_nScans == 0 || m_nComponentsDone != m_nComponents)
        return false;
    return m_nMode != ModeProgressive || m_bDcDone != 0;
}

// Only whole-picture buffers are rebuilt here. Row-at-a-time scans have already written their
// output while decoding.
int32_t COurJPEGDecoder::FinishPicture()
{
    // EOI before the scans have completed the picture is a failure, not an empty success.
    if (!IsComplete())
        return JpegErrEndOfData;
    return m_bWholePicture != 0 ? RebuildPicture() : JpegOk;
}
