/*
 * Runs RTCP for one received stream. The datagram reader passes each incoming packet to
 * HandleIncomingPacket, which records sender report times in the source's reception statistics and
 * fires the BYE handler at most once. Periodic reports start only once there is a destination,
 * either a UDP address or an interleaved sender; one self-rescheduling task then builds receiver
 * report blocks from the change in statistics since the previous report. The destructor cancels
 * that task and sends a last report with a BYE.
 */
#include "platform/rtsp/rtcp_instance.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <random>
#include <utility>

#include "platform/rtsp/rtcp_packet.h"
#include "platform/rtsp/rtp_source.h"
#include "platform/rtsp/task_scheduler.h"

namespace {

// The SSRC this instance sends with, drawn once per instance from std::random_device rather than
// from a seeded engine.
uint32_t RandomSSRC()
{
    std::random_device device;
    return device();
}

} // namespace

RTCPInstance* RTCPInstance::createNew(UsageEnvironment& env, int32_t nSocket, const std::string& strCName,
                                      RTPSource* pSource)
{
    return new RTCPInstance(env, nSocket, strCName, pSource);
}

RTCPInstance::RTCPInstance(UsageEnvironment& env, int32_t nSocket, const std::string& strCName, RTPSource* pSource)
    : Medium(env), m_pSource(pSource), m_strCName(strCName), m_nSSRC(RandomSSRC()),
      m_reader(env.taskScheduler(), nSocket, kMaxDatagramsPerRead,
               [this](const uint8_t* pPacket, size_t nLength) { HandleIncomingPacket(pPacket, nLength); })
{
}

RTCPInstance::~RTCPInstance()
{
    // The task holds this instance as its client data, so it must be cancelled before the instance
    // goes.
    envir().taskScheduler().unscheduleDelayedTask(m_reportTask);
    SendReport(true);
}

void RTCPInstance::setByeHandler(TaskFunc* pHandler, void* pClientData, Boolean bHandleActiveParticipantsOnly)
{
    m_pByeHandler = pHandler;
    m_pByeClientData = pClientData;
    m_bByeHandleActiveParticipantsOnly = bHandleActiveParticipantsOnly;
}

void RTCPInstance::SetUdpDestination(uint32_t nAddress, uint16_t nPort)
{
    m_bHaveUdpDestination = true;
    m_nDestinationAddress = nAddress;
    m_reader.SetServerAddress(nAddress);
    m_nDestinationPort = nPort;
    ScheduleFirstReport();
}

void RTCPInstance::SetInterleavedSender(PacketSender pSender)
{
    // The reader is stopped first because RTCP now arrives on the RTSP connection through
    // HandleIncomingPacket. m_bInterleaved is never cleared, so an empty sender leaves no UDP
    // fallback.
    m_reader.Stop();
    m_bInterleaved = true;
    m_interleavedSender = std::move(pSender);
    if (m_interleavedSender) {
        ScheduleFirstReport();
    } else {
        envir().taskScheduler().unscheduleDelayedTask(m_reportTask);
    }
}

void RTCPInstance::ScheduleFirstReport()
{
    // m_reportTask is 0 only while no task is armed. Later destinations or senders therefore never
    // start a second timer.
    if (m_reportTask == 0) {
        m_reportTask = envir().taskScheduler().scheduleDelayedTask(kFirstReportDelayUs, &ReportTask, this);
    }
}

void RTCPInstance::ReportTask(void* pClientData)
{
    auto* pInstance = static_cast<RTCPInstance*>(pClientData);
    // The token is cleared before sending so it never names a task that has already fired. The
    // next report is then armed at the fixed 5 s interval, after the first one's 1 s delay.
    pInstance->m_reportTask = 0;
    pInstance->SendReport(false);
    pInstance->m_reportTask = pInstance->envir().taskScheduler().scheduleDelayedTask(kReportIntervalUs, &ReportTask,
                                                                                     pInstance);
}

void RTCPInstance::HandleIncomingPacket(const uint8_t* pPacket, size_t nLength)
{
    // A null result means the compound failed a check, so no part of a damaged datagram is used.
    const auto compound = ParseRtcpCompound(pPacket, nLength);
    if (!compound) {
        return;
    }
    timeval now{};
    gettimeofday(&now, nullptr);
    // Each SR's NTP time is stored with the local arrival time; SendReport later turns these into
    // LSR and DLSR.
    if (m_pSource != nullptr) {
        for (const RtcpSenderReport& report : compound->senderReports) {
            m_pSource->receptionStatsDB().noteIncomingSR(report.nSSRC, report.nNtpMsw, report.nNtpLsw, now);
        }
    }
    for (const uint32_t nSSRC : compound->byeSSRCs) {
        if (m_pByeHandler == nullptr) {
            return;
        }
        const bool bKnown = m_pSource != nullptr && m_pSource->receptionStatsDB().lookup(nSSRC) != nullptr;
        // With the active-only flag, a BYE from an SSRC the source has no statistics for is
        // skipped, and the next SSRC in the list is tried.
        if (m_bByeHandleActiveParticipantsOnly && !bKnown) {
            continue;
        }
        // Once only; the handler may close this instance, so nothing here is touched after it.
        TaskFunc* pHandler = m_pByeHandler;
        m_pByeHandler = nullptr;
        pHandler(m_pByeClientData);
        return;
    }
}

