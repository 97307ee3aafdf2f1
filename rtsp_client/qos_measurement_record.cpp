/*
 * Measures and prints RTP reception quality. A record takes its source's first-sender totals as
 * baselines when built. Each Measure turns the growth since the previous call into one interval's
 * bit rate and loss, and widens the minimum and maximum. WriteQosReport walks the subsessions
 * alongside the linked list of records and prints tab-separated name and value lines between begin
 * and end markers.
 */
#include "rtsp_client/qos_measurement_record.h"

#include "platform/rtsp/rtp_reception_stats.h"
#include "platform/rtsp/rtp_source.h"
#include "platform/rtsp/usage_environment.h"

double QosSecondsBetween(const timeval& from, const timeval& to)
{
    const int64_t nMicroseconds = static_cast<int64_t>(to.tv_usec) - from.tv_usec;
    // The microsecond difference stays signed, so a borrow is handled: from 10.900000 to 12.100000
    // gives -0.8 + 2 = 1.2 seconds.
    const uint32_t nSeconds = static_cast<uint32_t>(to.tv_sec - from.tv_sec);
    return static_cast<double>(nMicroseconds) * 0.000001 + nSeconds;
}

RTPReceptionStats* FirstReceptionStats(RTPSource& source)
{
    RTPReceptionStatsDB::Iterator iterator(source.receptionStatsDB());
    return iterator.next(True);
}

qosMeasurementRecord::qosMeasurementRecord(const timeval& startTime, RTPSource& source)
    : m_pSource(&source), m_measureStart(startTime), m_measureLast(startTime)
{
    // Without stats the baselines stay zero, so the first interval counts everything received up
    // to then.
    if (const RTPReceptionStats* pStats = FirstReceptionStats(source)) {
        m_dTotalKBytes = pStats->totNumKBytesReceived();
        m_nPacketsReceived = pStats->totNumPacketsReceived();
        m_nPacketsExpected = pStats->totNumPacketsExpected();
    }
}

qosMeasurementRecord::~qosMeasurementRecord()
{
    // Unlink the rest iteratively, so that a long list cannot exhaust the stack.
    std::unique_ptr<qosMeasurementRecord> pNext = std::move(m_pNext);
    while (pNext) {
        pNext = std::move(pNext->m_pNext);
    }
}

double qosMeasurementRecord::ElapsedSeconds() const { return QosSecondsBetween(m_measureStart, m_measureLast); }

void qosMeasurementRecord::Measure(const timeval& now)
{
    // The last time moves on even when there are no stats, so the next interval covers only the
    // time since this call.
    const double dElapsed = QosSecondsBetween(m_measureLast, now);
    m_measureLast = now;

    const RTPReceptionStats* pStats = FirstReceptionStats(*m_pSource);
    if (pStats == nullptr) {
        return;
    }

    const double dKBytes = pStats->totNumKBytesReceived();
    double dKbps = 0.0;
    // A zero interval gives rate 0, which still enters the minimum. For example, 250 kB more over
    // 2 s gives 250 / 2 * 8 = 1000 kbps. A total below the previous one gives 0 rather than a
    // negative rate.
    if (dElapsed != 0.0) {
        dKbps = (dKBytes - m_dTotalKBytes) / dElapsed * 8.0;
        if (dKbps < 0.0) {
            dKbps = 0.0;
        }
    }
    m_dTotalKBytes = dKBytes;
    if (dKbps < m_dKbpsMin) {
        m_dKbpsMin = dKbps;
    }
    if (dKbps > m_dKbpsMax) {
        m_dKbpsMax = dKbps;
    }

    const uint32_t nReceived = pStats->totNumPacketsReceived();
    const uint32_t nExpected = pStats->totNumPacketsExpected();
    // Unsigned subtraction keeps the interval counts right across a wrap of the 32-bit totals. For
    // example, 95 received of 100 expected gives a loss of 0.05.
    const uint32_t nIntervalReceived = nReceived - m_nPacketsReceived;
    const uint32_t nIntervalExpected = nExpected - m_nPacketsExpected;
    m_nPacketsReceived = nReceived;
    m_nPacketsExpected = nExpected;
    // More packets than expected (duplicates) give a negative fraction, which is kept as it is.
    const double dLoss = nIntervalExpected == 0
                             ? 0.0
                             : 1.0 - static_cast<double>(nIntervalReceived) / static_cast<double>(nIntervalExpected);
    if (dLoss < m_dLossMin) {
        m_dLossMin = dLoss;
    }
    if (dLoss > m_dLossMax) {
        m_dLossMax = dLoss;
    }
}

