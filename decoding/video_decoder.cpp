/*
 * Adapts the media-codec kit's video decoders to a caller that hands in coded units and wants
 * 24-bit RGB pictures in its own buffer. SelectVideoDecoder builds the MPEG-4 or H.264 decoder and
 * attaches a TimedColorConverter as its post-processing step, which times each conversion.
 * CUmcVideoDecoder keeps the decoder, the converter, the current input and the last stream
 * parameters under one mutex. Init must succeed before pictures come out, and Decode runs Init
 * itself on its first call. DecodeAtPictureSize decodes first and asks for the output buffer once
 * the picture size is known.
 */
#include "decoding/video_decoder.h"

#include <chrono>

#include "platform/umc/h264_video_decoder.h"
#include "platform/umc/mpeg4_video_decoder.h"

UMC::Status TimedColorConverter::GetFrame(UMC::MediaData* pIn, UMC::MediaData* pOut)
{
    // The wall time of the base call is added whether or not it succeeds, so m_dConversionTime
    // keeps growing; this method does not reset it.
    const auto start = std::chrono::steady_clock::now();
    const UMC::Status status = UMC::VideoProcessing::GetFrame(pIn, pOut);
    m_dConversionTime += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return status;
}

UMC::Status SelectVideoDecoder(const UMC::VideoStreamInfo& info, UMC::MediaData* pInitData, int32_t nInterpolation,
                               int32_t nDeinterlacing, int32_t nThreads, uint32_t nFlags,
                               UMC::BaseCodec& postProcessing, std::unique_ptr<UMC::VideoDecoder>& pDecoder)
{
    UMC::VideoDecoderParams params;
    // Emptied first, so a stream type this function rejects leaves pDecoder null rather than
    // holding the previous decoder.
    pDecoder.reset();
    switch (info.m_streamType) {
    case UMC::MPEG4_VIDEO:
        pDecoder = std::make_unique<UMC::MPEG4VideoDecoder>();
        break;
    case UMC::H264_VIDEO:
        pDecoder = std::make_unique<UMC::H264VideoDecoder>();
        break;
    default:
        return UMC::UMC_ERR_UNSUPPORTED;
    }
    params.m_info = info;
    // An empty init buffer is treated like no buffer and leaves m_pData unset.
    if (pInitData && pInitData->GetDataSize() > 0)
        params.m_pData = pInitData;
    UMC::VideoProcessingParams processing;
    processing.m_nInterpolation = nInterpolation;
    processing.m_nDeinterlacing = nDeinterlacing;
    // The post-processor is configured before the decoder is initialised, and the decoder gets
    // only a pointer to it.
    postProcessing.SetParams(&processing);
    params.m_nFlags = nFlags;
    params.m_nThreads = nThreads;
    params.m_pPostProcessing = &postProcessing;
    return pDecoder->Init(&params);
}

CUmcVideoDecoder::~CUmcVideoDecoder() { Close(); }

bool CUmcVideoDecoder::Init(bool bIsH264, const uint8_t* pData, uint32_t nLength)
{
    UMC::AutomaticMutex guard(m_lock);
    // Created once and kept across re-initialisations that happen without Close, so its conversion
    // time carries over.
    if (!m_pColorConverter)
        m_pColorConverter = std::make_unique<TimedColorConverter>();
    const bool bHasData = pData && nLength > 0;

    UMC::VideoStreamInfo info;
    // With a first unit the size is left at 0, for the decoder to take from the stream; without
    // one, 640x480 is assumed.
    info.m_nWidth = bHasData ? 0 : 640;
    info.m_nHeight = bHasData ? 0 : 480;
    info.m_colorFormat = UMC::YUV420;
    info.m_nBitrate = 0;
    info.m_nAspectRatioWidth = 4;
    info.m_nAspectRatioHeight = 3;
    info.m_dFramerate = 0.0;
    info.m_dDuration = 0.0;
    info.m_interlaceType = UMC::PROGRESSIVE;
    info.m_streamType = bIsH264 ? UMC::H264_VIDEO : UMC::MPEG4_VIDEO;
    info.m_nStreamSubtype = 0;
    info.m_nStreamPID = 0;

    // The kit reads the initialisation data and never writes it.
    UMC::MediaData initData;
    if (bHasData) {
        initData.SetBufferPointer(const_cast<uint8_t*>(pData), nLength);
        initData.SetDataSize(nLength);
    }
    const UMC::Status status = SelectVideoDecoder(info, bHasData ? &initData : nullptr, UMC::INTERPOLATION_LINEAR,
                                                  UMC::DEINTERLACING_NONE, 0, UMC::FLAG_VDEC_REORDER,
                                                  *m_pColorConverter, m_pDecoder);
    // Success needs both Init and GetInfo, which fills m_params with the size that callers read;
    // Reset is then called on the decoder before any unit is decoded.
    if (status == UMC::UMC_OK && m_pDecoder->GetInfo(&m_params) == UMC::UMC_OK) {
        m_pDecoder->Reset();
        m_bInitialized = true;
    } else {
        m_bInitialized = false;
    }
    return m_bInitialized;
}