bool RTCPInstance::SendReport(bool bBye)
{
    if (!(m_bInterleaved ? static_cast<bool>(m_interleavedSender) : m_bHaveUdpDestination)) {
        return false;
    }
    std::vector<RtcpReportBlock> blocks;
    if (m_pSource != nullptr) {
        timeval now{};
        gettimeofday(&now, nullptr);
        RTPReceptionStatsDB::Iterator it(m_pSource->receptionStatsDB());
        while (RTPReceptionStats* pStats = it.next(True)) {
            // operator[] creates zeroed counts for an SSRC on first sight, so its first block
            // covers everything since the stream began.
            PriorCounts& prior = m_priorCounts[pStats->SSRC()];
            const uint32_t nReceived = pStats->totNumPacketsReceived();
            const uint32_t nExpected = pStats->totNumPacketsExpected();
            // Blocks only for senders heard since the last report.
            if (nReceived == prior.nReceived) {
                continue;
            }
            RtcpReportBlock block;
            block.nSSRC = pStats->SSRC();
            const int64_t nExpectedInterval = int64_t{nExpected} - prior.nExpected;
            const int64_t nReceivedInterval = int64_t{nReceived} - prior.nReceived;
            const int64_t nLostInterval = nExpectedInterval - nReceivedInterval;
            // Fraction lost is this interval's lost share in units of 1/256. For example, 10
            // expected and 3 lost give (3<<8)/10 = 76. When duplicates make the interval's loss
            // zero or negative, it stays 0.
            if (nExpectedInterval > 0 && nLostInterval > 0) {
                block.nFractionLost = static_cast<uint8_t>(
                    std::min<int64_t>((nLostInterval << 8) / nExpectedInterval, 255));
            }
            const int64_t nLost = int64_t{nExpected} - nReceived;
            // Duplicates can make cumulative loss negative, and it is clamped to 24 signed bits;
            // for example, -0x900000 becomes -0x800000.
            block.nCumulativeLost = static_cast<int32_t>(std::clamp<int64_t>(nLost, -0x800000, 0x7FFFFF));
            block.nExtendedHighestSeq = pStats->highestExtSeqNumReceived();
            block.nJitter = pStats->jitter();
            const timeval srTime = pStats->lastReceivedSR_time();
            if (srTime.tv_sec != 0 || srTime.tv_usec != 0) {
                // LSR is the middle 32 bits of the last SR's 64-bit NTP time: the low half of the
                // seconds word and the high half of the fraction.
                block.nLastSR = (pStats->lastReceivedSR_NTPmsw() << 16) | (pStats->lastReceivedSR_NTPlsw() >> 16);
                const int64_t nDelayUs = MicrosecondsOf(now) - MicrosecondsOf(srTime);
                // Capped before scaling: the wall clock may have jumped by years since.
                const int64_t nDelay = nDelayUs <= 0 ? 0
                                                     : std::min<int64_t>(nDelayUs, INT64_C(1) << 40) * 65536 / 1000000;
                // DLSR is in units of 1/65536 s. For example, 0.5 s is 500000 us, which gives
                // 500000*65536/1000000 = 32768.
                block.nDelaySinceLastSR = static_cast<uint32_t>(std::min<int64_t>(nDelay, 0xFFFFFFFF));
            }
            // Priors advance only for senders that got a block. A sender cut off by the 31-block
            // limit is reported from its older counts next time.
            prior.nReceived = nReceived;
            prior.nExpected = nExpected;
            blocks.push_back(block);
            if (blocks.size() == kMaxRtcpReportBlocks) {
                break;
            }
        }
    }
    return SendPacket(BuildRtcpReceiverReport(m_nSSRC, blocks, m_strCName, bBye));
}

bool RTCPInstance::SendPacket(const std::vector<uint8_t>& packet)
{
    if (m_bInterleaved) {
        return m_interleavedSender && m_interleavedSender(packet.data(), packet.size());
    }
    if (m_reader.Socket() < 0) {
        return false;
    }
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = m_nDestinationAddress;
    to.sin_port = htons(m_nDestinationPort);
    // MSG_NOSIGNAL keeps a send error from raising SIGPIPE. Only a send of the full length counts
    // as success.
    const ssize_t nSent = sendto(m_reader.Socket(), packet.data(), packet.size(), MSG_NOSIGNAL,
                                 reinterpret_cast<const sockaddr*>(&to), sizeof(to));
    return nSent == static_cast<ssize_t>(packet.size());
}
