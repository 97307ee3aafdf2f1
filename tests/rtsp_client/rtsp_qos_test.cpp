// QoS records: bit rate and loss over measurement intervals, and the report built from them.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/rtsp/rtp_source.h"
#include "rtsp_client/qos_measurement_record.h"
#include "tests/rtsp_client/rtsp_test_sources.h"

namespace {

constexpr uint32_t kSSRC = 0x1234;

timeval At(int64_t nSeconds, int64_t nMicroseconds = 0)
{
    timeval t{};
    t.tv_sec = static_cast<time_t>(nSeconds);
    t.tv_usec = static_cast<suseconds_t>(nMicroseconds);
    return t;
}

class RtspQos : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_pEnv.reset(RecordingEnvironment::Create(*m_pScheduler));
        m_pSource.reset(SimpleRTPSource::createNew(*m_pEnv, -1, 96, 90000));
    }
    void TearDown() override
    {
        m_pSource.reset();
        m_pEnv.reset();
    }

    // Packets with the given sequence numbers, nBytes each, arriving at t.
    void Receive(std::initializer_list<uint16_t> sequenceNumbers, uint32_t nBytes, timeval t)
    {
        for (const uint16_t nSeq : sequenceNumbers) {
            m_pSource->receptionStatsDB().noteIncomingPacket(kSSRC, nSeq, 0, 90000, nBytes, t);
            t.tv_usec += 1000;
        }
    }

    std::string Report(int32_t nDescribeStatus, const qosMeasurementRecord* pRecords, size_t nSubsessions = 1)
    {
        std::vector<QosReportSubsession> subsessions(nSubsessions, {"video", "H264", m_pSource.get()});
        m_pEnv->m_strText.clear();
        WriteQosReport(*m_pEnv, nDescribeStatus, 2000, subsessions, pRecords);
        return m_pEnv->m_strText;
    }

    std::unique_ptr<BasicTaskScheduler> m_pScheduler{BasicTaskScheduler::createNew()};
    std::unique_ptr<RecordingEnvironment, EnvironmentReclaimer> m_pEnv;
    std::unique_ptr<SimpleRTPSource, MediumCloser> m_pSource;
};

TEST_F(RtspQos, EachIntervalGivesItsOwnBitRateAndLossAndTheRecordKeepsTheExtremes)
{
    Receive({0, 1}, 500, At(99)); // before measuring began: not part of any interval
    qosMeasurementRecord record(At(100), *m_pSource);
    EXPECT_EQ(record.m_nPacketsReceived, 2u);
    EXPECT_EQ(record.m_nPacketsExpected, 2u);
    EXPECT_DOUBLE_EQ(record.m_dTotalKBytes, 1.0);

    // 10 packets of 1,000 bytes in 1 s, none lost: 80 kbit/s.
    Receive({2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, 1000, At(100, 500000));
    record.Measure(At(101));
    // 10 packets in 2 s while 20 were expected: 40 kbit/s, half lost.
    Receive({12, 14, 16, 18, 20, 22, 24, 26, 28, 31}, 1000, At(102));
    record.Measure(At(103));
    // Duplicates: 4 packets where 2 were expected gives a negative loss, kept as it is.
    Receive({32, 33, 32, 33}, 250, At(103, 100000));
    record.Measure(At(103, 500000));

    EXPECT_DOUBLE_EQ(record.m_dKbpsMax, 80.0);
    EXPECT_DOUBLE_EQ(record.m_dKbpsMin, 16.0);
    EXPECT_DOUBLE_EQ(record.m_dLossMin, -1.0);
    EXPECT_DOUBLE_EQ(record.m_dLossMax, 0.5);
    EXPECT_EQ(record.m_nPacketsReceived, 26u);
    EXPECT_EQ(record.m_nPacketsExpected, 34u);
    EXPECT_DOUBLE_EQ(record.ElapsedSeconds(), 3.5);
}

TEST_F(RtspQos, AnIntervalAcrossASecondBoundaryCountsTheMicroseconds)
{
    qosMeasurementRecord record(At(10, 900000), *m_pSource);
    Receive({0, 1, 2, 3}, 1000, At(11));
    record.Measure(At(11, 100000)); // 0.2 s
    EXPECT_DOUBLE_EQ(record.m_dKbpsMax, 4.0 / 0.2 * 8.0);
    EXPECT_DOUBLE_EQ(record.m_dLossMax, 0.0);
}

TEST_F(RtspQos, WithoutAnySenderMeasuringOnlyMovesTheClock)
{
    qosMeasurementRecord record(At(5), *m_pSource);
    record.Measure(At(7));
    EXPECT_DOUBLE_EQ(record.m_dKbpsMin, 1e20);
    EXPECT_DOUBLE_EQ(record.m_dKbpsMax, 0.0);
    EXPECT_DOUBLE_EQ(record.m_dLossMin, 1.0);
    EXPECT_DOUBLE_EQ(record.ElapsedSeconds(), 2.0);
}

TEST_F(RtspQos, ReportOfAStreamThatDeliveredGivesRatesLossesAndGaps)
{
    qosMeasurementRecord record(At(100), *m_pSource);
    Receive({0, 1, 2, 3, 5}, 1000, At(100, 500000));
    record.Measure(At(101));

    const std::string strReport = Report(0, &record);
    EXPECT_EQ(strReport.rfind("begin_QOS_statistics\nserver_availability\t100\n"
                              "stream_availability\t100\nsubsession\tvideo/H264\n"
                              "num_packets_received\t5\nnum_packets_lost\t1\n"
                              "elapsed_measurement_time\t1\nkBytes_received_total\t5\n"
                              "measurement_sampling_interval_ms\t2000\n"
                              "kbits_per_second_min\t40\nkbits_per_second_ave\t40\n"
                              "kbits_per_second_max\t40\n",
                              0),
              0u)
        << strReport;
    EXPECT_NE(strReport.find("packet_loss_percentage_ave\t16.6667\n"), std::string::npos) << strReport;
    EXPECT_NE(strReport.find("inter_packet_gap_ms_min\t1\ninter_packet_gap_ms_ave\t0.8\n"
                             "inter_packet_gap_ms_max\t1\nend_QOS_statistics\n"),
              std::string::npos)
        << strReport;
}

TEST_F(RtspQos, ReportWithoutDataSaysUnavailableAndCountsEverythingLost)
{
    qosMeasurementRecord record(At(100), *m_pSource);
    record.Measure(At(102));
    const std::string strReport = Report(1, &record, 2);
    EXPECT_NE(strReport.find("server_availability\t0\nstream_availability\t0\n"), std::string::npos);
    EXPECT_NE(strReport.find("kbits_per_second_min\tunavailable\nkbits_per_second_ave\t"
                             "unavailable\nkbits_per_second_max\tunavailable\n"),
              std::string::npos)
        << strReport;
    EXPECT_NE(strReport.find("packet_loss_percentage_ave\t100\npacket_loss_percentage_max\t100\n"
                             "subsession\tvideo/H264\nnum_packets_received\t0\n"
                             "num_packets_lost\t0\nend_QOS_statistics\n"),
              std::string::npos)
        << strReport;
    EXPECT_EQ(strReport.find("inter_packet_gap"), std::string::npos) << strReport;
}

} // namespace
