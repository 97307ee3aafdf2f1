#pragma once
// RTCP of one received RTP stream (RFC 3550): reads sender reports and BYE from the server,
// sends receiver reports with an SDES CNAME every few seconds, and a BYE when it is closed.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtsp/medium.h"
#include "platform/rtsp/server_datagram_reader.h"

class RTPSource;

class RTCPInstance : public Medium {
public:
    // Sends one RTCP compound packet; false when it could not be sent.
    using PacketSender = std::function<bool(const uint8_t* pPacket, size_t nLength)>;

    // nSocket: the bound UDP RTCP socket to read (not owned), or -1. pSource: the RTP source
    // whose reception this instance reports (or null); it must outlive the instance.
    static RTCPInstance* createNew(UsageEnvironment& env, int32_t nSocket, const std::string& strCName,
                                   RTPSource* pSource);

    // pHandler(pClientData) runs once, when a BYE arrives from a sender whose packets the source
    // has received (from any sender when bHandleActiveParticipantsOnly is false).
    void setByeHandler(TaskFunc* pHandler, void* pClientData, Boolean bHandleActiveParticipantsOnly = True);

    // One datagram or interleaved frame; everything in it is checked here.
    void HandleIncomingPacket(const uint8_t* pPacket, size_t nLength);
    // Reports go to this UDP address (network byte order) and port (host byte order) from the
    // RTCP socket.
    void SetUdpDestination(uint32_t nAddress, uint16_t nPort);
    // Reports go out through pSender instead (RTCP interleaved on the RTSP connection); the UDP
    // socket is no longer read. An empty function stops sending.
    void SetInterleavedSender(PacketSender pSender);

    Boolean isRTCPInstance() const override { return True; }

protected:
    RTCPInstance(UsageEnvironment& env, int32_t nSocket, const std::string& strCName, RTPSource* pSource);
    // Sends a BYE (with a receiver report) when a destination is known.
    ~RTCPInstance() override;

private:
    // The first report follows a destination after this delay, the next ones at this interval.
    static constexpr int64_t kFirstReportDelayUs = 1000000;
    static constexpr int64_t kReportIntervalUs = 5000000;
    static constexpr int kMaxDatagramsPerRead = 16;

    struct PriorCounts {
        uint32_t nExpected = 0;
        uint32_t nReceived = 0;
    };

    static void ReportTask(void* pClientData);
    void ScheduleFirstReport();
    // RR + SDES (+ BYE) to the destination; false when there is none or sending failed.
    bool SendReport(bool bBye);
    bool SendPacket(const std::vector<uint8_t>& packet);

    RTPSource* m_pSource;
    std::string m_strCName;
    uint32_t m_nSSRC;
    TaskFunc* m_pByeHandler = nullptr;
    void* m_pByeClientData = nullptr;
    bool m_bByeHandleActiveParticipantsOnly = true;
    bool m_bHaveUdpDestination = false;
    uint32_t m_nDestinationAddress = 0;
    uint16_t m_nDestinationPort = 0;
    bool m_bInterleaved = false;
    PacketSender m_interleavedSender;
    TaskToken m_reportTask = 0;
    std::map<uint32_t, PriorCounts> m_priorCounts;
    // Last, so that it stops reading before anything it hands packets to goes.
    ServerDatagramReader m_reader;
};
