#pragma once
// Runs one RTSP session at a time on a thread of its own: OPTIONS, DESCRIBE, SETUP of every
// subsession, one video sink writing into the frame FIFO, PLAY, then the library's event loop until
// the stop flag is set; then TEARDOWN. The owner learns the outcome only through m_bPlaying and
// m_bPacketsArrived. Every progress and failure text goes to the silent environment.

#include <sys/time.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/rtsp/rtsp_types.h"
#include "platform/rtsp/task_scheduler.h"
#include "platform/win32/win_types.h"
#include "rtsp_client/qos_measurement_record.h"
#include "rtsp_client/wnd_usage_environment.h"

class CFramedFifoBuffer;
class CRTSPClientConnection;
class MediaSession;
class MediaSubsession;
class RTSPClient;

// Client data of a sink's after-playing function and of a subsession's BYE handler.
struct SubsessionContext {
    MediaSubsession* m_pSubsession;
    CRTSPClientConnection* m_pConnection;
};

class CRTSPClientConnection {
public:
    static constexpr uint32_t kPacketReorderingThresholdUs = 1000000;
    static constexpr int64_t kArrivalCheckIntervalUs = 100000;
    // The longest session duration whose microseconds fit a signed 32-bit count.
    static constexpr double kMaxSessionDurationSeconds = 2147.483647;
    // The answer to a SETUP whose transport the server does not serve.
    static constexpr uint32_t kUnsupportedTransport = 461;

    CRTSPClientConnection();
    // Stops and joins a session thread that is still running, then releases everything.
    virtual ~CRTSPClientConnection();
    CRTSPClientConnection(const CRTSPClientConnection&) = delete;
    CRTSPClientConnection& operator=(const CRTSPClientConnection&) = delete;

    // Ends and joins the object's earlier session thread, then starts a new one for url. Always 0;
    // a thread that cannot be started leaves m_hThread 0. Callers take turns: two threads must not
    // be inside Connect, or Connect and the destructor, at the same time.
    int32_t Connect(std::string url, std::string userName, std::string password);
    // Sets the stop flag and wakes the session thread's wait, so that it sees the flag at once,
    // whatever it waits for (a connect, an answer, the event loop). Safe from any thread.
    void RequestStop();
    static UINT SessionThreadProc(void* pThis);

    // Entry points given to the library; each takes its client data.
    static void OnSubsessionEnded(void* pContext);
    static void OnSubsessionBye(void* pContext);
    static void OnSessionTimer(void* pThis);
    static void CheckPacketArrivalTask(void* pThis);
    static void MeasureQosTask(void* pThis);
    static void OnConnectionClosed(void* pThis);

    RTSPClient* m_pClient = nullptr;
    MediaSession* m_pSession = nullptr;
    // Set by the owner before Connect; the session thread writes its mode and frames into it.
    CFramedFifoBuffer* m_pFifo = nullptr;
    std::unique_ptr<qosMeasurementRecord> m_pQosRecords;
    // Handle of the latest session thread for the owner to wait on. The owner may overwrite it but
    // must not close it: this object closes it once it has joined the thread.
    uintptr_t m_hThread = 0;
    std::unique_ptr<CWndUsageEnvironment, void (*)(CWndUsageEnvironment*)> m_pEnv;
    std::unique_ptr<BasicTaskScheduler> m_pScheduler;
    std::atomic<int32_t> m_bPlaying{0};
    std::atomic<int32_t> m_bPacketsArrived{0};
    // 1 once nothing more can come from the session: its thread has ended (or never started), or
    // the session ended by itself (RTCP BYE, the end of every sink, the session timer).
    std::atomic<int32_t> m_bSessionEnded{0};
    // 1 once the RTSP connection has closed under the playing session (the server closed it or it
    // failed); RTP over UDP may still arrive.
    std::atomic<int32_t> m_bConnectionLost{0};
    timeval m_startTime{};
    // Wiped when replaced and when the object goes.
    std::string m_strURL;
    std::string m_strUserName;
    std::string m_strPassword;
    std::string m_strProtocolName = "RTSP";
    int32_t m_nDescribeStatus = 0;
    uint32_t m_nQosIntervalMs = 2000;
    uint32_t m_nNextQosTimeUs = 0;
    double m_dDuration = 0.0;
    double m_dDurationSlop = -1.0;
    // Set by the owner before Connect: non-zero asks for RTP and RTCP interleaved on the RTSP
    // connection.
    int32_t m_bStreamUsingTCP = 0;
    std::atomic<char> m_cStopFlag{0};
    TaskToken m_sessionTimerTask = 0;
    TaskToken m_arrivalCheckTask = 0;
    TaskToken m_qosTask = 0;

private:
    int32_t RunSession();
    void RunSessionSteps();
    void SendOptions();
    std::string GetSdpDescription();
    bool CreateReceivers();
    bool SetupSubsessions();
    bool CreateSinks();
    void WriteParameterSets(const MediaSubsession& subsession, bool bIsH264);
    bool StartPlaying();
    void CheckPacketArrival();
    void EndSubsession(MediaSubsession& subsession);
    void OnSessionEnded();
    static void SessionEndedTask(void* pThis);
    void Shutdown(int32_t nCode);
    void EndSessionThread();

    // QoS measurement and report (rtsp_qos.cpp).
    void BeginQosMeasurement();
    void ScheduleQosMeasurement();
    void MeasureQos();
    void ReportQos(int32_t nCode);

    // Private copy of the latest session thread's handle, which the owner cannot overwrite.
    HANDLE m_hSessionThread = nullptr;
    // The first video subsession whose SETUP succeeded: the one that gets a sink.
    MediaSubsession* m_pVideoSubsession = nullptr;
    std::vector<std::unique_ptr<SubsessionContext>> m_contexts;
    // The shutdown that follows the end of the session inside a library callback runs as a task.
    TaskToken m_sessionEndedTask = 0;
    // Set while the event loop runs; a session that ends before (inside a blocking request) has
    // its shutdown scheduled once the loop starts.
    bool m_bInEventLoop = false;
    bool m_bSessionEndPending = false;
};
