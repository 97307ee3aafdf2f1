/*
 * Runs one RTSP client session on a worker thread that Connect starts and that EndSessionThread
 * stops and joins. RunSessionSteps sends OPTIONS and DESCRIBE, builds the MediaSession from the
 * SDP, creates receivers, sets up the subsessions, gives the first video subsession a sink feeding
 * the FIFO, sends PLAY and then runs the scheduler's event loop until m_cStopFlag is non-zero.
 * Library callbacks come back through static entry points whose client data is either this object
 * or a SubsessionContext kept in m_contexts. A session that ends by itself is shut down by a
 * zero-delay task, never inside the callback. Shutdown unschedules the tasks, reports QoS, closes
 * the sinks, sends TEARDOWN and closes the session and the client; the owner reads the outcome
 * only from the atomic flags.
 */
#include "rtsp_client/rtsp_client_connection.h"

#include <strings.h>

#include <cstdio>
#include <cstring>

#include "platform/rtsp/media_session.h"
#include "platform/rtsp/medium.h"
#include "platform/rtsp/rtcp_instance.h"
#include "platform/rtsp/rtp_reception_stats.h"
#include "platform/rtsp/rtp_source.h"
#include "platform/rtsp/rtsp_client.h"
#include "platform/rtsp/rtsp_text.h"
#include "platform/win32/synchronization.h"
#include "rtsp_client/ds_video_sink.h"
#include "rtsp_client/framed_fifo_buffer.h"

namespace {

// Numbers the sinks of every session of the process; used only in progress texts.
std::atomic<int32_t> g_nSinkCounter{0};

// The address (which may carry user information) and the credentials are wiped before their
// buffers are given up.
void ReplaceSecret(std::string& strSecret, std::string&& strValue)
{
    // The old text is overwritten before the assignment takes over its storage, so no copy of the
    // earlier secret is left in the released buffer.
    rtsp_text::WipeText(strSecret);
    strSecret = std::move(strValue);
}

void ReclaimEnvironment(CWndUsageEnvironment* pEnv)
{
    if (pEnv != nullptr) {
        // The environment's destructor is protected, so the unique_ptr's deleter has to go through
        // reclaim; a null pointer, left when the scheduler could not be created, is skipped.
        pEnv->reclaim();
    }
}

} // namespace

// The environment is built on the scheduler. If createNew gives no scheduler, m_pEnv stays null,
// and Connect then reports the session as ended without starting a thread.
CRTSPClientConnection::CRTSPClientConnection()
    : m_pEnv(nullptr, &ReclaimEnvironment), m_pScheduler(BasicTaskScheduler::createNew())
{
    if (m_pScheduler) {
        // Blocking requests give up within one scheduler step once the owner sets the stop flag.
        m_pScheduler->SetStopVariable(&m_cStopFlag);
        m_pEnv.reset(CWndUsageEnvironment::CreateNew(*m_pScheduler));
    }
}

CRTSPClientConnection::~CRTSPClientConnection()
{
    // The thread is joined first, so the Shutdown below never runs alongside the session thread on
    // the same objects.
    EndSessionThread();
    // This only catches objects still open, for instance when a Shutdown inside the thread threw.
    // Code 1 leaves m_bSessionEnded as it is.
    if (m_pEnv && (m_pSession != nullptr || m_pClient != nullptr)) {
        Shutdown(1);
    }
    // The environment refers to the scheduler it was created on, so it is released first.
    m_pEnv.reset();
    m_pScheduler.reset();
    rtsp_text::WipeText(m_strURL);
    rtsp_text::WipeText(m_strUserName);
    rtsp_text::WipeText(m_strPassword);
}

void CRTSPClientConnection::EndSessionThread()
{
    // There is nothing to join when no thread was started, when _beginthreadex failed, or when the
    // thread was already joined.
    if (m_hSessionThread == nullptr) {
        return;
    }
    // Without the flag and the wake-up, the wait below could block for as long as the event loop
    // or a blocking request lasts.
    RequestStop();
    WaitForSingleObject(m_hSessionThread, INFINITE);
    // m_hThread still holds the same value for the owner, but once this call returns it no longer
    // names a valid handle.
    CloseHandle(m_hSessionThread);
    m_hSessionThread = nullptr;
}

