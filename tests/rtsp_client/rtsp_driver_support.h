#pragma once
// What the RTSP client tests share: a connection fixture with its FIFO, reading a FIFO out, and
// RTP packets.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32/synchronization.h"
#include "rtsp_client/framed_fifo_buffer.h"
#include "rtsp_client/rtsp_client_connection.h"
#include "tests/support/rtp_test_packet.h"
#include "tests/support/wait_helpers.h"

namespace rtsp_test {

using Clock = std::chrono::steady_clock;

// Reads everything the FIFO holds.
inline std::vector<uint8_t> DrainFifo(CFramedFifoBuffer& fifo)
{
    std::vector<uint8_t> bytes(static_cast<size_t>(fifo.GetDataSize()));
    if (!bytes.empty()) {
        EXPECT_TRUE(fifo.Read(bytes.data(), static_cast<uint32_t>(bytes.size())));
    }
    return bytes;
}

// TCP connections of this machine in the established state whose remote end is 127.0.0.1:nPort:
// the client sides of the connections to a server on that port.
inline int32_t EstablishedConnectionsTo(uint16_t nPort)
{
    int32_t nCount = 0;
    if (FILE* pFile = std::fopen("/proc/net/tcp", "r")) {
        char szLine[512];
        while (std::fgets(szLine, sizeof(szLine), pFile) != nullptr) {
            unsigned nRemoteAddress = 0;
            unsigned nRemotePort = 0;
            unsigned nState = 0;
            if (std::sscanf(szLine, " %*u: %*x:%*x %x:%x %x", &nRemoteAddress, &nRemotePort, &nState) == 3 &&
                nRemoteAddress == 0x0100007Fu && nRemotePort == nPort && nState == 0x01) {
                ++nCount;
            }
        }
        std::fclose(pFile);
    }
    return nCount;
}

// One RTP packet with the given payload, as the scripted server sends it.
inline std::string RtpPacket(uint16_t nSeq, uint32_t nTimestamp, bool bMarker, const std::vector<uint8_t>& payload,
                             uint8_t nPayloadType = 96, uint32_t nSsrc = 0x5EED0001)
{
    const std::vector<uint8_t> packet = BuildRtpPacket({nSeq, nTimestamp, nSsrc, nPayloadType, bMarker, payload});
    return std::string(packet.begin(), packet.end());
}

class DriverFixture : public ::testing::Test {
protected:
    // The owner's wait for the session thread: a deadline that catches a hang, not a measure of
    // the stop's latency (rtsp_bench prints that).
    static constexpr std::chrono::milliseconds kStopDeadline{3000};
    static constexpr std::chrono::milliseconds kEventDeadline{5000};

    void SetUp() override
    {
        ASSERT_TRUE(m_fifo.Allocate(1000000));
        m_pConnection = std::make_unique<CRTSPClientConnection>();
        m_pConnection->m_pFifo = &m_fifo;
    }
    void TearDown() override { m_pConnection.reset(); }

    void Connect(const std::string& strUrl, bool bTcp = false)
    {
        m_pConnection->m_bStreamUsingTCP = bTcp ? 1 : 0;
        m_pConnection->Connect(strUrl, "", "");
        ASSERT_NE(m_pConnection->m_hThread, 0u);
    }
    HANDLE Thread() const { return reinterpret_cast<HANDLE>(m_pConnection->m_hThread); }
    bool ThreadEnded(std::chrono::milliseconds timeout) const
    {
        return WaitForSingleObject(Thread(), static_cast<DWORD>(timeout.count())) == WAIT_OBJECT_0;
    }
    bool Playing() const { return m_pConnection->m_bPlaying.load() != 0; }
    bool PacketsArrived() const { return m_pConnection->m_bPacketsArrived.load() != 0; }

    // The session thread ends with exit code 0 however the session went.
    void ExpectExitCodeZero() const
    {
        DWORD dwExitCode = STILL_ACTIVE;
        EXPECT_TRUE(GetExitCodeThread(Thread(), &dwExitCode));
        EXPECT_EQ(dwExitCode, 0u);
    }

    // The owner's stop: the flag, then the thread must end within the deadline.
    void ExpectStopWithinDeadline()
    {
        m_pConnection->m_cStopFlag.store(1);
        const bool bEnded = ThreadEnded(kStopDeadline);
        EXPECT_TRUE(bEnded) << "the session thread did not end within the owner's wait";
        if (bEnded) {
            ExpectExitCodeZero();
        }
    }

    CFramedFifoBuffer m_fifo;
    std::unique_ptr<CRTSPClientConnection> m_pConnection;
};

} // namespace rtsp_test
