/*
 * RTPSource gets datagrams from a socket through m_reader, parses each header and drops other
 * payload types. It records per-SSRC statistics, then sends the payload through the reorder buffer
 * to the depacketizer. Frames wait in a bounded queue until the reader asks through
 * doGetNextFrame. DeliverFrames then copies each frame into the reader's buffer and calls
 * afterGetting. A delayed task fires at the reorder buffer's next deadline, so gaps are given up
 * even when no packet arrives. m_pAlive lets loops notice that a callback destroyed the source,
 * and the three subclasses differ only in the depacketizer they pass.
 */
#include "platform/rtsp/rtp_source.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

#include "platform/rtsp/rtp_depacketizer.h"
#include "platform/rtsp/rtp_packet.h"
#include "platform/rtsp/rtp_reorder_buffer.h"
#include "platform/rtsp/task_scheduler.h"

namespace {

int64_t MonotonicMicroseconds()
{
    // A steady clock keeps reorder deadlines apart from wall-clock changes; statistics and
    // presentation times use gettimeofday.
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

RTPSource::RTPSource(UsageEnvironment& env, int32_t nSocket, uint8_t nPayloadFormat, uint32_t nTimestampFrequency,
                     std::unique_ptr<RtpDepacketizer> pDepacketizer)
    : FramedSource(env), m_nPayloadFormat(nPayloadFormat), m_nTimestampFrequency(nTimestampFrequency),
      m_pReceptionStatsDB(std::make_unique<RTPReceptionStatsDB>()),
      m_pReorderBuffer(std::make_unique<RtpReorderBuffer>()), m_pDepacketizer(std::move(pDepacketizer)),
      m_pAlive(std::make_shared<bool>(true)),
      m_reader(env.taskScheduler(), nSocket, kMaxDatagramsPerRead,
               [this](const uint8_t* pPacket, size_t nLength) { HandleIncomingPacket(pPacket, nLength); })
{
}

RTPSource::~RTPSource()
{
    *m_pAlive = false;
    // The pending timeout task is cancelled so it never runs with a pointer to this destroyed
    // object.
    envir().taskScheduler().unscheduleDelayedTask(m_reorderTask);
}

void RTPSource::setPacketReorderingThresholdTime(uint32_t nMicroseconds)
{
    // Changing the threshold moves the next deadline, so the timeout is rescheduled.
    m_pReorderBuffer->SetThresholdUs(nMicroseconds);
    ScheduleReorderTimeout();
}

void RTPSource::HandleIncomingPacket(const uint8_t* pPacket, size_t nLength)
{
    const auto header = ParseRtpPacketHeader(pPacket, nLength);
    // These packets are ignored before the statistics see them.
    if (!header || header->nPayloadType != m_nPayloadFormat) {
        return;
    }
    timeval now{};
    gettimeofday(&now, nullptr);
    const uint32_t nBytes = static_cast<uint32_t>(std::min<size_t>(nLength, UINT32_MAX));
    // Packets of every counted SSRC share the one reorder buffer and depacketizer. A packet the
    // reorder buffer then refuses has still been counted here.
    if (!m_pReceptionStatsDB->noteIncomingPacket(header->nSSRC, header->nSequenceNumber, header->nTimestamp,
                                                 m_nTimestampFrequency, nBytes, now)) {
        return;
    }
    m_nLastReceivedSSRC = header->nSSRC;

    RtpReorderBuffer::Packet packet;
    packet.nSequenceNumber = header->nSequenceNumber;
    packet.bMarker = header->bMarker;
    packet.nTimestamp = header->nTimestamp;
    // Only the payload bytes are kept, without header, CSRCs, extension or padding.
    packet.payload.assign(pPacket + header->nPayloadOffset, pPacket + header->nPayloadOffset + header->nPayloadLength);
    m_pReorderBuffer->Insert(std::move(packet), MonotonicMicroseconds());
    ProcessReadyPackets();
}

void RTPSource::ProcessReadyPackets()
{
    // The local copy keeps the flag alive even if this object is destroyed inside DeliverFrames.
    const std::shared_ptr<bool> pAlive = m_pAlive;
    std::vector<std::vector<uint8_t>> frames;
    timeval now{};
    gettimeofday(&now, nullptr);
    // Passing the current time lets PopReady give up a gap whose deadline has passed.
    while (auto released = m_pReorderBuffer->PopReady(MonotonicMicroseconds())) {
        const auto& packet = released->packet;
        // Process appends, so the vector is emptied for each packet.
        frames.clear();
        m_pDepacketizer->Process(packet.payload.data(), packet.payload.size(), packet.bMarker, packet.nTimestamp,
                                 released->bLossBefore, frames);
        for (auto& frame : frames) {
            // Presentation time is the wall time of this call, shared by all frames here, and not
            // derived from the RTP timestamp.
            QueueFrame(std::move(frame), now);
        }
        // Hand over what this packet completed before the next one, so that a burst released
        // after a gap does not overrun the frame queue of a reader that keeps up.
        DeliverFrames();
        if (!*pAlive) {
            return;
        }
    }
    // This is reached only when nothing more is ready, so the timeout follows the new oldest
    // waiter.
    ScheduleReorderTimeout();
}

void RTPSource::QueueFrame(std::vector<uint8_t> frame, const timeval& presentationTime)
{
    // The oldest frames are dropped until the new one fits both the count and byte limits. A frame
    // over the byte limit empties the queue and is then dropped too.
    while (!m_frames.empty() &&
           (m_frames.size() >= kMaxQueuedFrames || m_nQueuedBytes + frame.size() > kMaxQueuedBytes)) {
        m_nQueuedBytes -= m_frames.front().data.size();
        m_frames.pop_front();
    }
    if (frame.size() > kMaxQueuedBytes) {
        return;
    }
    m_nQueuedBytes += frame.size();
    m_frames.push_back(QueuedFrame{std::move(frame), presentationTime});
}

void RTPSource::doGetNextFrame() { DeliverFrames(); }

// Queued frames stay queued for the next request.
void RTPSource::doStopGettingFrames() {}

void RTPSource::DeliverFrames()
{
    // The reader asks for the next frame from inside its callback: that request only marks it
    // as waiting, and this loop (not a deeper call) hands over the next frame.
    if (m_bDelivering) {
        return;
    }
    const std::shared_ptr<bool> pAlive = m_pAlive;
    m_bDelivering = true;
    while (isCurrentlyAwaitingData() && !m_frames.empty()) {
        QueuedFrame frame = std::move(m_frames.front());
        m_frames.pop_front();
        m_nQueuedBytes -= frame.data.size();
        const size_t nSize = frame.data.size();
        // A 1500-byte frame into a 1000-byte buffer copies 1000 bytes and reports 500 truncated.
        const size_t nCopy = std::min<size_t>(nSize, m_nMaxSize);
        if (nCopy > 0) {
            std::memcpy(m_pTo, frame.data.data(), nCopy);
        }
        m_nFrameSize = static_cast<uint32_t>(nCopy);
        m_nNumTruncatedBytes = static_cast<uint32_t>(nSize - nCopy);
        m_presentationTime = frame.presentationTime;
        m_nDurationInMicroseconds = 0;
        // afterGetting may request the next frame, which returns early above, or may destroy this
        // source.
        afterGetting();
        if (!*pAlive) {
            // It returns without touching members, since the object is gone.
            return;
        }
    }
    m_bDelivering = false;
}

void RTPSource::ScheduleReorderTimeout()
{
    TaskScheduler& scheduler = envir().taskScheduler();
    // The previous task is always cancelled first, so at most one timeout is pending.
    scheduler.unscheduleDelayedTask(m_reorderTask);
    const auto deadline = m_pReorderBuffer->NextDeadlineUs();
    if (deadline) {
        // The delay is negative when the deadline has already passed.
        m_reorderTask = scheduler.scheduleDelayedTask(*deadline - MonotonicMicroseconds(), &ReorderTimeoutTask, this);
    }
}

void RTPSource::ReorderTimeoutTask(void* pClientData)
{
    auto* pSource = static_cast<RTPSource*>(pClientData);
    // The task has fired, so its handle is cleared before later unscheduling.
    pSource->m_reorderTask = 0;
    pSource->ProcessReadyPackets();
}

SimpleRTPSource* SimpleRTPSource::createNew(UsageEnvironment& env, int32_t nSocket, uint8_t nPayloadFormat,
                                            uint32_t nTimestampFrequency)
{
    return new SimpleRTPSource(env, nSocket, nPayloadFormat, nTimestampFrequency);
}

SimpleRTPSource::SimpleRTPSource(UsageEnvironment& env, int32_t nSocket, uint8_t nPayloadFormat,
                                 uint32_t nTimestampFrequency)
    : RTPSource(env, nSocket, nPayloadFormat, nTimestampFrequency, std::make_unique<SimpleDepacketizer>())
{
}

H264VideoRTPSource* H264VideoRTPSource::createNew(UsageEnvironment& env, int32_t nSocket, uint8_t nPayloadFormat,
                                                  uint32_t nTimestampFrequency)
{
    return new H264VideoRTPSource(env, nSocket, nPayloadFormat, nTimestampFrequency);
}

H264VideoRTPSource::H264VideoRTPSource(UsageEnvironment& env, int32_t nSocket, uint8_t nPayloadFormat,
                                       uint32_t nTimestampFrequency)
    : RTPSource(env, nSocket, nPayloadFormat, nTimestampFrequency, std::make_unique<H264Depacketizer>())
{
}

MPEG4ESVideoRTPSource* MPEG4ESVideoRTPSource::createNew(UsageEnvironment& env, int32_t nSocket, uint8_t nPayloadFormat,
                                                        uint32_t nTimestampFrequency)
{
    return new MPEG4ESVideoRTPSource(env, nSocket, nPayloadFormat, nTimestampFrequency);
}

MPEG4ESVideoRTPSource::MPEG4ESVideoRTPSource(UsageEnvironment& env, int32_t nSocket, uint8_t nPayloadFormat,
                                             uint32_t nTimestampFrequency)
    : RTPSource(env, nSocket, nPayloadFormat, nTimestampFrequency, std::make_unique<Mpeg4Depacketizer>())
{
}
