#include "platform/umc/libav_video_decoder.h"

#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include "platform/umc/h264_picture_boundaries.h"
#include "platform/umc/mpeg4_bitstream.h"

namespace UMC {
namespace {

// Pictures waiting for GetFrame beyond this are dropped, oldest first.
constexpr size_t kMaxQueuedPictures = 16;
// Input collected beyond this is sent, whole picture or not; no unit may be longer.
constexpr size_t kMaxCollectedBytes = 8 * 1024 * 1024;

void QuietLibav()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

bool IsVolStartCode(uint32_t nValue)
{
    return nValue >= MPEG4_FIRST_VOL_START_CODE && nValue <= MPEG4_LAST_VOL_START_CODE;
}

// The header bytes an MPEG-4 decoder needs as its configuration: from the visual object sequence,
// visual object or video object header in front of the first video object layer header (or the
// layer header itself) up to the next group-of-VOP or VOP start code. Empty when no layer header.
std::vector<uint8_t> FindMpeg4Configuration(const uint8_t* pData, size_t nSize)
{
    const int32_t nBytes = nSize > INT32_MAX ? INT32_MAX : static_cast<int32_t>(nSize);
    Mpeg4BitReader reader(pData, nBytes);
    int32_t nHeaderStart = -1;
    int32_t nVolStart = -1;
    while (Mpeg4SeekStartCodeOrMarker(reader)) {
        if (Mpeg4IsShortVideoHeaderMarker(reader)) {
            reader.m_pCurrent += 3;
            continue;
        }
        const int32_t nPrefix = reader.Position() - 3;
        const uint32_t nValue = Mpeg4GetBits8(reader);
        if (nVolStart < 0) {
            if (IsVolStartCode(nValue)) {
                nVolStart = nPrefix;
                if (nHeaderStart < 0)
                    nHeaderStart = nPrefix;
            } else if (nValue == MPEG4_VOS_START_CODE || nValue == MPEG4_VISUAL_OBJECT_START_CODE ||
                       nValue <= MPEG4_LAST_VO_START_CODE) {
                if (nHeaderStart < 0 || nValue == MPEG4_VOS_START_CODE)
                    nHeaderStart = nPrefix;
            } else if (nValue != MPEG4_USER_DATA_START_CODE) {
                nHeaderStart = -1;
            }
        } else if (nValue == MPEG4_GOV_START_CODE || nValue == MPEG4_VOP_START_CODE) {
            return {pData + nHeaderStart, pData + nPrefix};
        }
    }
    if (nVolStart < 0)
        return {};
    return {pData + nHeaderStart, pData + nBytes};
}

} // namespace

struct LibavVideoDecoder::Engine {
    ~Engine()
    {
        for (AVFrame* pFrame : queue)
            av_frame_free(&pFrame);
        for (AVFrame* pFrame : spare)
            av_frame_free(&pFrame);
        av_frame_free(&pReceived);
        av_packet_free(&pPacket);
        avcodec_free_context(&pContext);
        sws_freeContext(pToYuv420);
    }

    AVFrame* TakeSpare()
    {
        if (spare.empty())
            return av_frame_alloc();
        AVFrame* pFrame = spare.back();
        spare.pop_back();
        return pFrame;
    }

    void Recycle(AVFrame* pFrame)
    {
        av_frame_unref(pFrame);
        spare.push_back(pFrame);
    }

    // Moves every picture the decoder has ready into the queue, dropping those of input given
    // before the last Reset.
    Status ReceiveAll()
    {
        for (;;) {
            const int nResult = avcodec_receive_frame(pContext, pReceived);
            if (nResult == AVERROR(EAGAIN) || nResult == AVERROR_EOF)
                return UMC_OK;
            if (nResult < 0)
                return UMC_ERR_INVALID_STREAM;
            if (pReceived->pts != AV_NOPTS_VALUE && pReceived->pts <= nResetMark) {
                av_frame_unref(pReceived);
                continue;
            }
            AVFrame* pQueued = TakeSpare();
            if (!pQueued) {
                av_frame_unref(pReceived);
                return UMC_ERR_ALLOC;
            }
            av_frame_move_ref(pQueued, pReceived);
            queue.push_back(pQueued);
            if (queue.size() > kMaxQueuedPictures) {
                Recycle(queue.front());
                queue.pop_front();
            }
        }
    }

