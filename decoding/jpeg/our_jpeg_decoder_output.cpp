// Reconstruction and colour output of the JPEG decoder: dequantisation with the inverse DCT,
// upsampling of subsampled components, colour conversion into the destination, lossless rows.

#include <utility>

#include "decoding/jpeg/our_jpeg_decoder.h"

// The MCUs of one row lie back to back, m_nBlocksPerMcu * 64 coefficients apart. The first MCU
// that fails stops the row and returns JpegErrInternal, leaving the MCUs after it unreconstructed.
int32_t COurJPEGDecoder::ReconstructMcuRow(const int16_t* pCoefs)
{
    // MCU by MCU, so that each MCU's coefficients are read once, in order, while its planes' rows
    // stay in the cache.
    const int64_t nMcuValues = static_cast<int64_t>(m_nBlocksPerMcu) * 64;
    for (int32_t nMcu = 0; nMcu < m_nMcusPerRow; ++nMcu) {
        if (ReconstructMcu(pCoefs + nMcu * nMcuValues, nMcu) != JpegOk)
            return JpegErrInternal;
    }
    return JpegOk;
}

// The blocks of an MCU are consumed in the same order decoding stores them: component by
// component, and within a component m_nV rows of m_nH blocks. Components at full resolution go
// straight into m_plane; subsampled ones go into m_subPlane for UpsampleMcuRow. Dequantisation
// uses the copy latched in PrepareScan, not the live quantisation table.
int32_t COurJPEGDecoder::ReconstructMcu(const int16_t* pMcu, int32_t nMcu)
{
    const int16_t* pBlock = pMcu;
    for (int32_t i = 0; i < m_nComponents; ++i) {
        COurJPEGColorComponent& c = m_components[i];
        const uint16_t* pTable = c.m_latchedQuant;
        const bool bFull = c.m_nHFactor == 1 && c.m_nVFactor == 1;
        const int32_t nStep = bFull ? c.m_nPlaneStep : c.m_nSubStep;
        uint8_t* pPlane = bFull ? c.m_plane.m_pData : c.m_subPlane.m_pData;
        if (pPlane == nullptr)
            return JpegErrInternal;
        // With both factors 2, row 0 of the subsampled plane is the context row above.
        if (c.m_nHFactor == 2 && c.m_nVFactor == 2)
            pPlane += nStep;
        for (int32_t v = 0; v < c.m_nV; ++v) {
            // For example, with m_nH 2, nMcu 3 and v 1, the block row starts 8 * nStep bytes down
            // and 8 * 2 * 3 = 48 bytes across; block h lands another 8 * h bytes to the right.
            uint8_t* pRow = pPlane + static_cast<int64_t>(8 * v) * nStep + 8 * c.m_nH * nMcu;
            for (int32_t h = 0; h < c.m_nH; ++h, pBlock += 64) {
                if (ippJpegDequantIdct8x8(pBlock, pRow + 8 * h, nStep, pTable) < 0)
                    return JpegErrInternal;
            }
        }
    }
    return JpegOk;
}

int32_t COurJPEGDecoder::RowsInMcuRow(int32_t nRow) const
{
    // Only the last MCU row is shortened, by m_nBottomRows. With m_nMcuHeight 16 and m_nBottomRows
    // 5, it yields 11 rows.
    return nRow == m_nMcuRows - 1 ? m_nMcuHeight - m_nBottomRows : m_nMcuHeight;
}