void CRTSPClientConnection::RequestStop()
{
    // The flag is stored before the wake-up, so the woken scheduler sees it set.
    m_cStopFlag.store(1);
    if (m_pScheduler) {
        m_pScheduler->WakeUp();
    }
}

int32_t CRTSPClientConnection::Connect(std::string url, std::string userName, std::string password)
{
    // Two session threads must never share the scheduler and the environment.
    EndSessionThread();

    // The flags are reset before the new thread starts, so the owner never reads the previous
    // session's outcome as the new one's.
    m_bPlaying.store(0);
    m_bPacketsArrived.store(0);
    m_bSessionEnded.store(0);
    m_bConnectionLost.store(0);
    ReplaceSecret(m_strURL, std::move(url));
    ReplaceSecret(m_strUserName, std::move(userName));
    ReplaceSecret(m_strPassword, std::move(password));
    // EndSessionThread left the flag at 1. If it were not cleared here, the new event loop would
    // return at once.
    m_cStopFlag.store(0);

    // Cleared first, so both failure paths below leave the owner a 0 handle.
    m_hThread = 0;
    // With no environment there is no thread; the owner learns this only from m_bSessionEnded.
    if (!m_pEnv) {
        m_bSessionEnded.store(1);
        return 0;
    }
    // _beginthreadex returns 0 on failure. The same value is both the owner's m_hThread and the
    // private handle that EndSessionThread joins.
    const uintptr_t hThread = _beginthreadex(nullptr, 0, &CRTSPClientConnection::SessionThreadProc, this, 0, nullptr);
    m_hThread = hThread;
    m_hSessionThread = reinterpret_cast<HANDLE>(hThread);
    // The private handle is null here, so EndSessionThread will not wait on it later.
    if (hThread == 0) {
        m_bSessionEnded.store(1);
    }
    // Always 0; success or failure is only visible through the flags.
    return 0;
}

UINT CRTSPClientConnection::SessionThreadProc(void* pThis)
{
    // pThis is the connection that Connect passed to _beginthreadex.
    return static_cast<UINT>(static_cast<CRTSPClientConnection*>(pThis)->RunSession());
}

int32_t CRTSPClientConnection::RunSession()
{
    // Nothing may escape the thread procedure. A failure anywhere in the steps ends in a
    // best-effort shutdown whose own exceptions are swallowed.
    try {
        RunSessionSteps();
    } catch (...) {
        // Out of memory during set-up: close whatever the session had opened.
        try {
            Shutdown(1);
        } catch (...) {
        }
    }
    // Set on every path, after all the steps and the shutdowns have returned.
    m_bSessionEnded.store(1);
    return 0;
}

