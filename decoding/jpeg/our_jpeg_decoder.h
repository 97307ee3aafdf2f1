#pragma once
// The JPEG decoder (ITU-T T.81: baseline and extended sequential, progressive and lossless Huffman
// coding) for one complete picture held in memory. ParseHeader walks the markers up to the first
// scan; the caller then fills in the destination fields and calls ParseMarkers(1), which decodes
// every scan up to EOI into the destination.

#include <atomic>
#include <cstdint>
#include <memory>

#include "decoding/jpeg/jpeg_byte_reader.h"
#include "decoding/jpeg/jpeg_color_component.h"
#include "decoding/jpeg/jpeg_huffman_table.h"
#include "decoding/jpeg/jpeg_progression.h"
#include "decoding/jpeg/jpeg_quant_table.h"
#include "decoding/jpeg/jpeg_types.h"

class COurJPEGDecoder {
public:
    // Largest picture area accepted, in pixels (16384 x 16384).
    static constexpr int64_t kMaxPixels = int64_t{1} << 28;
    // Most scans one picture may hold.
    static constexpr int32_t kMaxScans = 512;
    // Most passes the scans of a progressive picture may make over its blocks, on average. Common scan
    // scripts make 5 or 6; a pass costs time for every block even when its data codes nothing, so the
    // passes, not the scans, bound a picture's work.
    static constexpr int32_t kMaxBlockPasses = 16;

    COurJPEGDecoder();
    COurJPEGDecoder(const COurJPEGDecoder&) = delete;
    COurJPEGDecoder& operator=(const COurJPEGDecoder&) = delete;
    virtual ~COurJPEGDecoder();

    // Walks the markers up to the first SOS (the position is left on its 0xFF) or EOI and stores
    // width, height, component count, colour, sampling class and precision; nothing on failure.
    int32_t ParseHeader(int32_t* pWidth, int32_t* pHeight, int32_t* pComponents, int32_t* pColor, int32_t* pSampling,
                        int32_t* pPrecision);
    // Mode 0: header walk. Mode 1: decodes every scan from the position up to EOI into the
    // destination, and returns 0 only when the scans have completed the picture by then. Any other
    // mode reads and passes over the scans.
    int32_t ParseMarkers(int32_t nMode);
    int32_t FreeBuffers();

    CJPEGByteReader m_src;
    uint8_t* m_pDst = nullptr;
    int32_t m_nDstWidth = 0;
    int32_t m_nDstHeight = 0;
    int32_t m_nDstStep = 0;
    int32_t m_nDstPrecision = 0;
    int32_t m_nDstChannels = 0;
    int32_t m_nDstColor = 0;
    int32_t m_nDstSampling = 0;
    int32_t m_nWidth = 0;
    int32_t m_nHeight = 0;
    int32_t m_nComponents = 0;
    int32_t m_nPrecision = 8;
    int32_t m_nSampling = 0;
    int32_t m_nColor = 0;
    int32_t m_nRestartInterval = 0;
    int32_t m_nMode = 0;
    int32_t m_bComment = 0;
    int32_t m_nCommentSize = 0;
    std::unique_ptr<char[]> m_pComment;
    int32_t m_bJfif = 0;
    int32_t m_nJfifMajor = 0;
    int32_t m_nJfifMinor = 0;
    int32_t m_nJfifUnits = 0;
    int32_t m_nJfifXDensity = 0;
    int32_t m_nJfifYDensity = 0;
    int32_t m_nJfifThumbWidth = 0;
    int32_t m_nJfifThumbHeight = 0;
    int32_t m_bJfxx = 0;
    int32_t m_nJfxxCode = 0;
    int32_t m_bAvi1 = 0;
    int32_t m_nAvi1Polarity = 0;
    int32_t m_nAvi1Reserved = 0;
    uint32_t m_nAvi1FieldSize = 0;
    uint32_t m_nAvi1FieldSizeLessPadding = 0;
    int32_t m_bExif = 0;
    int32_t m_nExifSize = 0;
    std::unique_ptr<uint8_t[]> m_pExif;
    int32_t m_bAdobe = 0;
    int32_t m_nAdobeVersion = 0;
    int32_t m_nAdobeFlags0 = 0;
    int32_t m_nAdobeFlags1 = 0;
    int32_t m_nAdobeTransform = 0;
    int32_t m_nMaxH = 0;
    int32_t m_nMaxV = 0;
    int32_t m_nMcusPerRow = 0;
    int32_t m_nMcuRows = 0;
    int32_t m_nMcuWidth = 0;
    int32_t m_nMcuHeight = 0;
    int32_t m_nRowsInMcuRow = 0;
    int32_t m_nBottomRows = 0;
    int32_t m_nRestartsToGo = 0;
    int32_t m_nSosLength = 0;
    int32_t m_nScanComponent = 0;
    int32_t m_nScanComponents = 0;
    int32_t m_nSs = 0;
    int32_t m_nSe = 0;
    int32_t m_nAl = 0;
    int32_t m_nAh = 0;
    int32_t m_bDcDone = 0;
    int32_t m_nComponentsDone = 0;
    int32_t m_nMarker = 0;
    int16_t* m_pCoefs = nullptr;
    int32_t m_nBytesPerSample = 1;
    int32_t m_nBlocksPerMcu = 1;
    COurJPEGColorComponent m_components[4];
    COurJPEGDecoderQuantTable m_quantTables[4];
    CJPEGDecoderHuffmanTable m_dcTables[4];
    CJPEGDecoderHuffmanTable m_acTables[4];
    CJPEGDecoderHuffmanState m_huffState;