    // Takes one unit of input. MPEG-4 units (one picture each) are sent at once; H.264 units are
    // collected until they hold a whole picture (see H264PictureBoundaries).
    Status Take(const uint8_t* pData, size_t nSize)
    {
        if (nSize == 0)
            return UMC_OK;
        if (nSize > kMaxCollectedBytes)
            return UMC_ERR_INVALID_PARAMS;
        Status status = UMC_OK;
        H264UnitPlan plan;
        if (bCollectPictures) {
            plan = boundaries.Plan(pData, nSize);
            // Sent in pieces a picture is still decoded right, only at a higher cost.
            if (plan.bSendBefore || collected.size() + nSize > kMaxCollectedBytes)
                status = SendCollected();
        }
        collected.insert(collected.end(), pData, pData + nSize);
        if (!bCollectPictures || plan.bSendAfter)
            status = Worse(status, SendCollected());
        return status;
    }

    // Sends the collected input as one packet, padded and tagged with its sequence number.
    Status SendCollected()
    {
        if (collected.empty())
            return UMC_OK; // an empty packet would end the stream
        const size_t nSize = collected.size();
        collected.resize(nSize + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        pPacket->data = collected.data();
        pPacket->size = static_cast<int>(nSize);
        pPacket->pts = ++nPacketCounter;
        pPacket->dts = AV_NOPTS_VALUE;
        Status status = UMC_OK;
        int nResult = avcodec_send_packet(pContext, pPacket);
        if (nResult == AVERROR(EAGAIN)) {
            status = ReceiveAll();
            nResult = avcodec_send_packet(pContext, pPacket);
        }
        pPacket->data = nullptr;
        pPacket->size = 0;
        collected.clear();
        status = Worse(status, ReceiveAll());
        if (nResult < 0)
            return Worse(status, nResult == AVERROR(ENOMEM) ? UMC_ERR_ALLOC : UMC_ERR_INVALID_STREAM);
        return status;
    }

    // The status that says more: an allocation failure before any other failure before success.
    static Status Worse(Status first, Status second)
    {
        if (first == UMC_ERR_ALLOC || second == UMC_OK)
            return first;
        return second;
    }

    // Hands one decoded picture to the post-processing object as planar YUV 4:2:0.
    Status Deliver(AVFrame* pFrame, MediaData* pOut)
    {
        if (!pPostProcessing)
            return UMC_ERR_NOT_INITIALIZED;
        VideoData picture;
        Status status = picture.Init(pFrame->width, pFrame->height, YUV420, 0);
        if (status != UMC_OK)
            return status;
        const bool bPlanar420 = (pFrame->format == AV_PIX_FMT_YUV420P || pFrame->format == AV_PIX_FMT_YUVJ420P) &&
                                pFrame->linesize[0] > 0 && pFrame->linesize[1] > 0 && pFrame->linesize[2] > 0;
        if (bPlanar420) {
            for (int32_t nPlane = 0; nPlane < 3; ++nPlane) {
                picture.SetPlanePointer(pFrame->data[nPlane], nPlane);
                picture.SetPlanePitch(static_cast<size_t>(pFrame->linesize[nPlane]), nPlane);
            }
        } else {
            pToYuv420 = sws_getCachedContext(pToYuv420, pFrame->width, pFrame->height,
                                             static_cast<AVPixelFormat>(pFrame->format), pFrame->width, pFrame->height,
                                             AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
            if (!pToYuv420)
                return UMC_ERR_UNSUPPORTED;
            yuv.resize(picture.GetYuv420Size());
            picture.SetBufferPointer(yuv.data(), yuv.size());
            uint8_t* planes[4] = {picture.GetPlanePointer(0), picture.GetPlanePointer(1), picture.GetPlanePointer(2),
                                  nullptr};
            const int pitches[4] = {static_cast<int>(picture.GetPlanePitch(0)),
                                    static_cast<int>(picture.GetPlanePitch(1)),
                                    static_cast<int>(picture.GetPlanePitch(2)), 0};
            if (sws_scale(pToYuv420, pFrame->data, pFrame->linesize, 0, pFrame->height, planes, pitches) !=
                pFrame->height) {
                return UMC_ERR_FAILED;
            }
        }
        return pPostProcessing->GetFrame(&picture, pOut);
    }

    AVCodecContext* pContext = nullptr;
    AVPacket* pPacket = nullptr;
    AVFrame* pReceived = nullptr;
    std::deque<AVFrame*> queue;
    std::vector<AVFrame*> spare;
    H264PictureBoundaries boundaries;
    bool bCollectPictures = false;
    std::vector<uint8_t> collected; // input not yet sent, with room for the padding
    std::vector<uint8_t> yuv;
    SwsContext* pToYuv420 = nullptr;
    BaseCodec* pPostProcessing = nullptr;
    VideoStreamInfo info;
    int64_t nPacketCounter = 0;
    int64_t nResetMark = 0;
};

LibavVideoDecoder::LibavVideoDecoder(VideoStreamType streamType) : m_streamType(streamType) {}

LibavVideoDecoder::~LibavVideoDecoder() = default;

Status LibavVideoDecoder::Init(BaseCodecParams* pParams)
{
    m_pEngine.reset();
    auto* pDecoderParams = dynamic_cast<VideoDecoderParams*>(pParams);
    if (!pDecoderParams)
        return UMC_ERR_NULL_PTR;
    if (pDecoderParams->m_info.m_streamType != m_streamType)
        return UMC_ERR_INVALID_PARAMS;
    QuietLibav();

    const uint8_t* pInitData = nullptr;
    size_t nInitSize = 0;
    if (pDecoderParams->m_pData && pDecoderParams->m_pData->GetDataSize() > 0) {
        pInitData = pDecoderParams->m_pData->GetDataPointer();
        nInitSize = pDecoderParams->m_pData->GetDataSize();
    }
    const VideoStreamInfo& requested = pDecoderParams->m_info;
    const bool bSizeGiven = requested.m_nWidth > 0 && requested.m_nHeight > 0 &&
                            int64_t{requested.m_nWidth} * requested.m_nHeight <= MAX_PICTURE_PIXELS;

    std::vector<uint8_t> configuration;
    if (m_streamType == MPEG4_VIDEO && pInitData)
        configuration = FindMpeg4Configuration(pInitData, nInitSize);
    if (m_streamType == MPEG4_VIDEO && configuration.empty() && !bSizeGiven)
        return UMC_ERR_INVALID_STREAM;

    const AVCodec* pCodec = avcodec_find_decoder(m_streamType == H264_VIDEO ? AV_CODEC_ID_H264 : AV_CODEC_ID_MPEG4);
    if (!pCodec)
        return UMC_ERR_UNSUPPORTED;
    auto pEngine = std::make_unique<Engine>();
    pEngine->pContext = avcodec_alloc_context3(pCodec);
    pEngine->pPacket = av_packet_alloc();
    pEngine->pReceived = av_frame_alloc();
    if (!pEngine->pContext || !pEngine->pPacket || !pEngine->pReceived)
        return UMC_ERR_ALLOC;
    AVCodecContext* pContext = pEngine->pContext;
    pContext->thread_count = 1;
    pContext->max_pixels = MAX_PICTURE_PIXELS;
    // Chunks: a picture may arrive in more than one packet (see Engine::Take).
    if (m_streamType == H264_VIDEO)
        pContext->flags2 |= AV_CODEC_FLAG2_CHUNKS;
    pEngine->bCollectPictures = m_streamType == H264_VIDEO;
    if (bSizeGiven) {
        pContext->width = requested.m_nWidth;
        pContext->height = requested.m_nHeight;
    }
    if (!configuration.empty()) {
        pContext->extradata = static_cast<uint8_t*>(av_mallocz(configuration.size() + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!pContext->extradata)
            return UMC_ERR_ALLOC;
        std::memcpy(pContext->extradata, configuration.data(), configuration.size());
        pContext->extradata_size = static_cast<int>(configuration.size());
    }
    if (avcodec_open2(pContext, pCodec, nullptr) < 0)
        return UMC_ERR_INVALID_STREAM;

    // The unit itself is decoded too, so that its pictures serve as references for what follows;
    // it is sent at once, since the picture size comes from its headers.
    if (pInitData) {
        const Status taken = pEngine->Take(pInitData, nInitSize);
        if (Engine::Worse(taken, pEngine->SendCollected()) == UMC_ERR_ALLOC)
            return UMC_ERR_ALLOC;
    }
    int32_t nWidth = pContext->width;
    int32_t nHeight = pContext->height;
    if (nWidth <= 0 || nHeight <= 0) {
        if (!bSizeGiven)
            return UMC_ERR_INVALID_STREAM;
        nWidth = requested.m_nWidth;
        nHeight = requested.m_nHeight;
    }

    pEngine->info = requested;
    pEngine->info.m_nWidth = nWidth;
    pEngine->info.m_nHeight = nHeight;
    pEngine->info.m_colorFormat = YUV420;
    pEngine->pPostProcessing = pDecoderParams->m_pPostProcessing;
    m_pEngine = std::move(pEngine);
    return UMC_OK;
}

Status LibavVideoDecoder::GetInfo(BaseCodecParams* pInfo)
{
    auto* pDecoderParams = dynamic_cast<VideoDecoderParams*>(pInfo);
    if (!pDecoderParams)
        return UMC_ERR_NULL_PTR;
    if (!m_pEngine)
        return UMC_ERR_NOT_INITIALIZED;
    pDecoderParams->m_info = m_pEngine->info;
    if (!m_pEngine->queue.empty()) {
        const AVFrame* pNext = m_pEngine->queue.front();
        pDecoderParams->m_info.m_nWidth = pNext->width;
        pDecoderParams->m_info.m_nHeight = pNext->height;
    }
    pDecoderParams->m_pPostProcessing = m_pEngine->pPostProcessing;
    pDecoderParams->m_nThreads = 1;
    return UMC_OK;
}

Status LibavVideoDecoder::Reset()
{
    if (!m_pEngine)
        return UMC_ERR_NOT_INITIALIZED;
    // Not a decoder flush: pictures still to come from earlier input are recognised by their tag
    // and dropped, while the decoder keeps its references. Input collected but not sent yet is
    // dropped with them.
    m_pEngine->collected.clear();
    m_pEngine->nResetMark = m_pEngine->nPacketCounter;
    for (AVFrame* pFrame : m_pEngine->queue)
        m_pEngine->Recycle(pFrame);
    m_pEngine->queue.clear();
    return UMC_OK;
}

Status LibavVideoDecoder::Close()
{
    m_pEngine.reset();
    return UMC_OK;
}

Status LibavVideoDecoder::GetFrame(MediaData* pIn, MediaData* pOut)
{
    if (!m_pEngine)
        return UMC_ERR_NOT_INITIALIZED;
    Status status = UMC_OK;
    if (pIn && pIn->GetDataSize() > 0) {
        const size_t nSize = pIn->GetDataSize();
        status = m_pEngine->Take(pIn->GetDataPointer(), nSize);
        pIn->MoveDataPointer(nSize);
    }
    if (m_pEngine->queue.empty())
        return status == UMC_OK ? UMC_ERR_NOT_ENOUGH_DATA : status;
    if (!pOut)
        return UMC_OK;
    AVFrame* pFrame = m_pEngine->queue.front();
    m_pEngine->queue.pop_front();
    m_pEngine->info.m_nWidth = pFrame->width;
    m_pEngine->info.m_nHeight = pFrame->height;
    status = m_pEngine->Deliver(pFrame, pOut);
    m_pEngine->Recycle(pFrame);
    return status;
}

} // namespace UMC