void CRTSPClientConnection::RunSessionSteps()
{
    UsageEnvironment& env = *m_pEnv;
    // State left over from a previous session on this object is reset. m_startTime is the base for
    // the elapsed seconds printed on an RTCP BYE.
    m_dDuration = 0.0;
    m_bInEventLoop = false;
    m_bSessionEndPending = false;
    m_pVideoSubsession = nullptr;
    gettimeofday(&m_startTime, nullptr);

    m_pClient = RTSPClient::createNew(env, 0, "", 0);
    if (m_pClient == nullptr) {
        Shutdown(1);
        return;
    }
    // The OPTIONS answer is only logged; a failure here does not stop the session.
    SendOptions();

    // An empty string stands for any DESCRIBE failure, including an answer with no SDP.
    const std::string strSdp = GetSdpDescription();
    if (strSdp.empty()) {
        env << "Failed to get a SDP description from URL \"" << m_strURL.c_str() << "\": " << env.getResultMsg()
            << "\n";
        Shutdown(1);
        return;
    }
    env << "Opened URL \"" << m_strURL.c_str() << "\", returning a SDP description:\n" << strSdp.c_str() << "\n";

    m_pSession = MediaSession::createNew(env, strSdp.c_str());
    if (m_pSession == nullptr) {
        env << "Failed to create a MediaSession object from the SDP description: " << env.getResultMsg() << "\n";
        Shutdown(1);
        return;
    }
    if (!m_pSession->hasSubsessions()) {
        env << "This session has no media subsessions (i.e., \"m=\" lines)\n";
        Shutdown(1);
        return;
    }
    // Each of the next three steps succeeds if at least one subsession gets through it; the
    // subsessions that fail are logged and skipped.
    if (!CreateReceivers()) {
        env << "Failed to setup RTP sources"
            << "\n";
        Shutdown(1);
        return;
    }
    if (!SetupSubsessions()) {
        env << "Failed to setup streams"
            << "\n";
        Shutdown(1);
        return;
    }
    if (!CreateSinks()) {
        env << "Failed to create session sinks"
            << "\n";
        Shutdown(1);
        return;
    }
    // StartPlaying has already shut the session down when it fails.
    if (!StartPlaying()) {
        return;
    }

    // The handler is installed only after PLAY succeeded, so m_bConnectionLost reports closures
    // that happen under a playing session.
    m_pClient->setConnectionClosedHandler(&CRTSPClientConnection::OnConnectionClosed, this);
    m_bPlaying.store(1);
    try {
        // A session that ended during the blocking requests only set m_bSessionEndPending. Now
        // that the loop is about to run, its shutdown task can be scheduled.
        m_bInEventLoop = true;
        if (m_bSessionEndPending) {
            OnSessionEnded();
        }
        // A session that ends by itself is shut down inside the loop, but the loop goes on until
        // the owner sets the stop flag.
        m_pScheduler->doEventLoop(&m_cStopFlag);
    } catch (...) {
    }
    m_bInEventLoop = false;
    // After a self-ended session has already been shut down, this finds the session and the client
    // null and closes nothing more.
    Shutdown(1);
}

void CRTSPClientConnection::SendOptions()
{
    UsageEnvironment& env = *m_pEnv;
    // A missing answer is not logged. An empty answer is logged as a failure together with the
    // environment's result message.
    const std::optional<std::string> answer = m_pClient->sendOptionsCmd(m_strURL.c_str(), nullptr, nullptr, nullptr);
    if (!answer) {
        return;
    }
    if (answer->empty()) {
        env << m_strProtocolName.c_str() << " \"OPTIONS\" request failed: " << env.getResultMsg() << "\n";
    } else {
        env << m_strProtocolName.c_str() << " \"OPTIONS\" request returned: " << answer->c_str() << "\n";
    }
}

std::string CRTSPClientConnection::GetSdpDescription()
{
    std::optional<std::string> sdp;
    // Credentials are used only when both the name and the password are non-empty; otherwise a
    // plain DESCRIBE is sent.
    if (!m_strUserName.empty() && !m_strPassword.empty()) {
        sdp = m_pClient->describeWithPassword(m_strURL.c_str(), m_strUserName.c_str(), m_strPassword.c_str(), False);
    } else {
        sdp = m_pClient->describeURL(m_strURL.c_str(), nullptr, False);
    }
    // The status is kept for the QoS report, which replaces a 0 with 2 on a failed shutdown.
    m_nDescribeStatus = m_pClient->describeStatus();
    // A missing description becomes an empty string, which RunSessionSteps treats as failure.
    return sdp.value_or(std::string());
}