// Components with both factors 1 are skipped, because ReconstructMcu has already written them into
// m_plane.
int32_t COurJPEGDecoder::UpsampleMcuRow(int32_t nRow)
{
    // Only the rows that reach the destination are upsampled.
    const int32_t nRows = RowsInMcuRow(nRow);
    for (int32_t i = 0; i < m_nComponents; ++i) {
        COurJPEGColorComponent& c = m_components[i];
        uint8_t* pPlane = c.m_plane.m_pData;
        const uint8_t* pSub = c.m_subPlane.m_pData;
        const int32_t nStep = c.m_nPlaneStep;
        const int32_t nSubStep = c.m_nSubStep;
        if (c.m_nHFactor == 2 && c.m_nVFactor == 1) {
            // With m_nDstSampling 1, the half-width chroma is copied as it stands;
            // ChooseOutputForm pairs this only with the YUY2 output. The copy takes all m_nSubRows
            // rows, not just nRows.
            if (m_nDstSampling == 1) {
                if (ippCopy8uC1(pSub, nSubStep, pPlane, nStep, nSubStep, c.m_nSubRows) < 0)
                    return JpegErrInternal;
                continue;
            }
            for (int32_t y = 0; y < nRows; ++y) {
                if (ippJpegUpsampleH2V1(pSub + static_cast<int64_t>(y) * nSubStep, nSubStep,
                                        pPlane + static_cast<int64_t>(y) * nStep) < 0)
                    return JpegErrInternal;
            }
        } else if (c.m_nHFactor == 1 && c.m_nVFactor == 2) {
            // Vertical doubling writes each subsampled row twice, once to the even and once to the
            // odd plane rows, each with a stride of 2 * nStep. nPairs rounds up, so 11 rows give 6
            // pairs and 12 written rows.
            const int32_t nPairs = (nRows + 1) / 2;
            if (ippCopy8uC1(pSub, nSubStep, pPlane, 2 * nStep, nSubStep, nPairs) < 0 ||
                ippCopy8uC1(pSub, nSubStep, pPlane + nStep, 2 * nStep, nSubStep, nPairs) < 0)
                return JpegErrInternal;
        } else if (c.m_nHFactor == 2 && c.m_nVFactor == 2) {
            // Rows 1..n hold this MCU row's chroma; row 0 is the row above (the previous MCU row's
            // last, kept in row n + 1, or row 1 itself at the top), row n + 1 repeats row n.
            const int32_t n = c.m_nSubRows - 2;
            uint8_t* pSubRows = c.m_subPlane.m_pData;
            // The first copy must run before the second, because pAbove reads row n + 1, which the
            // second copy then overwrites with row n.
            const uint8_t* pAbove = nRow == 0 ? pSubRows + nSubStep : pSubRows + static_cast<int64_t>(n + 1) * nSubStep;
            if (ippCopy8uC1(pAbove, nSubStep, pSubRows, nSubStep, nSubStep, 1) < 0 ||
                ippCopy8uC1(pSubRows + static_cast<int64_t>(n) * nSubStep, nSubStep,
                            pSubRows + static_cast<int64_t>(n + 1) * nSubStep, nSubStep, nSubStep, 1) < 0)
                return JpegErrInternal;
            // Subsampled row y + 1 produces output row 2y, blended with the row above, and row 2y
            // + 1, blended with the row below. The odd row is dropped past nRows: with 11 rows, y
            // runs from 0 to 5 and y = 5 writes only row 10.
            for (int32_t y = 0; 2 * y < nRows; ++y) {
                const uint8_t* pNear = pSub + static_cast<int64_t>(y + 1) * nSubStep;
                uint8_t* pOut = pPlane + static_cast<int64_t>(2 * y) * nStep;
                if (ippJpegUpsampleH2V2(pNear, pNear - nSubStep, nSubStep, pOut) < 0 ||
                    (2 * y + 1 < nRows && ippJpegUpsampleH2V2(pNear, pNear + nSubStep, nSubStep, pOut + nStep) < 0))
                    return JpegErrInternal;
            }
        }
    }
    return JpegOk;
}

// Each MCU row lands in the destination at nRow * m_nMcuHeight rows. All forms use component 0's
// plane step except YUY2, which passes each component's own step.
int32_t COurJPEGDecoder::WriteOutputRows(int32_t nRow)
{
    m_nRowsInMcuRow = RowsInMcuRow(nRow);
    if (m_pDst == nullptr)
        return JpegErrInternal;
    uint8_t* pDst = m_pDst + static_cast<int64_t>(nRow) * m_nMcuHeight * m_nDstStep;
    const uint8_t* p[4] = {m_components[0].m_plane.m_pData, m_components[1].m_plane.m_pData,
                           m_components[2].m_plane.m_pData, m_components[3].m_plane.m_pData};
    const int32_t nStep = m_components[0].m_nPlaneStep;
    const int32_t nWidth = m_nDstWidth;
    const int32_t nRows = m_nRowsInMcuRow;
    IppStatus nStatus = ippStsNoErr;
    switch (m_outputForm) {
    case OutputForm::Copy1:
        nStatus = ippCopy8uC1(p[0], nStep, pDst, m_nDstStep, nWidth, nRows);
        break;
    case OutputForm::Copy3:
        nStatus = ippCopyPlanesTo8uC3(p, nStep, pDst, m_nDstStep, nWidth, nRows);
        break;
    case OutputForm::Copy4:
        nStatus = ippCopyPlanesTo8uC4(p, nStep, pDst, m_nDstStep, nWidth, nRows);
        break;
    case OutputForm::GreyToColour: {
        const uint8_t* const grey[3] = {p[0], p[0], p[0]};
        nStatus = ippCopyPlanesTo8uC3(grey, nStep, pDst, m_nDstStep, nWidth, nRows);
        break;
    }
    case OutputForm::RgbToBgr: {
        const uint8_t* const bgr[3] = {p[2], p[1], p[0]};
        nStatus = ippCopyPlanesTo8uC3(bgr, nStep, pDst, m_nDstStep, nWidth, nRows);
        break;
    }
    case OutputForm::YCbCrToRgb:
        nStatus = ippJpegYCbCrToRGB(p, nStep, pDst, m_nDstStep, nWidth, nRows);
        break;
    case OutputForm::YCbCrToBgr:
        nStatus = ippJpegYCbCrToBGR(p, nStep, pDst, m_nDstStep, nWidth, nRows);
        break;
    case OutputForm::YCbCrToYuy2: {
        const int32_t steps[3] = {m_components[0].m_nPlaneStep, m_components[1].m_nPlaneStep,
                                  m_components[2].m_nPlaneStep};
        nStatus = ippYCbCr422ToYUY2(p, steps, pDst, m_nDstStep, nWidth, nRows);
        break;
    }
    case OutputForm::YcckToCmyk:
        nStatus = ippJpegYCCKToCMYK(p, nStep, pDst, m_nDstStep, nWidth, nRows);
        break;
    // The forms with no case here, None and the lossless ones, write nothing and return JpegOk.
    default:
        break;
    }
    return nStatus < 0 ? JpegErrInternal : JpegOk;
}

