#pragma once
// Receiving end of one RTP stream (RFC 3550): takes packets from its UDP socket, or handed over
// by the RTSP client when RTP is interleaved on the RTSP connection, checks them, keeps reception
// statistics, puts them back in sequence order (waiting at most the reordering threshold for a
// missing one) and turns their payloads into frames for its reader.

#include <cstdint>
#include <memory>

#include "platform/rtsp/framed_source.h"
#include "platform/rtsp/rtp_reception_stats.h"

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
    // Takes UDP packets only from this IPv4 address (network byte order); 0 takes any.
    void SetExpectedSenderAddress(uint32_t nAddress) { m_nExpectedSenderAddress = nAddress; }
    // RTP now arrives interleaved: the UDP socket is no longer read.
    void StopSocketReading();

protected:
    // nSocket: the bound UDP socket to read (not owned), or -1.
    RTPSource(UsageEnvironment& env, int32_t nSocket, uint8_t nPayloadFormat,
              uint32_t nTimestampFrequency);
    ~RTPSource() override;

    void doGetNextFrame() override;
    void doStopGettingFrames() override;

    int32_t m_nSocket;
    uint8_t m_nPayloadFormat;
    uint32_t m_nTimestampFrequency;
    uint32_t m_nExpectedSenderAddress = 0;
    uint32_t m_nLastReceivedSSRC = 0;
    std::unique_ptr<RTPReceptionStatsDB> m_pReceptionStatsDB;
};