bool CRTSPClientConnection::CreateReceivers()
{
    UsageEnvironment& env = *m_pEnv;
    int32_t nCreated = 0;
    MediaSubsessionIterator iterator(*m_pSession);
    while (MediaSubsession* pSubsession = iterator.next()) {
        env << "Create Receivers \n";
        if (!pSubsession->initiate(-1)) {
            env << "Unable to create receiver for \"" << pSubsession->mediumName() << "/" << pSubsession->codecName()
                << "\" subsession: " << env.getResultMsg() << "\n";
            continue;
        }
        const uint32_t nPort = pSubsession->clientPortNum();
        env << "Created receiver for \"" << pSubsession->mediumName() << "/" << pSubsession->codecName()
            << "\" subsession (client ports " << nPort << "-" << nPort + 1 << ")\n";
        ++nCreated;
        if (RTPSource* pSource = pSubsession->rtpSource()) {
            // Packets that arrive out of order are waited for up to 1,000,000 microseconds, that
            // is, one second.
            pSource->setPacketReorderingThresholdTime(kPacketReorderingThresholdUs);
        }
    }
    return nCreated > 0;
}

bool CRTSPClientConnection::SetupSubsessions()
{
    UsageEnvironment& env = *m_pEnv;
    int32_t nSetUp = 0;
    // The setting is copied, so the UDP-to-TCP fallback below never changes the owner's
    // m_bStreamUsingTCP.
    bool bUsingTCP = m_bStreamUsingTCP != 0;
    MediaSubsessionIterator iterator(*m_pSession);
    while (MediaSubsession* pSubsession = iterator.next()) {
        // A subsession without a client port is not set up.
        if (pSubsession->clientPortNum() == 0) {
            continue;
        }
        Boolean bSetUp = m_pClient->setupMediaSubsession(*pSubsession, False, bUsingTCP, False);
        // The fallback happens at most once: after it, bUsingTCP is true, so no later failure
        // retries, and later subsessions ask for TCP from the start.
        if (!bSetUp && !bUsingTCP && m_pClient->lastResponseCode() == kUnsupportedTransport) {
            // A server that refuses RTP over UDP may serve it interleaved on its RTSP connection;
            // the later subsessions go the same way.
            bUsingTCP = true;
            bSetUp = m_pClient->setupMediaSubsession(*pSubsession, False, True, False);
        }
        if (!bSetUp) {
            env << "Failed to setup \"" << pSubsession->mediumName() << "/" << pSubsession->codecName()
                << "\" subsession: " << env.getResultMsg() << "\n";
            continue;
        }
        const uint32_t nPort = pSubsession->clientPortNum();
        env << "Setup \"" << pSubsession->mediumName() << "/" << pSubsession->codecName()
            << "\" subsession (client ports " << nPort << "-" << nPort + 1 << ")\n";
        ++nSetUp;
        // Only the first video subsession that is set up is chosen; later video subsessions get no
        // sink.
        if (m_pVideoSubsession == nullptr && std::strcmp(pSubsession->mediumName(), "video") == 0) {
            m_pVideoSubsession = pSubsession;
        }
    }
    return nSetUp > 0;
}