// pDiffs holds one difference per column. Prediction writes samples into pCur, the shift by m_nAl
// undoes the point transform into pPrev, and the output is taken from pPrev. The row prediction
// receives m_nSs, which in lossless mode selects the predictor.
int32_t COurJPEGDecoder::ReconstructLosslessRow(const int16_t* pDiffs, int32_t nRow)
{
    COurJPEGColorComponent& c = m_components[0];
    if (m_pDst == nullptr || c.m_pCurRow == nullptr || c.m_pPrevRow == nullptr)
        return JpegErrInternal;
    int16_t* pCur = reinterpret_cast<int16_t*>(c.m_pCurRow);
    int16_t* pPrev = reinterpret_cast<int16_t*>(c.m_pPrevRow);
    const int32_t nWidth = m_nDstWidth;
    // The first row of the picture and of every restart interval is predicted from the left only.
    const IppStatus nPredicted = nRow == 0 || m_bRowRestarted != 0
                                     ? ippJpegLosslessFirstRow(pDiffs, pCur, nWidth, m_nPrecision, m_nAl)
                                     : ippJpegLosslessRow(pDiffs, pPrev, pCur, nWidth, m_nSs);
    if (nPredicted < 0 || ippShiftLeft16s(pCur, m_nAl, pPrev, nWidth) < 0)
        return JpegErrInternal;
    uint8_t* pDst = m_pDst + static_cast<int64_t>(nRow) * m_nDstStep;
    IppStatus nStatus;
    if (m_outputForm == OutputForm::LosslessGreyToColour)
        nStatus = ippConvert16uTo8uC3(pPrev, m_nPrecision > 8 ? m_nPrecision - 8 : 0, pDst, nWidth);
    else if (m_outputForm == OutputForm::LosslessSamples8)
        nStatus = ippConvert16sTo8u(pPrev, c.m_nPlaneStep, pDst, m_nDstStep, nWidth, 1);
    else
        nStatus = ippCopy16s(pPrev, reinterpret_cast<int16_t*>(pDst), nWidth);
    if (nStatus < 0)
        return JpegErrInternal;
    // Later rows predict from the samples before the point transform was undone.
    std::swap(c.m_pCurRow, c.m_pPrevRow);
    return JpegOk;
}

// Used only for whole-picture coefficient buffers, after every scan is in. Row nRow starts nRow *
// m_nMcusPerRow * m_nBlocksPerMcu * 64 coefficients in. Only a stop request changes the result;
// the statuses of the three per-row steps do not.
int32_t COurJPEGDecoder::RebuildPicture()
{
    for (int32_t nRow = 0; nRow < m_nMcuRows; ++nRow) {
        if (StopRequested())
            return JpegErrInternal;
        ReconstructMcuRow(m_pCoefs + static_cast<int64_t>(nRow) * m_nMcusPerRow * m_nBlocksPerMcu * 64);
        UpsampleMcuRow(nRow);
        WriteOutputRows(nRow);
    }
    return JpegOk;
}