    // A frame header has been read.
    int32_t m_bFrame = 0;
    // The current scan's header as read; its indexes are the frame indexes of its components.
    JpegScanHeader m_scan;
    // Scans met by the decoding walk.
    int32_t m_nScans = 0;
    // Bytes held by m_pCoefs.
    int64_t m_nCoefsSize = 0;
    // The coefficient buffer holds the whole picture, which is written once its scans are complete.
    int32_t m_bWholePicture = 0;
    // Lossless: a restart preceded the first sample of the row being decoded.
    int32_t m_bRowRestarted = 0;
    // Progressive: the scans accepted so far.
    CJpegProgression m_progression;
    // When set, decoding gives up within a row of MCUs (JpegErrInternal) once *m_pnStopWatch no
    // longer holds m_nStopWatchValue.
    const std::atomic<uint32_t>* m_pnStopWatch = nullptr;
    uint32_t m_nStopWatchValue = 0;

private:
    int32_t NextMarker(int32_t* pMarker);
    int32_t DetectSampling();
    // Reads a segment's length field and hands back the payload length (the field less its 2 bytes).
    int32_t BeginSegment(int32_t* pPayload);
    int32_t ReadFrameHeader(int32_t nMode);
    int32_t ReadSofSegment();
    int32_t ReadProgressiveSofSegment();
    int32_t ReadLosslessSofSegment();
    int32_t ReadDhtSegment();
    int32_t ReadDqtSegment();
    int32_t ReadDriSegment();
    int32_t ReadSosSegment();
    // Reads the rest of a scan header of nPayload bytes and checks it by itself.
    int32_t ReadScanHeader(int32_t nPayload, JpegScanHeader* pScan);
    int32_t CheckScanParameters(const JpegScanHeader& scan) const;
    // Frame index of the component with id nId; m_nComponents when the frame has none.
    int32_t ComponentIndex(int32_t nId) const;
    // Blocks a scan of these components visits.
    int64_t ScanBlocks(const JpegScanHeader& scan) const;
    // Reads the scan headers from the position to EOI, passing over their data, and checks them with
    // the progression so far; the position is left where it was.
    int32_t CheckLaterScans();
    int32_t ReadApp0Segment();
    int32_t ReadApp1Segment();
    int32_t ReadApp14Segment();
    int32_t ReadComSegment();
    int32_t SkipSegment();
    int32_t ReadRstMarker();
    void DecideColor();
    int32_t ComputeGeometry();

    // How the destination pixels are formed from the planes (lossless: from a row of samples).
    enum class OutputForm : int32_t {
        None, // the picture's colour cannot be given in the destination's form
        Copy1,
        Copy3,
        Copy4,
        GreyToColour,
        RgbToBgr,
        YCbCrToRgb,
        YCbCrToBgr,
        YCbCrToYuy2,
        YcckToCmyk,
        LosslessGreyToColour,
        LosslessSamples8,
        LosslessSamples16,
    };

    OutputForm ChooseOutputForm() const;
    int32_t PrepareScan();
    int32_t PreparePlanes();
    int32_t PrepareCoefficients();
    int32_t InstallDefaultTables();
    int32_t DecodeScan();
    int32_t DecodeInterleavedScan();
    int32_t DecodeComponentScan();
    int32_t DecodeProgressiveScan();
    int32_t DecodeLosslessScan();
    int32_t DecodeMcuRow(int16_t* pCoefs);
    int32_t DecodeMcu(int16_t* pMcu);
    int32_t DecodeLosslessRow(int16_t* pDiffs);
    int32_t ReconstructMcuRow(const int16_t* pCoefs);
    int32_t ReconstructMcu(const int16_t* pMcu, int32_t nMcu);
    int32_t ReconstructLosslessRow(const int16_t* pDiffs, int32_t nRow);
    // Rows of MCU row nRow that reach the destination.
    int32_t RowsInMcuRow(int32_t nRow) const;
    int32_t UpsampleMcuRow(int32_t nRow);
    int32_t WriteOutputRows(int32_t nRow);
    // HandleRestart when a restart interval has run out; JpegOk when none is due.
    int32_t RestartIfDue();
    int32_t HandleRestart();
    int32_t RebuildPicture();
    int32_t FinishPicture();
    bool IsComplete() const;
    bool StopRequested() const;
    int16_t* BlockOf(const COurJPEGColorComponent& c, int32_t nBlockRow, int32_t nBlockColumn) const;
    // Calls fnDecode(block) for the component's blocks in raster order (a non-interleaved scan) with
    // the restart check before each; stops at the first negative result and returns -2.
    template <typename Fn>
    int32_t ForEachComponentBlock(const COurJPEGColorComponent& c, Fn&& fnDecode);

    // The output form of the picture's colour and the destination, chosen by PrepareScan.
    OutputForm m_outputForm = OutputForm::None;
};