bool CRTSPClientConnection::CreateSinks()
{
    UsageEnvironment& env = *m_pEnv;
    // The FIFO's mode follows the codec of the one subsession that feeds it.
    const bool bIsH264 = m_pVideoSubsession != nullptr && strcasecmp(m_pVideoSubsession->codecName(), "H264") == 0;
    // With no FIFO, the mode is not set and no frames or parameter sets are written.
    if (m_pFifo != nullptr) {
        m_pFifo->m_bIsH264.store(bIsH264);
    }

    int32_t nStarted = 0;
    MediaSubsessionIterator iterator(*m_pSession);
    while (MediaSubsession* pSubsession = iterator.next()) {
        FramedSource* pReadSource = pSubsession->readSource();
        if (pReadSource == nullptr) {
            continue;
        }
        // The counter is pre-incremented and shared across sessions, so the first sink of the
        // process is numbered 1.
        const int32_t nSinkNumber = ++g_nSinkCounter;
        char szStreamName[1000];
        std::snprintf(szStreamName, sizeof(szStreamName), "%s%s-%s-%d", "stream", pSubsession->mediumName(),
                      pSubsession->codecName(), nSinkNumber);

        // Only the chosen video subsession gets a sink, and it writes into the same FIFO as the
        // parameter sets.
        if (pSubsession == m_pVideoSubsession) {
            auto* pSink = new CDSVideoSink(env);
            pSink->m_pFifo = m_pFifo;
            pSubsession->sink = pSink;
            env << pSubsession->mediumName() << pSubsession->codecName() << "\n";
            env << "Video: FPS: " << pSubsession->videoFPS()
                << ", Width: " << static_cast<uint32_t>(pSubsession->videoWidth())
                << ", Height: " << static_cast<uint32_t>(pSubsession->videoHeight()) << "\n";
        }
        // Any other subsession has a sink here only if one was set elsewhere; without one it is
        // logged and skipped.
        if (pSubsession->sink == nullptr) {
            env << "Failed to create FileSink for \"" << szStreamName << "\": " << env.getResultMsg() << "\n";
            continue;
        }

        // The parameter sets are written before startPlaying, so they sit in the FIFO ahead of the
        // first frame.
        WriteParameterSets(*pSubsession, bIsH264);

        // Each context is held through a unique_ptr, so its address stays valid when the vector
        // grows. It lives until Shutdown clears m_contexts.
        m_contexts.push_back(std::make_unique<SubsessionContext>(SubsessionContext{pSubsession, this}));
        pSubsession->sink->startPlaying(*pReadSource, &CRTSPClientConnection::OnSubsessionEnded,
                                        m_contexts.back().get());
        if (RTCPInstance* pRtcp = pSubsession->rtcpInstance()) {
            // The BYE handler gets a context of its own, separate from the one used by the
            // after-playing function.
            m_contexts.push_back(std::make_unique<SubsessionContext>(SubsessionContext{pSubsession, this}));
            pRtcp->setByeHandler(&CRTSPClientConnection::OnSubsessionBye, m_contexts.back().get(), True);
        }
        ++nStarted;
    }
    return nStarted > 0;
}

void CRTSPClientConnection::WriteParameterSets(const MediaSubsession& subsession, bool bIsH264)
{
    // Many cameras send their parameter sets only in the SDP; the decoder needs them before the
    // first picture.
    if (bIsH264) {
        // Each parameter set goes into the FIFO as a separate frame, in SDP order; with no FIFO
        // they are dropped.
        for (const std::vector<uint8_t>& unit : parseSPropParameterSets(subsession.fmtp_spropparametersets())) {
            if (m_pFifo != nullptr) {
                m_pFifo->WriteFrame(unit.data(), static_cast<uint32_t>(unit.size()));
            }
        }
        return;
    }
    // Only MPEG-4 video with a non-empty "config" value has a configuration to write.
    if (strcasecmp(subsession.codecName(), "MP4V-ES") != 0 || subsession.fmtp_config()[0] == '\0') {
        return;
    }
    const std::vector<uint8_t> config = parseGeneralConfigStr(subsession.fmtp_config());
    *m_pEnv << static_cast<const void*>(config.data());
    // An empty decoded configuration is not written.
    if (!config.empty() && m_pFifo != nullptr) {
        m_pFifo->WriteFrame(config.data(), static_cast<uint32_t>(config.size()));
    }
}

bool CRTSPClientConnection::StartPlaying()
{
    UsageEnvironment& env = *m_pEnv;
    if (!m_pClient->playMediaSession(*m_pSession, 0.0f, -1.0f, 1.0f)) {
        env << "Failed to start playing session: " << env.getResultMsg() << "\n";
        Shutdown(1);
        return false;
    }
    env << "Started playing session\n";
    // QoS is measured only for a non-zero interval; with the default of 2000 ms, a measurement is
    // due every 2 s.
    if (m_nQosIntervalMs > 0) {
        BeginQosMeasurement();
    }

    // A duration of 0 takes the end time from the SDP. A duration over the limit is dropped below,
    // since its microseconds would not fit the signed 32-bit count.
    if (m_dDuration == 0.0) {
        m_dDuration = m_pSession->playEndTime();
    }
    if (m_dDuration > kMaxSessionDurationSeconds) {
        env << "Warning: specified end time " << m_dDuration << " exceeds maximum " << kMaxSessionDurationSeconds
            << "; will not do a delayed shutdown\n";
        m_dDuration = 0.0;
    }
    if (m_dDuration > 0.0) {
        // Example: a play end time of 10 s with the default slop of -1 gives a delay of 9 s,
        // scheduled as 9,000,000 µs.
        const double dDelay = m_dDuration + m_dDurationSlop;
        const int32_t nDelayUs = static_cast<int32_t>(dDelay * 1000000.0);
        m_sessionTimerTask = m_pScheduler->scheduleDelayedTask(static_cast<int64_t>(nDelayUs),
                                                               &CRTSPClientConnection::OnSessionTimer, this);
        env << "Receiving streamed data"
            << " (for up to " << dDelay << " seconds)...\n";
    } else {
        env << "Receiving streamed data"
            << "...\n";
    }

    // The first arrival check runs at once. Later checks repeat every 100,000 µs until some source
    // is active.
    CheckPacketArrival();
    return true;
}

