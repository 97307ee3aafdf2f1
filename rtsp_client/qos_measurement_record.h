#pragma once
// Reception statistics of one RTP source over a session: totals from the source's first sender,
// and the lowest and highest bit rate and loss fraction of the measurement intervals.

#include <sys/time.h>

#include <cstdint>
#include <memory>
#include <vector>

class RTPSource;
class RTPReceptionStats;
class UsageEnvironment;

class qosMeasurementRecord {
public:
    qosMeasurementRecord(const timeval& startTime, RTPSource& source);
    virtual ~qosMeasurementRecord();
    qosMeasurementRecord(const qosMeasurementRecord&) = delete;
    qosMeasurementRecord& operator=(const qosMeasurementRecord&) = delete;

    // Takes one interval's measurement, from the last measurement up to now.
    void Measure(const timeval& now);

    // Seconds from the start of measuring to the latest measurement.
    double ElapsedSeconds() const;

    RTPSource* m_pSource;
    std::unique_ptr<qosMeasurementRecord> m_pNext;
    timeval m_measureStart;
    timeval m_measureLast;
    double m_dKbpsMin = 1e20;
    double m_dKbpsMax = 0.0;
    double m_dTotalKBytes = 0.0;
    double m_dLossMin = 1.0;
    double m_dLossMax = 0.0;
    uint32_t m_nPacketsReceived = 0;
    uint32_t m_nPacketsExpected = 0;
};

// Seconds from one library-clock time to a later one, the seconds' difference taken as unsigned.
double QosSecondsBetween(const timeval& from, const timeval& to);

// The statistics of the source's first sender, inactive senders included; null when none.
RTPReceptionStats* FirstReceptionStats(RTPSource& source);

// One subsession of the QoS report: its names and its RTP source.
struct QosReportSubsession {
    const char* pMediumName;
    const char* pCodecName;
    RTPSource* pSource;
};

// Writes the QoS report of a session to env. The blocks of the subsessions take the records of
// the list in order; a subsession without a record reports no packets.
void WriteQosReport(UsageEnvironment& env, int32_t nDescribeStatus, uint32_t nQosIntervalMs,
                    const std::vector<QosReportSubsession>& subsessions, const qosMeasurementRecord* pRecords);