int32_t CUmcVideoDecoder::Decode(int32_t nWidth, int32_t nHeight, const uint8_t* pData, uint32_t nLength,
                                 uint8_t* pOutput, uint32_t nCapacity)
{
    // DecodeAtPictureSize calls this method with m_lock already held, so the same thread takes the
    // lock twice, and Init below nests it once more.
    UMC::AutomaticMutex guard(m_lock);
    if (!m_bInitialized) {
        // Without a unit there is nothing to initialise the decoder with.
        if (!pData || nLength == 0 || !Init(false, pData, nLength))
            return DECODE_INIT_FAILED;
    }
    if (!pOutput)
        return DECODE_NO_OUTPUT;
    // A null pData keeps the previous unit in m_input, which is how DecodeAtPictureSize collects a
    // picture it has already decoded.
    SetInput(pData, nLength);

    UMC::VideoData output;
    if (output.Init(nWidth, nHeight, UMC::RGB24, 0) != UMC::UMC_OK)
        return DECODE_NO_PICTURE;
    output.SetBufferPointer(pOutput, nCapacity);
    output.SetDataSize(nCapacity);
    // The RGB24 row pitch rounded up to 4 bytes, computed in 64 bits so a large width cannot wrap:
    // width 641 gives (15384 + 31) / 8 = 1926, masked to 1924, which is 1923 bytes of pixels plus
    // 1 of padding.
    output.SetPlanePitch(static_cast<size_t>((uint64_t{static_cast<uint32_t>(nWidth)} * 24 + 31) / 8 & ~uint64_t{3}),
                         0);
    // Any status other than UMC_OK, including a unit that yields no picture yet, is reported as
    // DECODE_NO_PICTURE.
    return m_pDecoder->GetFrame(&m_input, &output) == UMC::UMC_OK ? DECODE_OK : DECODE_NO_PICTURE;
}

void CUmcVideoDecoder::SetInput(const uint8_t* pData, uint32_t nLength)
{
    // Without a unit the decoder goes on with what it holds.
    if (!pData)
        return;
    m_input.Reset();
    // m_input keeps only the caller's pointer, and a later call with null data reuses it, so those
    // bytes must outlive that use.
    m_input.SetBufferPointer(const_cast<uint8_t*>(pData), nLength);
    m_input.SetDataSize(nLength);
}

int32_t CUmcVideoDecoder::DecodeAtPictureSize(const uint8_t* pData, uint32_t nLength, const PreparePicture& prepare)
{
    UMC::AutomaticMutex guard(m_lock);
    if (!m_bInitialized)
        return DECODE_INIT_FAILED;
    SetInput(pData, nLength);
    // Taken first, so that the size of the picture it gives is known before the picture is written.
    if (m_pDecoder->GetFrame(&m_input, nullptr) != UMC::UMC_OK || m_pDecoder->GetInfo(&m_params) != UMC::UMC_OK)
        return DECODE_NO_PICTURE;
    // The size is the one the decoder last reported, which may differ from the previous picture's.
    const int32_t nWidth = m_params.m_info.m_nWidth;
    const int32_t nHeight = m_params.m_info.m_nHeight;
    // prepare runs with m_lock held.
    const auto [pOutput, nCapacity] = prepare(nWidth, nHeight);
    if (!pOutput) {
        // An output without room drops the picture.
        UMC::VideoData none;
        // With no input and an empty VideoData, the pending picture is taken out of the decoder
        // without being written to the caller; its status is ignored.
        m_pDecoder->GetFrame(nullptr, &none);
        return DECODE_NO_OUTPUT;
    }
    // Null data keeps m_input, so Decode converts the picture decoded above at the reported size.
    return Decode(nWidth, nHeight, nullptr, 0, pOutput, nCapacity);
}

void CUmcVideoDecoder::Close()
{
    UMC::AutomaticMutex guard(m_lock);
    if (m_pColorConverter) {
        // Exceptions from the kit are swallowed so that the destructor, which calls Close, cannot
        // throw; the objects are released either way.
        try {
            m_pColorConverter->Reset();
            m_pColorConverter->Close();
        } catch (...) {
        }
        m_pColorConverter.reset();
    }
    if (m_pDecoder) {
        try {
            m_pDecoder->Reset();
            m_pDecoder->Close();
        } catch (...) {
        }
        m_pDecoder.reset();
    }
    m_input.Reset();
    // Cleared so that the next Decode call initialises again from its unit.
    m_bInitialized = false;
}