void CRTSPClientConnection::CheckPacketArrivalTask(void* pThis)
{
    auto* pConnection = static_cast<CRTSPClientConnection*>(pThis);
    // The task has fired, so its token is cleared; Shutdown then never unschedules a token that is
    // no longer scheduled.
    pConnection->m_arrivalCheckTask = 0;
    pConnection->CheckPacketArrival();
}

void CRTSPClientConnection::CheckPacketArrival()
{
    // Once Shutdown has closed the session, the polling stops.
    if (m_pSession == nullptr) {
        return;
    }
    bool bDataArrived = false;
    MediaSubsessionIterator iterator(*m_pSession);
    while (MediaSubsession* pSubsession = iterator.next()) {
        const RTPSource* pSource = pSubsession->rtpSource();
        if (pSource != nullptr && pSource->receptionStatsDB().numActiveSourcesSinceLastReset() > 0) {
            bDataArrived = true;
            break;
        }
    }
    if (!bDataArrived) {
        // No source is active yet, so the check is scheduled again 100 ms later.
        m_arrivalCheckTask = m_pScheduler->scheduleDelayedTask(kArrivalCheckIntervalUs,
                                                               &CRTSPClientConnection::CheckPacketArrivalTask, this);
        return;
    }
    timeval now{};
    gettimeofday(&now, nullptr);
    char szTime[100];
    // The timestamp is the seconds followed by three digits of milliseconds; for example, tv_sec 5
    // and tv_usec 42000 print "5042".
    std::snprintf(szTime, sizeof(szTime), "%ld%03ld", static_cast<long>(now.tv_sec),
                  static_cast<long>(now.tv_usec / 1000));
    *m_pEnv << "D"
            << "ata packets have begun arriving [" << szTime << "]\a\n";
    // No further check is scheduled, so the flag is set at most once per session.
    m_bPacketsArrived.store(1);
}

void CRTSPClientConnection::OnConnectionClosed(void* pThis)
{
    // Only the flag is raised; the session goes on playing.
    static_cast<CRTSPClientConnection*>(pThis)->m_bConnectionLost.store(1);
}

void CRTSPClientConnection::OnSubsessionEnded(void* pContext)
{
    auto* pSubsessionContext = static_cast<SubsessionContext*>(pContext);
    pSubsessionContext->m_pConnection->EndSubsession(*pSubsessionContext->m_pSubsession);
}

void CRTSPClientConnection::OnSubsessionBye(void* pContext)
{
    auto* pSubsessionContext = static_cast<SubsessionContext*>(pContext);
    CRTSPClientConnection& connection = *pSubsessionContext->m_pConnection;
    MediaSubsession& subsession = *pSubsessionContext->m_pSubsession;
    timeval now{};
    gettimeofday(&now, nullptr);
    // This counts whole seconds since RunSessionSteps started the session.
    const auto nSeconds = static_cast<uint32_t>(now.tv_sec - connection.m_startTime.tv_sec);
    *connection.m_pEnv << "Received RTCP \"BYE\" on \"" << subsession.mediumName() << "/" << subsession.codecName()
                       << "\" subsession (after " << nSeconds << " seconds)\n";
    connection.EndSubsession(subsession);
}

