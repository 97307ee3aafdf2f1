#pragma once
// Receiving end of one RTP stream (RFC 3550): takes packets from its UDP socket, or handed over
// by the RTSP client when RTP is interleaved on the RTSP connection, checks them, keeps reception
// statistics, puts them back in sequence order (waiting at most the reordering threshold for a
// missing one) and turns their payloads into frames for its reader.

#include <sys/time.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "platform/rtsp/framed_source.h"
#include "platform/rtsp/rtp_reception_stats.h"
#include "platform/rtsp/server_datagram_reader.h"

class RtpDepacketizer;
class RtpReorderBuffer;

class RTPSource : public FramedSource {
public:
    void setPacketReorderingThresholdTime(uint32_t nMicroseconds);
    RTPReceptionStatsDB& receptionStatsDB() const { return *m_pReceptionStatsDB; }
    uint8_t rtpPayloadFormat() const { return m_nPayloadFormat; }
    uint32_t timestampFrequency() const { return m_nTimestampFrequency; }
    // SSRC of the sender of the last packet taken.
    uint32_t lastReceivedSSRC() const { return m_nLastReceivedSSRC; }

    // One datagram or interleaved frame; everything in it is checked here.
    void HandleIncomingPacket(const uint8_t* pPacket, size_t nLength);
    // Takes UDP packets only from this IPv4 address (network byte order); none before it is set.
    void SetExpectedSenderAddress(uint32_t nAddress) { m_reader.SetServerAddress(nAddress); }
    // RTP now arrives interleaved: the UDP socket is no longer read.
    void StopSocketReading() { m_reader.Stop(); }

protected:
    // nSocket: the bound UDP socket to read (not owned), or -1. Frames are what pDepacketizer
    // makes of the payloads.
    RTPSource(UsageEnvironment& env, int32_t nSocket, uint8_t nPayloadFormat, uint32_t nTimestampFrequency,
              std::unique_ptr<RtpDepacketizer> pDepacketizer);
    ~RTPSource() override;

    void doGetNextFrame() override;
    void doStopGettingFrames() override;

    uint8_t m_nPayloadFormat;
    uint32_t m_nTimestampFrequency;
    uint32_t m_nLastReceivedSSRC = 0;
    std::unique_ptr<RTPReceptionStatsDB> m_pReceptionStatsDB;

private:
    struct QueuedFrame {
        std::vector<uint8_t> data;
        timeval presentationTime;
    };
    // Frames wait for the reader up to these bounds; the oldest go first when they are passed.
    static constexpr size_t kMaxQueuedFrames = 256;
    static constexpr size_t kMaxQueuedBytes = 16 * 1024 * 1024;
    // Datagrams read in one call of the read handler, so that other sockets get their turn.
    static constexpr int kMaxDatagramsPerRead = 64;

    static void ReorderTimeoutTask(void* pClientData);
    void ProcessReadyPackets();
    void QueueFrame(std::vector<uint8_t> frame, const timeval& presentationTime);
    void DeliverFrames();
    void ScheduleReorderTimeout();

    std::unique_ptr<RtpReorderBuffer> m_pReorderBuffer;
    std::unique_ptr<RtpDepacketizer> m_pDepacketizer;
    std::deque<QueuedFrame> m_frames;
    size_t m_nQueuedBytes = 0;
    bool m_bDelivering = false;
    TaskToken m_reorderTask = 0;
    // Cleared by the destructor, so that a delivery loop notices when its reader closed us.
    std::shared_ptr<bool> m_pAlive;
    // Last, so that it stops reading before anything it hands packets to goes.
    ServerDatagramReader m_reader;
};

// Each payload is one frame (audio and any payload format without its own depacketiser).
class SimpleRTPSource : public RTPSource {
public:
    static SimpleRTPSource* createNew(UsageEnvironment& env, int32_t nSocket, uint8_t nPayloadFormat,
                                      uint32_t nTimestampFrequency);

protected:
    SimpleRTPSource(UsageEnvironment& env, int32_t nSocket, uint8_t nPayloadFormat, uint32_t nTimestampFrequency);
};

// H.264 (RFC 6184): each frame is one NAL unit without a start code.
class H264VideoRTPSource : public RTPSource {
public:
    static H264VideoRTPSource* createNew(UsageEnvironment& env, int32_t nSocket, uint8_t nPayloadFormat,
                                         uint32_t nTimestampFrequency);

protected:
    H264VideoRTPSource(UsageEnvironment& env, int32_t nSocket, uint8_t nPayloadFormat, uint32_t nTimestampFrequency);
};

// MPEG-4 visual elementary stream (RFC 3016): each frame is one whole VOP (or header group).
class MPEG4ESVideoRTPSource : public RTPSource {
public:
    static MPEG4ESVideoRTPSource* createNew(UsageEnvironment& env, int32_t nSocket, uint8_t nPayloadFormat,
                                            uint32_t nTimestampFrequency);

protected:
    MPEG4ESVideoRTPSource(UsageEnvironment& env, int32_t nSocket, uint8_t nPayloadFormat, uint32_t nTimestampFrequency);
};