namespace {

void WriteSubsessionBlock(UsageEnvironment& env, uint32_t nQosIntervalMs, const QosReportSubsession& subsession,
                          const qosMeasurementRecord* pRecord)
{
    env << "subsession\t" << subsession.pMediumName << "/" << subsession.pCodecName << "\n";
    if (pRecord == nullptr) {
        env << "num_packets_received\t" << 0u << "\n";
        env << "num_packets_lost\t" << 0u << "\n";
        return;
    }
    env << "num_packets_received\t" << pRecord->m_nPacketsReceived << "\n";
    env << "num_packets_lost\t" << (pRecord->m_nPacketsExpected - pRecord->m_nPacketsReceived) << "\n";
    const double dElapsed = pRecord->ElapsedSeconds();
    env << "elapsed_measurement_time\t" << dElapsed << "\n";
    env << "kBytes_received_total\t" << pRecord->m_dTotalKBytes << "\n";
    env << "measurement_sampling_interval_ms\t" << nQosIntervalMs << "\n";
    // A maximum still at 0 means no interval gave a positive rate, including when Measure never
    // ran, so the untouched 1e20 minimum is never printed.
    if (pRecord->m_dKbpsMax == 0.0) {
        env << "kbits_per_second_min\tunavailable\nkbits_per_second_ave\tunavailable\n"
               "kbits_per_second_max\tunavailable\n";
    } else {
        env << "kbits_per_second_min\t" << pRecord->m_dKbpsMin << "\n";
        // m_dTotalKBytes is the sender's whole total, not its growth since the start, so the
        // average divides everything received by the measured time.
        env << "kbits_per_second_ave\t" << (dElapsed == 0.0 ? 0.0 : pRecord->m_dTotalKBytes / dElapsed * 8.0) << "\n";
        env << "kbits_per_second_max\t" << pRecord->m_dKbpsMax << "\n";
    }

    // With nothing expected, the average stays 1.0. An average of 1.0, which also results when
    // nothing is received, forces the maximum line to 100 below.
    double dLossAverage = 1.0;
    if (pRecord->m_nPacketsExpected != 0) {
        dLossAverage = 1.0 - static_cast<double>(pRecord->m_nPacketsReceived) /
                                 static_cast<double>(pRecord->m_nPacketsExpected);
        if (dLossAverage < 0.0) {
            dLossAverage = 0.0;
        }
    }
    env << "packet_loss_percentage_min\t" << pRecord->m_dLossMin * 100.0 << "\n";
    env << "packet_loss_percentage_ave\t" << dLossAverage * 100.0 << "\n";
    env << "packet_loss_percentage_max\t" << (dLossAverage == 1.0 ? 100.0 : pRecord->m_dLossMax * 100.0) << "\n";

    // The gap lines come from the source's current stats, not from the record, and are left out
    // when there is no source or no sender.
    if (const RTPReceptionStats* pStats = subsession.pSource != nullptr ? FirstReceptionStats(*subsession.pSource)
                                                                        : nullptr) {
        env << "inter_packet_gap_ms_min\t" << pStats->minInterPacketGapUS() * 0.001 << "\n";
        const timeval gaps = pStats->totalInterPacketGaps();
        const uint32_t nPackets = pStats->totNumPacketsReceived();
        // For example, 2 s of summed gaps over 400 packets gives 2000 / 400 = 5 ms.
        const double dGapAverage = nPackets == 0 ? 0.0
                                                 : (static_cast<double>(gaps.tv_sec) * 1000.0 +
                                                    static_cast<double>(gaps.tv_usec) * 0.001) /
                                                       nPackets;
        env << "inter_packet_gap_ms_ave\t" << dGapAverage << "\n";
        env << "inter_packet_gap_ms_max\t" << pStats->maxInterPacketGapUS() * 0.001 << "\n";
    }
}

} // namespace

void WriteQosReport(UsageEnvironment& env, int32_t nDescribeStatus, uint32_t nQosIntervalMs,
                    const std::vector<QosReportSubsession>& subsessions, const qosMeasurementRecord* pRecords)
{
    env << "begin_QOS_statistics\n";
    // Status 0 prints 100 for both lines, 1 prints 0 for both, and any other value prints 100 and
    // 0.
    env << "server_availability\t" << (nDescribeStatus == 1 ? 0u : 100u) << "\n";
    env << "stream_availability\t" << (nDescribeStatus == 0 ? 100u : 0u) << "\n";
    const qosMeasurementRecord* pRecord = pRecords;
    for (const QosReportSubsession& subsession : subsessions) {
        WriteSubsessionBlock(env, nQosIntervalMs, subsession, pRecord);
        // Once the list runs out, the remaining subsessions get null and report zero packets.
        if (pRecord != nullptr) {
            pRecord = pRecord->m_pNext.get();
        }
    }
    env << "end_QOS_statistics\n";
}