void CRTSPClientConnection::EndSubsession(MediaSubsession& subsession)
{
    // The pointer is nulled so that the scan below counts this sink as ended and Shutdown does not
    // close it a second time.
    Medium::close(subsession.sink);
    subsession.sink = nullptr;
    if (m_pSession == nullptr) {
        return;
    }
    // The session counts as ended only when no subsession has a sink left.
    MediaSubsessionIterator iterator(*m_pSession);
    while (const MediaSubsession* pSubsession = iterator.next()) {
        if (pSubsession->sink != nullptr) {
            return;
        }
    }
    OnSessionEnded();
}

void CRTSPClientConnection::OnSessionEnded()
{
    // Called from inside the library (BYE handling, a source's closure), which goes on using the
    // session's objects afterwards: the shutdown runs as a task of its own.
    if (!m_bInEventLoop) {
        // Outside the event loop, only the pending flag is set; RunSessionSteps acts on it just
        // before the loop starts.
        m_bSessionEndPending = true;
        return;
    }
    m_bSessionEndPending = false;
    // Only one shutdown task is scheduled at a time, however many endings arrive before it runs.
    if (m_sessionEndedTask == 0) {
        // A delay of 0 runs the task on a later turn of the loop, after the library callback has
        // returned.
        m_sessionEndedTask = m_pScheduler->scheduleDelayedTask(0, &CRTSPClientConnection::SessionEndedTask, this);
    }
}

void CRTSPClientConnection::SessionEndedTask(void* pThis)
{
    auto* pConnection = static_cast<CRTSPClientConnection*>(pThis);
    // The token is cleared before Shutdown, which unschedules all the tokens it holds.
    pConnection->m_sessionEndedTask = 0;
    pConnection->Shutdown(0);
}

void CRTSPClientConnection::OnSessionTimer(void* pThis)
{
    auto* pConnection = static_cast<CRTSPClientConnection*>(pThis);
    // The timer has fired, so its token is cleared before Shutdown unschedules the others.
    pConnection->m_sessionTimerTask = 0;
    pConnection->Shutdown(0);
}

void CRTSPClientConnection::Shutdown(int32_t nCode)
{
    // Cleared, so that an ending which was still pending cannot schedule another shutdown
    // afterwards.
    m_bSessionEndPending = false;
    // Code 0 comes only from the session's own ending (the end task or the timer). Failures pass 1
    // and leave the flag to RunSession.
    if (nCode == 0) {
        m_bSessionEnded.store(1);
    }
    if (m_pEnv) {
        TaskScheduler& scheduler = m_pEnv->taskScheduler();
        scheduler.unscheduleDelayedTask(m_sessionTimerTask);
        scheduler.unscheduleDelayedTask(m_arrivalCheckTask);
        scheduler.unscheduleDelayedTask(m_qosTask);
        scheduler.unscheduleDelayedTask(m_sessionEndedTask);
    }
    // The report is made before the session is closed, since ReportQos reads the session's RTP
    // sources.
    if (m_nQosIntervalMs > 0) {
        ReportQos(nCode);
    }
    // The sinks are closed before TEARDOWN and before the session itself is closed.
    if (m_pSession != nullptr) {
        MediaSubsessionIterator iterator(*m_pSession);
        while (MediaSubsession* pSubsession = iterator.next()) {
            Medium::close(pSubsession->sink);
            pSubsession->sink = nullptr;
        }
        if (m_pClient != nullptr) {
            m_pClient->teardownMediaSession(*m_pSession);
        }
    }
    Medium::close(m_pSession);
    m_pSession = nullptr;
    // The video subsession belonged to the closed session.
    m_pVideoSubsession = nullptr;
    // No callback can reach a context once the session's sinks and RTCP instances are gone.
    m_contexts.clear();
    // After TEARDOWN the client's connection has no further use.
    Medium::close(m_pClient);
    // Nulled, so that a later Shutdown or the destructor's check finds nothing left to close.
    m_pClient = nullptr;
}
