/*
 * Rebuilds rows of lossless JPEG samples from decoded differences, modulo 2^16. The first row
 * starts from 2^(P - Pt - 1) and then predicts each sample from its left neighbour. Later rows
 * predict column 0 from the sample above and other columns with one of seven predictors built from
 * left (ra), above (rb) and above-left (rc).
 */
#include "platform/ipp/ipp_jpeg.h"

namespace {

// Samples are unsigned 16-bit values held in int16_t storage; arithmetic is modulo 2^16.
int32_t U(int16_t v) { return static_cast<uint16_t>(v); }
// Keeps the low 16 bits, so 70000 is stored as 4464.
int16_t S(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(v))); }

} // namespace

IppStatus ippJpegLosslessFirstRow(const int16_t* pDiff, int16_t* pDst, int32_t width, int32_t P, int32_t Pt)
{
    if (pDiff == nullptr || pDst == nullptr) {
        return ippStsNullPtrErr;
    }
    if (width < 1) {
        return ippStsSizeErr;
    }
    if (P < 2 || P > 16 || Pt < 0 || Pt >= P) {
        return ippStsBadArgErr;
    }
    // For example, P = 8 and Pt = 0 give a start value of 128, so a difference of 5 yields 133.
    pDst[0] = S((1 << (P - Pt - 1)) + U(pDiff[0]));
    for (int32_t x = 1; x < width; ++x) {
        pDst[x] = S(U(pDst[x - 1]) + U(pDiff[x]));
    }
    return ippStsNoErr;
}

IppStatus ippJpegLosslessRow(const int16_t* pDiff, const int16_t* pPrev, int16_t* pDst, int32_t width,
                             int32_t predictor)
{
    if (pDiff == nullptr || pPrev == nullptr || pDst == nullptr) {
        return ippStsNullPtrErr;
    }
    if (width < 1) {
        return ippStsSizeErr;
    }
    if (predictor < 1 || predictor > 7) {
        return ippStsBadArgErr;
    }
    // Column 0 always uses the sample above, whatever the predictor.
    pDst[0] = S(U(pPrev[0]) + U(pDiff[0]));
    for (int32_t x = 1; x < width; ++x) {
        const int32_t ra = U(pDst[x - 1]);
        const int32_t rb = U(pPrev[x]);
        const int32_t rc = U(pPrev[x - 1]);
        int32_t px = 0;
        switch (predictor) {
        case 1:
            px = ra;
            break;
        case 2:
            px = rb;
            break;
        case 3:
            px = rc;
            break;
        case 4:
            // The sum can leave 0..65535. S wraps it after the difference is added.
            px = ra + rb - rc;
            break;
        case 5:
            // For example, ra = 100, rb = 50, rc = 60 gives 100 + (-10 >> 1) = 95.
            px = ra + ((rb - rc) >> 1);
            break;
        case 6:
            px = rb + ((ra - rc) >> 1);
            break;
        // Only predictor 7 reaches this case, because of the range check above.
        default:
            px = (ra + rb) >> 1;
            break;
        }
        pDst[x] = S(px + U(pDiff[x]));
    }
    return ippStsNoErr;
}
