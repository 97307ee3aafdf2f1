#pragma once
// RTCP of one received RTP stream (RFC 3550): reads sender reports and BYE from the server,
// sends receiver reports with an SDES CNAME every few seconds, and a BYE when it is closed.

#include <cstdint>
#include <functional>
#include <string>

#include "platform/rtsp/medium.h"

class RTPSource;

class RTCPInstance : public Medium {
public:
    // Sends one RTCP compound packet; false when it could not be sent.
    using PacketSender = std::function<bool(const uint8_t* pPacket, size_t nLength)>;

    // nSocket: the bound UDP RTCP socket to read (not owned), or -1. pSource: the RTP source
    // whose reception this instance reports.
    static RTCPInstance* createNew(UsageEnvironment& env, int32_t nSocket,
                                   uint32_t nTotSessionBandwidthKbps, const std::string& strCName,
                                   RTPSource* pSource);

    // pHandler(pClientData) runs once, when a BYE arrives from a sender whose packets the source
    // has received (from any sender when bHandleActiveParticipantsOnly is false).
    void setByeHandler(TaskFunc* pHandler, void* pClientData,
                       Boolean bHandleActiveParticipantsOnly = True);

    // One datagram or interleaved frame; everything in it is checked here.
    void HandleIncomingPacket(const uint8_t* pPacket, size_t nLength);
    // Reports go to this UDP address and port (network byte order) from the RTCP socket.
    void SetUdpDestination(uint32_t nAddress, uint16_t nPort);
    // Reports go out through pSender instead (RTCP interleaved on the RTSP connection); the UDP
    // socket is no longer read. An empty function stops sending.
    void SetInterleavedSender(PacketSender pSender);

    Boolean isRTCPInstance() const override { return True; }

protected:
    RTCPInstance(UsageEnvironment& env, int32_t nSocket, uint32_t nTotSessionBandwidthKbps,
                 const std::string& strCName, RTPSource* pSource);
    // Sends a BYE (with a receiver report) when a destination is known.
    ~RTCPInstance() override;
};
