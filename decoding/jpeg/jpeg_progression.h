#pragma once
// The order of a progressive picture's scans (ITU-T T.81 G.1.1.1) and the work they ask for, judged
// from the scan headers alone, so that a scan that breaks the order is refused before any of its
// data is decoded.

#include <cstdint>

// One scan header as read, before the walk applies it.
struct JpegScanHeader {
    int32_t nComponents = 0;
    int32_t indexes[4] = {}; // frame indexes of the scan's components, in scan order
    int32_t tables[4] = {};  // Td (high 4 bits) and Ta (low 4 bits) of each
    int32_t nSs = 0;
    int32_t nSe = 0;
    int32_t nAh = 0;
    int32_t nAl = 0;
};

class CJpegProgression {
public:
    CJpegProgression();

    // The parameters of one scan by themselves: a DC scan codes coefficient 0 only, an AC band lies in
    // 1..63 and holds one component, approximations stay within 13 bits and a refinement lowers the
    // approximation by one bit.
    static int32_t CheckScan(const JpegScanHeader& scan);

    // Starts a picture whose scans may visit nBlocks blocks in all.
    void Start(int64_t nBlocks);
    // Checks a scan that visits nBlocks blocks against the earlier ones and records it: per component
    // and coefficient, a first scan (Ah 0) only before any other scan of the coefficient, a refinement
    // only with Ah equal to the Al of the coefficient's last scan, and AC only after the component's
    // DC first scan; and no more blocks than are left. JpegErrFrameParams for a scan out of order,
    // JpegErrUnsupported when the work runs out.
    int32_t AddScan(const JpegScanHeader& scan, int64_t nBlocks);

private:
    // Al of the last scan that coded each coefficient (zig-zag index) of each component; -1 before it.
    int8_t m_nLastAl[4][64];
    int64_t m_nBlocksLeft = 0;
};
