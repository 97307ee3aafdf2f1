// QoS measurement of CRTSPClientConnection: every interval each RTP source's record takes a
// measurement; the report goes to the environment when the session is shut down.

#include <vector>

#include "platform/rtsp/media_session.h"
#include "rtsp_client/qos_measurement_record.h"
#include "rtsp_client/rtsp_client_connection.h"

namespace {

// The library clock in microseconds, modulo 2^32.
uint32_t MicrosecondTime(const timeval& time)
{
    // The product wraps modulo 2^32 in unsigned arithmetic. tv_sec times 1,000,000 passes 2^32
    // after about 4295 seconds.
    return static_cast<uint32_t>(time.tv_sec) * 1000000u + static_cast<uint32_t>(time.tv_usec);
}

} // namespace

void CRTSPClientConnection::BeginQosMeasurement()
{
    timeval now{};
    gettimeofday(&now, nullptr);
    m_nNextQosTimeUs = MicrosecondTime(now);

    // New records are appended after any that are still in the list; ReportQos resets the list, so
    // after a report it starts empty.
    std::unique_ptr<qosMeasurementRecord>* pTail = &m_pQosRecords;
    while (*pTail) {
        pTail = &(*pTail)->m_pNext;
    }
    MediaSubsessionIterator iterator(*m_pSession);
    while (MediaSubsession* pSubsession = iterator.next()) {
        if (RTPSource* pSource = pSubsession->rtpSource()) {
            *pTail = std::make_unique<qosMeasurementRecord>(now, *pSource);
            pTail = &(*pTail)->m_pNext;
        }
    }
    ScheduleQosMeasurement();
}

void CRTSPClientConnection::ScheduleQosMeasurement()
{
    // The due times stay on a fixed grid from the first one, whatever the lateness of one run.
    m_nNextQosTimeUs += m_nQosIntervalMs * 1000u;
    timeval now{};
    gettimeofday(&now, nullptr);
    const uint32_t nNowUs = MicrosecondTime(now);
    // A due time that has already passed runs at once instead of being given a negative delay.
    const uint32_t nDelayUs = m_nNextQosTimeUs >= nNowUs ? m_nNextQosTimeUs - nNowUs : 0;
    m_qosTask = m_pScheduler->scheduleDelayedTask(static_cast<int64_t>(nDelayUs),
                                                  &CRTSPClientConnection::MeasureQosTask, this);
}

void CRTSPClientConnection::MeasureQosTask(void* pThis)
{
    auto* pConnection = static_cast<CRTSPClientConnection*>(pThis);
    // The task has fired, so its token is cleared before the next one is scheduled.
    pConnection->m_qosTask = 0;
    pConnection->MeasureQos();
}

void CRTSPClientConnection::MeasureQos()
{
    timeval now{};
    gettimeofday(&now, nullptr);
    for (qosMeasurementRecord* pRecord = m_pQosRecords.get(); pRecord != nullptr; pRecord = pRecord->m_pNext.get()) {
        pRecord->Measure(now);
    }
    ScheduleQosMeasurement();
}

void CRTSPClientConnection::ReportQos(int32_t nCode)
{
    try {
        // A failed shutdown whose DESCRIBE left no status is reported with status 2.
        if (nCode != 0 && m_nDescribeStatus == 0) {
            m_nDescribeStatus = 2;
        }
        std::vector<QosReportSubsession> subsessions;
        if (m_pSession != nullptr) {
            MediaSubsessionIterator iterator(*m_pSession);
            while (MediaSubsession* pSubsession = iterator.next()) {
                if (RTPSource* pSource = pSubsession->rtpSource()) {
                    subsessions.push_back({pSubsession->mediumName(), pSubsession->codecName(), pSource});
                }
            }
        }
        WriteQosReport(*m_pEnv, m_nDescribeStatus, m_nQosIntervalMs, subsessions, m_pQosRecords.get());
        // The records are freed once they are reported, so the next session starts a fresh list.
        m_pQosRecords.reset();
    } catch (...) {
    }
}
