#pragma once
// Video codec adapter: drives the media-codec kit's H.264 or MPEG-4 Part 2 decoder and turns every
// decoded picture into 24-bit B,G,R rows (DecodedFrame layout) in the caller's buffer.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "platform/umc/media_data.h"
#include "platform/umc/umc_mutex.h"
#include "platform/umc/video_decoder.h"
#include "platform/umc/video_processing.h"

// The kit's processing chain with its conversion step timed.
class TimedColorConverter : public UMC::VideoProcessing {
public:
    UMC::Status GetFrame(UMC::MediaData* pIn, UMC::MediaData* pOut) override;

    double m_dConversionTime = 0.0; // seconds spent in GetFrame, in total
};

// Creates the decoder for the stream type (replacing the one pDecoder holds), gives the
// post-processing object its methods and initialises the decoder. Returns the decoder's status, or
// UMC::UMC_ERR_UNSUPPORTED (-879) for a stream type other than MPEG-4 Part 2 and H.264.
UMC::Status SelectVideoDecoder(const UMC::VideoStreamInfo& info, UMC::MediaData* pInitData, int32_t nInterpolation,
                               int32_t nDeinterlacing, int32_t nThreads, uint32_t nFlags,
                               UMC::BaseCodec& postProcessing, std::unique_ptr<UMC::VideoDecoder>& pDecoder);

class CUmcVideoDecoder {
public:
    static constexpr int32_t DECODE_OK = 0;
    static constexpr int32_t DECODE_NO_PICTURE = -1;
    static constexpr int32_t DECODE_NO_OUTPUT = -3;
    static constexpr int32_t DECODE_INIT_FAILED = -11;

    CUmcVideoDecoder() = default;
    virtual ~CUmcVideoDecoder();
    CUmcVideoDecoder(const CUmcVideoDecoder&) = delete;
    CUmcVideoDecoder& operator=(const CUmcVideoDecoder&) = delete;

    // Initialises the decoder with the stream's first unit, which yields no picture. Afterwards the
    // output size is m_params.m_info.m_nWidth x m_params.m_info.m_nHeight.
    bool Init(bool bIsH264, const uint8_t* pData, uint32_t nLength);
    // Decodes one unit into the output buffer (rows of ((width * 24 + 31) / 32) * 4 bytes, top
    // row first, B,G,R). 0: a picture was written; -1: no picture; -3: no output buffer;
    // -11: initialisation inside Decode failed.
    int32_t Decode(int32_t nWidth, int32_t nHeight, const uint8_t* pData, uint32_t nLength, uint8_t* pOutput,
                   uint32_t nCapacity);
    // The output buffer for a picture of the given width and height, and its capacity; a null
    // buffer skips the picture.
    using PictureBuffer = std::pair<uint8_t*, uint32_t>;
    using PreparePicture = std::function<PictureBuffer(int32_t nWidth, int32_t nHeight)>;
    // Decodes one unit of an initialised decoder and writes the picture at the size it comes out
    // of the decoder, which may change from picture to picture: prepare gives the buffer for that
    // size. Results as Decode (-11: not initialised); a skipped picture gives -3.
    int32_t DecodeAtPictureSize(const uint8_t* pData, uint32_t nLength, const PreparePicture& prepare);
    void Close();

    UMC::Mutex m_lock;
    std::atomic<bool> m_bInitialized{false};
    std::unique_ptr<UMC::VideoDecoder> m_pDecoder;
    std::unique_ptr<TimedColorConverter> m_pColorConverter;
    UMC::MediaData m_input;
    UMC::VideoDecoderParams m_params;

private:
    // The unit the next call of the kit's decoder takes; none leaves the input as it is.
    void SetInput(const uint8_t* pData, uint32_t nLength);
};
