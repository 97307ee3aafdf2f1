// Fuzzes the parsers of what a server sends for the media: the SDP text with its format
// parameters, RTP packets through the header checks, the reorder buffer and every depacketiser,
// and RTCP compounds.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtsp/media_session.h"
#include "platform/rtsp/rtcp_packet.h"
#include "platform/rtsp/rtp_depacketizer.h"
#include "platform/rtsp/rtp_packet.h"
#include "platform/rtsp/rtp_reorder_buffer.h"
#include "platform/rtsp/sdp_description.h"
#include "platform/rtsp/task_scheduler.h"
#include "platform/rtsp/usage_environment.h"

namespace {

void Check(bool bCondition)
{
    if (!bCondition) {
        std::abort();
    }
}

// The session over the text up to its first null byte, with every subsession visited.
void FuzzMediaSession(const std::string& text)
{
    static BasicTaskScheduler* pScheduler = BasicTaskScheduler::createNew();
    static BasicUsageEnvironment* pEnv = BasicUsageEnvironment::createNew(*pScheduler);
    MediaSession* pSession = MediaSession::createNew(*pEnv, text.c_str());
    if (pSession == nullptr) {
        Check(pEnv->getResultMsg()[0] != '\0');
        return;
    }
    MediaSubsessionIterator it(*pSession);
    while (MediaSubsession* pSub = it.next()) {
        Check(pSub->rtpSource() == nullptr && pSub->clientPortNum() == 0);
    }
    Medium::close(pSession);
}

void FuzzSdp(const uint8_t* pData, size_t nSize)
{
    std::string strError;
    const std::string_view text(reinterpret_cast<const char*>(pData), nSize);
    FuzzMediaSession(std::string(text));
    const auto sdp = ParseSdpDescription(text, strError);
    if (!sdp) {
        Check(!strError.empty());
        return;
    }
    Check(sdp->media.size() <= kMaxSdpMedia);
    for (const SdpMediaDescription& media : sdp->media) {
        parseGeneralConfigStr(media.strFmtpConfig.c_str());
        for (const auto& unit : parseSPropParameterSets(media.strFmtpSpropParameterSets.c_str())) {
            Check(!unit.empty());
        }
    }
}

// Packets are length-prefixed (one byte) pieces of the input; the byte before each says how many
// milliseconds pass before it arrives.
void FuzzRtp(const uint8_t* pData, size_t nSize)
{
    RtpReorderBuffer reorder(20000, 64, 64 * 1024);
    H264Depacketizer h264;
    Mpeg4Depacketizer mpeg4;
    SimpleDepacketizer simple;
    std::vector<std::vector<uint8_t>> frames;
    int64_t nNowUs = 0;
    size_t nOffset = 0;
    auto release = [&] {
        while (auto released = reorder.PopReady(nNowUs)) {
            const auto& packet = released->packet;
            for (RtpDepacketizer* pDepacketizer : std::initializer_list<RtpDepacketizer*>{&h264, &mpeg4, &simple}) {
                frames.clear();
                pDepacketizer->Process(packet.payload.data(), packet.payload.size(), packet.bMarker, packet.nTimestamp,
                                       released->bLossBefore, frames);
                for (const auto& frame : frames) {
                    Check(!frame.empty() && frame.size() <= RtpDepacketizer::kMaxFrameSize);
                }
            }
        }
    };
    while (nOffset + 2 <= nSize) {
        nNowUs += int64_t{pData[nOffset]} * 1000;
        const size_t nLength = std::min<size_t>(pData[nOffset + 1], nSize - nOffset - 2);
        const uint8_t* pPacket = pData + nOffset + 2;
        nOffset += 2 + nLength;
        ParseRtcpCompound(pPacket, nLength);
        const auto header = ParseRtpPacketHeader(pPacket, nLength);
        if (!header) {
            continue;
        }
        Check(header->nPayloadOffset + header->nPayloadLength <= nLength);
        RtpReorderBuffer::Packet packet;
        packet.nSequenceNumber = header->nSequenceNumber;
        packet.bMarker = header->bMarker;
        packet.nTimestamp = header->nTimestamp;
        packet.payload.assign(pPacket + header->nPayloadOffset,
                              pPacket + header->nPayloadOffset + header->nPayloadLength);
        reorder.Insert(std::move(packet), nNowUs);
        Check(reorder.WaitingPackets() <= 64 && reorder.WaitingBytes() <= 64 * 1024);
        release();
    }
    nNowUs += 1000000;
    release();
    Check(reorder.WaitingPackets() == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize)
{
    FuzzSdp(pData, nSize);
    FuzzRtp(pData, nSize);
    if (const auto compound = ParseRtcpCompound(pData, nSize)) {
        Check(compound->byeSSRCs.size() <= nSize / 4);
    }
    return 0;
}
