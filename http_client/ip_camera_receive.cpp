/*
 * Connects to a camera, separates the stream's response header from its body, and hands each
 * multipart part of the body to the session. Received chunks arrive through OnData on the
 * connection's receive thread, which adds them to a shared buffer under m_csBuffer. The frame
 * thread cuts parts out of that buffer with CutNextPart and passes each one to the session outside
 * that lock. Start, Stop and Reconnect run under m_csStart, and each ends a run in the same order:
 * clear m_bRunning, join the frame thread, drop the connection, reset the parser. The timers only
 * wake m_worker, which calls ReconnectIfDue, and that takes m_csStart through Reconnect.
 */
#include "http_client/ip_camera_receive.h"

#include <string.h>
#include <strings.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>

#include "decoding/jpeg/jpeg_decoder.h"
#include "http_client/connect_timeout.h"
#include "http_client/ip_camera_session.h"
#include "http_client/multipart_parser.h"
#include "http_client/network_connection.h"
#include "http_client/part_cutter.h"
#include "platform/win32/multimedia_timer.h"
#include "platform/win32/text_conversion.h"

// What a frame thread shares with its receiver. A frame thread that Stop leaves behind inside a
// hand-over keeps this alive on its own and touches nothing else once the hand-over returns.
struct CIPCameraReceive::FrameThreadState {
    std::mutex mutex;
    std::condition_variable changed;
    // Set by the frame thread for the length of HandOver; JoinFrameThreadLocked waits while it is
    // true.
    bool bHandingOver = false;
    // Set by MarkNotifyCall once the session is about to notify; from then on
    // JoinFrameThreadLocked waits only kHandOverGrace.
    bool bInNotify = false;
    // Set by JoinFrameThreadLocked when it gives up waiting; the frame thread then returns without
    // touching the receiver.
    bool bAbandoned = false;
};

namespace {

// Set only by FrameThreadProc for its own thread, so the static MarkNotifyCall can find the state
// of the frame thread that calls it; on any other thread it is null.
thread_local CIPCameraReceive::FrameThreadState* t_pFrameState = nullptr;

// Room for one receive beside a part, and with it the largest part window the buffer can hold.
constexpr int32_t kChunkRoom = CNetworkConnection::kReceiveBufferSize;
// The largest window the cutter may ask for, so that a buffer of kMaxBufferSize still has
// kChunkRoom free beside it.
constexpr int32_t kMaxWindow = CIPCameraReceive::kMaxBufferSize - kChunkRoom;

// Heap-allocated for _beginthreadex; FrameThreadProc takes ownership, and pState keeps the shared
// state alive even after the receiver has dropped its own copy.
struct FrameThreadArgument {
    CIPCameraReceive* pReceiver;
    std::shared_ptr<CIPCameraReceive::FrameThreadState> pState;
};

// Line-end kind of a response from the end of its status line; -1 while that is not known.
int32_t StatusLineEnd(const std::vector<BYTE>& header)
{
    for (size_t i = 0; i < header.size(); ++i) {
        if (header[i] == 0x0A)
            return kLineEndLf;
        // Example: "...200\r\n" gives kLineEndCrLf and "...200\r" followed by any other byte gives
        // kLineEndCr.
        if (header[i] == 0x0D) {
            // A CR as the last collected byte returns -1, because only the next byte can tell CR
            // from CRLF.
            if (i + 1 == header.size())
                return -1;
            return header[i + 1] == 0x0A ? kLineEndCrLf : kLineEndCr;
        }
    }
    return -1;
}

// Overwrites the bytes with explicit_bzero, which the compiler may not drop, before clearing;
// clear keeps the vector's capacity.
void Wipe(std::vector<BYTE>& bytes)
{
    if (!bytes.empty())
        explicit_bzero(bytes.data(), bytes.size());
    bytes.clear();
}

// A tick that was already due when its timer was killed may still run: wait until none can.
void WaitForKilledTimers(const UINT (&uKilled)[2])
{
    // An id of 0 means that timer was never set, so there is nothing to wait for.
    for (UINT uTimer : uKilled)
        if (uTimer != 0)
            WaitForTimerCallback(uTimer);
}

} // namespace

// Construction does not fail: errors are reported only through *phr, and Start returns FALSE when
// the buffer or any event is missing.
CIPCameraReceive::CIPCameraReceive(IPCameraConnectParams params, CIPCameraSession* pSession, HRESULT* phr)
    : m_dwTimeout(TimeoutMilliseconds(params.nTimeout, 1000)), m_pSession(pSession), m_params(params)
{
    // m_params was already copied in the initializer list, so only the local by-value copy is
    // wiped here.
    WipeCredentials(params);
    InitializeCriticalSection(&m_csBuffer);
    InitializeCriticalSection(&m_csStart);
    InitializeCriticalSection(&m_csConnection);
    InitializeCriticalSection(&m_csDisconnected);
    InitializeCriticalSection(&m_csLastData);
    InitializeCriticalSection(&m_csStatistics);
    m_statistics.dFramesPerSecond = 25.0;
    HRESULT hr = S_OK;
    m_pBuffer.reset(new (std::nothrow) BYTE[kBufferSize]);
    // The data and room events are auto-reset, so each SetEvent releases one wait.
    m_hDataEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    m_hRoomEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    // The stop event is manual-reset, so it stays signalled for every wait of an attempt until
    // Start resets it.
    m_hStopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!m_pBuffer || m_hDataEvent == nullptr || m_hRoomEvent == nullptr || m_hStopEvent == nullptr)
        hr = E_OUTOFMEMORY;
    if (phr != nullptr)
        *phr = hr;
}

CIPCameraReceive::~CIPCameraReceive()
{
    try {
        // Stop is wrapped so that no exception leaves the destructor.
        Stop();
    } catch (...) {
    }
    // Drops a connection that Stop may have left behind if it threw before EndRunLocked.
    DropConnectionLocked();
    for (HANDLE hEvent : {m_hDataEvent, m_hRoomEvent, m_hStopEvent})
        if (hEvent != nullptr)
            CloseHandle(hEvent);
    m_pBuffer.reset();
    WipeCredentials(m_params);
    DeleteCriticalSection(&m_csStatistics);
    DeleteCriticalSection(&m_csLastData);
    DeleteCriticalSection(&m_csDisconnected);
    DeleteCriticalSection(&m_csConnection);
    DeleteCriticalSection(&m_csStart);
    DeleteCriticalSection(&m_csBuffer);
}

// ---- start, stop and reconnection -------------------------------------------------------------

BOOL CIPCameraReceive::ConnectLocked()
{
    // Any earlier connection is closed and deleted first, so at most one exists.
    DropConnectionLocked();
    // Cleared so that Reconnect judges the back-off only by what the new connection brings.
    m_bAnswered.store(0);
    HRESULT hr = E_FAIL;
    try {
        // Published before Connect, so IsConnected can report the state while the attempt is under
        // way.
        SetConnection(new CNetworkConnection(m_params, this, &hr));
    } catch (...) {
        return FALSE;
    }
    // Constructed but unusable: it is deleted at once.
    if (hr != S_OK) {
        DropConnectionLocked();
        return FALSE;
    }
    // The attempt ends at once when this receiver or its session is stopped.
    HANDLE stopEvents[1 + CIPCameraSession::kMaxStopEvents] = {m_hStopEvent};
    size_t nStopEvents = 1;
    if (m_pSession != nullptr) {
        const std::span<const HANDLE> sessionEvents = m_pSession->StopEvents();
        std::copy(sessionEvents.begin(), sessionEvents.end(), stopEvents + 1);
        nStopEvents += sessionEvents.size();
    }
    int32_t nResult = -1;
    try {
        nResult = m_pConnection->Connect(m_dwTimeout, std::span<const HANDLE>(stopEvents, nStopEvents));
    } catch (...) {
        nResult = -1;
    }
    // Kept for LastConnectResult, whether the attempt succeeded or failed.
    m_nLastConnectResult.store(nResult);
    // A failed connection is closed but stays in m_pConnection until the next
    // DropConnectionLocked, so IsConnected still reads its state.
    if (nResult != 0) {
        m_bRunning.store(0);
        m_pConnection->Close();
        return FALSE;
    }
    return TRUE;
}

// The argument is released only after the thread exists; if creation fails, the unique_ptr frees
// it and no member changes.
bool CIPCameraReceive::StartFrameThreadLocked()
{
    try {
        auto pState = std::make_shared<FrameThreadState>();
        auto pArgument = std::make_unique<FrameThreadArgument>(FrameThreadArgument{this, pState});
        const uintptr_t hThread = _beginthreadex(nullptr, 0, &CIPCameraReceive::FrameThreadProc, pArgument.get(), 0,
                                                 nullptr);
        if (hThread == 0)
            return false;
        pArgument.release();
        m_hFrameThread = reinterpret_cast<HANDLE>(hThread);
        m_pFrameState = std::move(pState);
        return true;
    } catch (...) {
        return false;
    }
}

// m_bRunning must already be clear, or the frame thread never ends. Before the notification it
// polls every kFrameWait; once the thread is inside the notification it waits until one deadline,
// set at first sight, for example t+500 ms.
void CIPCameraReceive::JoinFrameThreadLocked()
{
    if (m_hFrameThread == nullptr)
        return;
    bool bAbandoned = false;
    if (m_pFrameState) {
        FrameThreadState& state = *m_pFrameState;
        std::unique_lock<std::mutex> lock(state.mutex);
        std::optional<std::chrono::steady_clock::time_point> deadline;
        while (state.bHandingOver) {
            if (!state.bInNotify) {
                state.changed.wait_for(lock, std::chrono::milliseconds(kFrameWait));
                continue;
            }
            if (!deadline)
                deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kHandOverGrace);
            if (state.changed.wait_until(lock, *deadline) == std::cv_status::timeout && state.bHandingOver &&
                state.bInNotify) {
                // The notification may wait for a lock our caller holds: the thread finishes the
                // hand-over on its own and then ends without touching this receiver.
                state.bAbandoned = true;
                bAbandoned = true;
                break;
            }
        }
    }
    // The handle is closed even when the thread was abandoned; the thread keeps only its shared
    // state.
    if (!bAbandoned)
        WaitForSingleObject(m_hFrameThread, INFINITE);
    CloseHandle(m_hFrameThread);
    m_hFrameThread = nullptr;
    m_pFrameState.reset();
}

// The pointer changes only under m_csStart; m_csConnection lets IsConnected read it meanwhile.
void CIPCameraReceive::SetConnection(CNetworkConnection* pConnection)
{
    CCriticalSectionGuard guard(m_csConnection);
    m_pConnection = pConnection;
}

// The pointer is cleared under m_csConnection before Close and delete, so IsConnected never reads
// a deleted connection.
void CIPCameraReceive::DropConnectionLocked()
{
    CNetworkConnection* const pConnection = m_pConnection;
    if (pConnection == nullptr)
        return;
    SetConnection(nullptr);
    pConnection->Close();
    delete pConnection;
}

// A timer is created only when its id is 0, so a repeated call creates no duplicates; timeSetEvent
// returns 0 on failure, and Start checks for that.
void CIPCameraReceive::StartTimersLocked()
{
    if (m_uWatchdogTimer == 0)
        m_uWatchdogTimer = timeSetEvent(kTimerPeriod, kTimerPeriod, &CIPCameraReceive::WatchdogTimerProc,
                                        reinterpret_cast<DWORD_PTR>(this), TIME_PERIODIC);
    if (m_uReconnectTimer == 0)
        m_uReconnectTimer = timeSetEvent(kTimerPeriod, kTimerPeriod, &CIPCameraReceive::ReconnectTimerProc,
                                         reinterpret_cast<DWORD_PTR>(this), TIME_PERIODIC);
}

// The ids are copied out so that the caller can wait for their last ticks after releasing
// m_csStart.
void CIPCameraReceive::KillTimersLocked(UINT (&uKilled)[2])
{
    uKilled[0] = m_uWatchdogTimer;
    uKilled[1] = m_uReconnectTimer;
    if (m_uWatchdogTimer != 0)
        timeKillEvent(m_uWatchdogTimer);
    if (m_uReconnectTimer != 0)
        timeKillEvent(m_uReconnectTimer);
    m_uWatchdogTimer = 0;
    m_uReconnectTimer = 0;
}

void CIPCameraReceive::EndRunLocked()
{
    // Cleared before the data event is set, so a frame thread woken by it sees the end; the room
    // wait in StoreBody also stops on it.
    m_bRunning.store(0);
    if (m_hDataEvent != nullptr)
        SetEvent(m_hDataEvent);
    JoinFrameThreadLocked();
    DropConnectionLocked();
    ResetParserState();
}

BOOL CIPCameraReceive::Start(BOOL bStartTimers)
{
    UINT uKilled[2] = {0, 0};
    BOOL bResult = FALSE;
    {
        CCriticalSectionGuard guard(m_csStart);
        // Cleared so that a receiver started again after Stop can reconnect.
        m_bStopping.store(0);
        if (!m_pBuffer || m_hDataEvent == nullptr || m_hRoomEvent == nullptr || m_hStopEvent == nullptr)
            return FALSE;
        // Stop leaves this manual-reset event signalled; without this reset, the connect below
        // would end at once.
        ResetEvent(m_hStopEvent);
        m_bReconnects.store(bStartTimers ? 1 : 0);
        if (!ConnectLocked())
            return FALSE;
        m_bRunning.store(1);
        bResult = StartFrameThreadLocked() ? TRUE : FALSE;
        if (bResult) {
            {
                CCriticalSectionGuard lastData(m_csLastData);
                // Silence is counted from now, not from an earlier run's last data.
                m_dwLastDataTime = timeGetTime();
            }
            if (bStartTimers) {
                const auto reconnect = [](void* pReceiver) {
                    static_cast<CIPCameraReceive*>(pReceiver)->ReconnectIfDue();
                };
                // The worker calls ReconnectIfDue whenever a timer tick wakes it.
                bResult = m_worker.Start(reconnect, this) ? TRUE : FALSE;
                if (bResult) {
                    StartTimersLocked();
                    bResult = (m_uWatchdogTimer != 0 && m_uReconnectTimer != 0) ? TRUE : FALSE;
                }
            }
        }
        if (bResult) {
            m_bStarted.store(1);
        } else {
            KillTimersLocked(uKilled);
            EndRunLocked();
        }
    }
    // The worker is stopped outside m_csStart, which its callback takes through Reconnect.
    if (!bResult)
        m_worker.Stop();
    WaitForKilledTimers(uKilled);
    return bResult;
}

void CIPCameraReceive::Stop()
{
    // Set first, so that Reconnect, ReconnectIfDue and the timer ticks return early from now on.
    m_bStopping.store(1);
    // Ends a connection attempt of the worker at once.
    if (m_hStopEvent != nullptr)
        SetEvent(m_hStopEvent);
    // The stop event was set just before, so a worker that is inside Reconnect's connect attempt
    // leaves it and releases m_csStart, which Stop takes next.
    m_worker.Stop();
    UINT uKilled[2] = {0, 0};
    {
        CCriticalSectionGuard guard(m_csStart);
        m_bStarted.store(0);
        KillTimersLocked(uKilled);
        EndRunLocked();
        ClearDisconnected();
    }
    WaitForKilledTimers(uKilled);
}

BOOL CIPCameraReceive::Reconnect()
{
    CCriticalSectionGuard guard(m_csStart);
    if (m_bStopping.load() != 0 || m_bReconnecting != 0 || m_bStarted.load() == 0)
        return TRUE;
    m_bReconnecting = 1;
    // Read and cleared at once; it tells whether the old connection brought a complete response
    // header.
    const bool bAnswered = m_bAnswered.exchange(0) != 0;
    EndRunLocked();
    ClearDisconnected();

    // Read and cleared at once; it is set when the frame thread took at least one part since the
    // previous reconnection.
    const bool bWorked = m_bPartTaken.exchange(0) != 0;
    {
        CCriticalSectionGuard disconnected(m_csDisconnected);
        // A connection that gave no part counts as a failed attempt: the next one waits longer.
        const DWORD dwLongest = bAnswered ? std::max<DWORD>(m_dwTimeout, kFirstBackoff) : kMaxConnectBackoff;
        if (bWorked)
            m_dwBackoff = 0;
        else
            m_dwBackoff = m_dwBackoff == 0 ? kFirstBackoff : std::min<DWORD>(m_dwBackoff * 2, dwLongest);
        // LossDue measures the back-off from this time.
        m_dwLastAttempt = timeGetTime();
    }
    {
        CCriticalSectionGuard statistics(m_csStatistics);
        m_statistics.nReconnects += 1;
    }

    BOOL bResult = ConnectLocked();
    if (bResult) {
        m_bRunning.store(1);
        if (!StartFrameThreadLocked()) {
            EndRunLocked();
            bResult = FALSE;
        }
    }
    // After a success, silence is counted from the new connection.
    if (bResult) {
        CCriticalSectionGuard lastData(m_csLastData);
        m_dwLastDataTime = timeGetTime();
    }
    m_bReconnecting = 0;
    return bResult;
}

int32_t CIPCameraReceive::IsConnected()
{
    CCriticalSectionGuard guard(m_csConnection);
    return m_pConnection == nullptr ? CNetworkConnection::kStateIdle : m_pConnection->GetState();
}

ReceiveStatistics CIPCameraReceive::GetStatistics()
{
    CCriticalSectionGuard guard(m_csStatistics);
    return m_statistics;
}

void CIPCameraReceive::SetStatistics(ReceiveStatistics statistics)
{
    CCriticalSectionGuard guard(m_csStatistics);
    m_statistics = statistics;
}

// Called by the connection, by the header parser, by the frame thread on a copy failure and by a
// failing ReconnectIfDue.
void CIPCameraReceive::SetDisconnected()
{
    CCriticalSectionGuard guard(m_csDisconnected);
    m_bDisconnected = 1;
}

void CIPCameraReceive::ClearDisconnected()
{
    CCriticalSectionGuard guard(m_csDisconnected);
    m_bDisconnected = 0;
}

bool CIPCameraReceive::IsDisconnected()
{
    CCriticalSectionGuard guard(m_csDisconnected);
    return m_bDisconnected != 0;
}

// Reached only from ProcessFrames, and only when the receiver was started without timers.
void CIPCameraReceive::ReportFailure()
{
    if (m_pSession != nullptr)
        m_pSession->OnReceiverFailed();
}

// ---- timers ------------------------------------------------------------------------------------

void CIPCameraReceive::WatchdogTimerProc(UINT, UINT, DWORD_PTR dwUser, DWORD_PTR, DWORD_PTR)
{
    // A zero user value is ignored; exceptions are caught because they must not leave the timer
    // callback.
    if (dwUser == 0)
        return;
    try {
        reinterpret_cast<CIPCameraReceive*>(dwUser)->OnWatchdogTimer();
    } catch (...) {
    }
}

void CIPCameraReceive::ReconnectTimerProc(UINT, UINT, DWORD_PTR dwUser, DWORD_PTR, DWORD_PTR)
{
    if (dwUser == 0)
        return;
    try {
        reinterpret_cast<CIPCameraReceive*>(dwUser)->OnReconnectTimer();
    } catch (...) {
    }
}

bool CIPCameraReceive::SilenceExceedsTimeout()
{
    DWORD dwLast = 0;
    {
        CCriticalSectionGuard guard(m_csLastData);
        dwLast = m_dwLastDataTime;
    }
    // The unsigned subtraction survives timeGetTime wrapping: last 0xFFFFFF00 and now 0x100 give
    // 0x200 ms.
    return timeGetTime() - dwLast > m_dwTimeout;
}

// The ticks only decide; the worker connects, so that no timer waits for a camera.
void CIPCameraReceive::OnWatchdogTimer()
{
    if (m_bStopping.load() == 0 && SilenceExceedsTimeout())
        m_worker.Wake();
}

bool CIPCameraReceive::LossDue()
{
    CCriticalSectionGuard guard(m_csDisconnected);
    // A back-off of 0, after a connection that gave a part, makes a loss due at once.
    return m_bDisconnected != 0 && (m_dwBackoff == 0 || timeGetTime() - m_dwLastAttempt >= m_dwBackoff);
}

void CIPCameraReceive::OnReconnectTimer()
{
    if (m_bStopping.load() == 0 && LossDue())
        m_worker.Wake();
}

// Runs on the worker thread only; one call makes at most one attempt.
void CIPCameraReceive::ReconnectIfDue()
{
    if (m_bStopping.load() != 0)
        return;
    if (!LossDue() && !SilenceExceedsTimeout())
        return;
    BOOL bReconnected = FALSE;
    try {
        bReconnected = Reconnect();
    } catch (...) {
        bReconnected = FALSE;
    }
    if (bReconnected)
        return;
    // Reconnect also returns TRUE when stopping or not started. After a failure the session is
    // asked to replace the receiver only once silence exceeds the timeout; the loss mark makes the
    // next attempt follow the back-off.
    if (SilenceExceedsTimeout() && m_pSession != nullptr)
        m_pSession->RequestReconnect();
    SetDisconnected();
}

// ---- received bytes ----------------------------------------------------------------------------

// Runs under m_csStart once the frame and receive threads have ended (or, for a frame thread left
// inside a hand-over, once it has let go of the buffer), so m_csBuffer is not taken with m_csStart.
void CIPCameraReceive::ResetParserState()
{
    // Clearing m_bHeaderParsed makes the next connection's first bytes be read as a response
    // header; m_nBufferSize keeps any grown size.
    m_nLineEnd = kLineEndUnknown;
    m_nFilled = 0;
    m_nConsumed = 0;
    m_nSearched = 0;
    m_bHeaderParsed = 0;
    m_bHeaderRejected = 0;
    m_strBoundary.clear();
    Wipe(m_responseHeader);
}

void CIPCameraReceive::OnData(const BYTE* pData, int32_t nLength)
{
    // A chunk longer than kBufferSize is dropped whole.
    if (pData == nullptr || nLength <= 0 || nLength > kBufferSize)
        return;
    CCriticalSectionGuard guard(m_csBuffer);
    // Once a header is rejected, every byte is ignored until ResetParserState runs for a new
    // connection.
    if (m_bHeaderRejected != 0)
        return;
    if (m_bHeaderParsed == 0) {
        CollectResponseHeader(pData, nLength);
        return;
    }
    // A chunk that begins with a complete response header of its own loses that header.
    if (nLength >= 5 && strncasecmp(reinterpret_cast<const char*>(pData), "http/", 5) == 0) {
        int32_t nLineEnd = kLineEndUnknown;
        std::u16string strBoundary;
        int32_t nOffset = ParseHttpResponseHeader(nLength, pData, nLineEnd, strBoundary);
        if (nOffset > 0) {
            nOffset = std::min(nOffset, nLength);
            pData += nOffset;
            nLength -= nOffset;
        }
    }
    StoreBody(pData, nLength);
}

void CIPCameraReceive::CollectResponseHeader(const BYTE* pData, int32_t nLength)
{
    // Never negative, because the collected header is never allowed past kMaxResponseHeader.
    const size_t nRoom = static_cast<size_t>(kMaxResponseHeader) - m_responseHeader.size();
    // Example: with 16000 bytes collected, a 1000-byte chunk gives 384; the rest is stored as body
    // below if the header ends within them.
    const size_t nTake = std::min(nRoom, static_cast<size_t>(nLength));
    m_responseHeader.insert(m_responseHeader.end(), pData, pData + nTake);

    const int32_t nStatusLineEnd = StatusLineEnd(m_responseHeader);
    const int32_t nHeaderSize = static_cast<int32_t>(m_responseHeader.size());
    // FindHeaderEnd needs the line-end kind, so it runs only after the status line has ended.
    const int32_t nEnd = nStatusLineEnd < 0 ? -1 : FindHeaderEnd(nHeaderSize, m_responseHeader.data(), nStatusLineEnd);
    if (nEnd < 0) {
        if (nHeaderSize >= kMaxResponseHeader) {
            Wipe(m_responseHeader);
            m_bHeaderRejected = 1;
            // Counts as answered, so the back-off of a rejected stream may grow up to the timeout.
            m_bAnswered.store(1);
            SetDisconnected();
        }
        return;
    }
    // The camera answered: what follows is no failed connect, whatever the answer says.
    m_bAnswered.store(1);

    int32_t nLineEnd = kLineEndUnknown;
    std::u16string strBoundary;
    const int32_t nOffset = ParseHttpResponseHeader(nEnd, m_responseHeader.data(), nLineEnd, strBoundary);
    // Rejected when parsing fails, no line end is known or no boundary was found.
    if (nOffset <= 0 || nLineEnd == kLineEndUnknown || strBoundary.empty()) {
        Wipe(m_responseHeader);
        m_bHeaderRejected = 1;
        SetDisconnected();
        return;
    }
    // A boundary of "myboundary", in any letter case, is used as "--myboundary".
    if (AsciiToLower(strBoundary) == u"myboundary")
        strBoundary = u"--myboundary";
    m_nLineEnd = nLineEnd;
    m_strBoundary = std::move(strBoundary);
    m_bHeaderParsed = 1;

    // The bytes after the header's end are the start of the body, stored before the untaken rest
    // of this chunk so the stream keeps its order.
    std::vector<BYTE> header;
    header.swap(m_responseHeader);
    StoreBody(header.data() + nEnd, nHeaderSize - nEnd);
    Wipe(header);
    StoreBody(pData + nTake, nLength - static_cast<int32_t>(nTake));
}

void CIPCameraReceive::StoreBody(const BYTE* pData, int32_t nLength)
{
    if (nLength <= 0)
        return;
    const DWORD dwNow = timeGetTime();
    {
        CCriticalSectionGuard guard(m_csLastData);
        m_dwLastDataTime = dwNow;
    }
    {
        CCriticalSectionGuard guard(m_csStatistics);
        CountReceivedBytes(m_statistics, nLength, dwNow);
    }
    // Compared in 64 bits; the free room is the buffer size minus m_nFilled.
    const auto fits = [&] { return static_cast<int64_t>(nLength) <= static_cast<int64_t>(m_nBufferSize) - m_nFilled; };
    // Consumed bytes are moved only when the chunk would not fit otherwise.
    if (!fits())
        CompactBuffer();
    // The frame thread empties a full buffer part by part: give it the time of a few hand-overs
    // (the camera waits meanwhile) before anything buffered is given up.
    for (int nTurn = 0; !fits() && nTurn < kRoomWaitTurns && m_bRunning.load() != 0; ++nTurn) {
        LeaveCriticalSection(&m_csBuffer);
        WaitForSingleObject(m_hRoomEvent, kFrameWait);
        EnterCriticalSection(&m_csBuffer);
        CompactBuffer();
    }
    // The buffer is never smaller than kBufferSize and OnData rejects longer chunks, so the chunk
    // fits once everything is dropped.
    if (!fits()) {
        // Nothing taken from a full buffer: whatever it holds cannot become a part.
        m_nFilled = 0;
        m_nConsumed = 0;
        m_nSearched = 0;
    }
    memcpy(m_pBuffer.get() + m_nFilled, pData, static_cast<size_t>(nLength));
    m_nFilled += nLength;
    SetEvent(m_hDataEvent);
}

BOOL CIPCameraReceive::CompactBuffer()
{
    if (m_nConsumed == 0)
        return FALSE;
    // Example: filled 900, consumed 300 moves 600 bytes to the front, and then filled is 600 and
    // consumed is 0.
    const int32_t nRemaining = m_nFilled - m_nConsumed;
    if (nRemaining > 0)
        memmove(m_pBuffer.get(), m_pBuffer.get() + m_nConsumed, static_cast<size_t>(nRemaining));
    m_nFilled = nRemaining;
    m_nConsumed = 0;
    return TRUE;
}

// Moves the unconsumed bytes into a buffer of nSize bytes; false, with nothing changed, when they
// do not fit or the memory is not there.
bool CIPCameraReceive::ResizeBuffer(int32_t nSize)
{
    const int32_t nRemaining = m_nFilled - m_nConsumed;
    if (nSize < nRemaining)
        return false;
    // A failed allocation leaves the old buffer and every index unchanged.
    std::unique_ptr<BYTE[]> pBuffer(new (std::nothrow) BYTE[static_cast<size_t>(nSize)]);
    if (!pBuffer)
        return false;
    if (nRemaining > 0)
        memcpy(pBuffer.get(), m_pBuffer.get() + m_nConsumed, static_cast<size_t>(nRemaining));
    m_pBuffer = std::move(pBuffer);
    m_nBufferSize = nSize;
    m_nFilled = nRemaining;
    m_nConsumed = 0;
    return true;
}

// Grows the buffer when the part at the front of the window needs more room than it has, with one
// receive beside it; by half at least, so that a part searched for its end does not grow it
// receive by receive.
bool CIPCameraReceive::GrowBufferFor(int32_t nWindowBytes)
{
    // Example: a 1,000,000-byte buffer whose part needs more than that with kChunkRoom grows to
    // the larger of that need and 1,500,000, never past kMaxBufferSize.
    const int64_t nRoom = static_cast<int64_t>(nWindowBytes) + kChunkRoom;
    if (nRoom <= m_nBufferSize)
        return false;
    // Growing starts the count of small parts again.
    m_nSmallParts = 0;
    const int64_t nHalfAgain = static_cast<int64_t>(m_nBufferSize) * 3 / 2;
    const int64_t nSize = std::min<int64_t>(kMaxBufferSize, std::max(nRoom, nHalfAgain));
    return ResizeBuffer(static_cast<int32_t>(nSize));
}

// A grown buffer is kept while large parts come; after kShrinkAfterParts parts in a row that fit
// the first size it returns to that size.
void CIPCameraReceive::ShrinkBufferAfter(int32_t nPartBytes)
{
    if (m_nBufferSize == kBufferSize)
        return;
    // A part that would not fit the first size with a receive beside it resets the count.
    if (static_cast<int64_t>(nPartBytes) + kChunkRoom > kBufferSize) {
        m_nSmallParts = 0;
        return;
    }
    m_nSmallParts = std::min(m_nSmallParts + 1, kShrinkAfterParts);
    // Shrinking waits until the unconsumed bytes plus one receive fit the first size; until then
    // the count stays at the limit and is tried again after each part.
    if (m_nSmallParts == kShrinkAfterParts && m_nFilled - m_nConsumed + kChunkRoom <= kBufferSize &&
        ResizeBuffer(kBufferSize))
        m_nSmallParts = 0;
}

// ---- the frame thread --------------------------------------------------------------------------

void CIPCameraReceive::Consume(int32_t nBytes) { m_nConsumed += std::clamp(nBytes, 0, m_nFilled - m_nConsumed); }

// The caller holds m_csBuffer.
bool CIPCameraReceive::TakePart(std::vector<BYTE>& part, int32_t& nType)
{
    if (m_bHeaderParsed == 0 || m_strBoundary.empty())
        return false;
    const int32_t nBoundary = static_cast<int32_t>(m_strBoundary.size());
    bool bRoomMade = false;
    bool bTaken = false;
    // Every step consumes bytes or ends the loop, so it ends within the buffered bytes.
    for (;;) {
        // The window is the unconsumed bytes; m_nSearched lets the cutter go on where its last
        // search stopped.
        const BYTE* pWindow = m_pBuffer.get() + m_nConsumed;
        const PartCut cut = CutNextPart(pWindow, m_nFilled - m_nConsumed, m_nLineEnd, m_strBoundary.c_str(), nBoundary,
                                        kMaxWindow, kMaxPartHeader, m_nSearched);
        // The search position is relative to the window, so it stays valid when GrowBufferFor
        // moves the bytes to a new buffer.
        if (cut.action == PartCut::Action::Wait) {
            m_nSearched = cut.nSearched;
            bRoomMade = GrowBufferFor(cut.nWanted) || bRoomMade;
            break;
        }
        // Every other action moves the window's start, so the search starts over.
        m_nSearched = 0;
        if (cut.action == PartCut::Action::Take) {
            part.assign(pWindow + cut.nContentOffset, pWindow + cut.nContentOffset + cut.nContentLength);
            nType = cut.nType;
            bTaken = true;
        }
        // A skip consumes bytes without a part and the loop goes on.
        Consume(cut.nConsume);
        bRoomMade = true;
        if (bTaken) {
            // Given the whole consumed size, part header included.
            ShrinkBufferAfter(cut.nConsume);
            break;
        }
    }
    // The bytes stay until a chunk needs their room: StoreBody compacts then.
    if (bRoomMade)
        SetEvent(m_hRoomEvent);
    return bTaken;
}

UINT CIPCameraReceive::FrameThreadProc(void* pArgument)
{
    std::unique_ptr<FrameThreadArgument> argument(static_cast<FrameThreadArgument*>(pArgument));
    if (!argument || argument->pReceiver == nullptr)
        return 0;
    // This copy keeps the state alive after an abandoning join drops the receiver's copy.
    const std::shared_ptr<FrameThreadState> pState = argument->pState;
    t_pFrameState = pState.get();
    try {
        argument->pReceiver->ProcessFrames(*pState);
    } catch (...) {
    }
    t_pFrameState = nullptr;
    return 0;
}

// Does nothing off a frame thread; on one, it starts the grace period of JoinFrameThreadLocked.
void CIPCameraReceive::MarkNotifyCall()
{
    if (t_pFrameState == nullptr)
        return;
    std::lock_guard<std::mutex> lock(t_pFrameState->mutex);
    t_pFrameState->bInNotify = true;
}

void CIPCameraReceive::ProcessFrames(FrameThreadState& state)
{
    std::vector<BYTE> part;
    bool bFailureReported = false;
    while (m_bRunning.load() != 0) {
        // Read before the take: the bytes a connection stored before it was marked lost are taken
        // first, so a loss seen here with nothing to take leaves nothing behind.
        const bool bLost = IsDisconnected();
        int32_t nType = kPartNone;
        bool bTaken = false;
        try {
            CCriticalSectionGuard guard(m_csBuffer);
            // part.assign may throw while copying; the catch below handles that.
            bTaken = TakePart(part, nType);
        } catch (...) {
            // Out of memory while copying a part: start over on a new connection.
            SetDisconnected();
            return;
        }
        if (!bTaken) {
            // Reported once per run, and only when no timers reconnect; the wait below repeats
            // until the run ends.
            if (bLost && !bFailureReported && m_bReconnects.load() == 0) {
                bFailureReported = true;
                ReportFailure();
            }
            // Wakes on new data or after kFrameWait, whichever comes first.
            WaitForSingleObject(m_hDataEvent, kFrameWait);
            continue;
        }
        m_bPartTaken.store(1);
        if (nType == kPartJpeg) {
            CCriticalSectionGuard guard(m_csStatistics);
            CountJpegFrame(m_statistics);
        }
        {
            // Checked under the state mutex, so no hand-over starts once the run has been ended.
            std::lock_guard<std::mutex> lock(state.mutex);
            if (m_bRunning.load() == 0)
                return;
            state.bHandingOver = true;
            state.bInNotify = false;
        }
        HandOver(part, nType);
        {
            std::lock_guard<std::mutex> lock(state.mutex);
            state.bHandingOver = false;
            state.bInNotify = false;
            // Abandoned: the receiver may already be freed, so the thread returns without
            // notifying; the state itself lives on through the shared pointer.
            if (state.bAbandoned)
                return;
            state.changed.notify_all();
        }
    }
}

void CIPCameraReceive::HandOver(std::vector<BYTE>& part, int32_t nType)
{
    const int32_t nSize = static_cast<int32_t>(part.size());
    // Only the first JPEG part in the receiver's lifetime is probed, because ResetParserState does
    // not clear this flag; a part that fails the probe marks the connection lost but is still
    // handed over.
    if (m_bFirstFrameSeen == 0 && nType == kPartJpeg) {
        m_bFirstFrameSeen = 1;
        int32_t nWidth = 0;
        int32_t nHeight = 0;
        int32_t nComponents = 0;
        CJpegDecoder decoder;
        if (!decoder.GetInfo(part.data(), nSize, nWidth, nHeight, nComponents))
            SetDisconnected();
        else if (m_pSession != nullptr)
            m_pSession->OnStreamInfo(nWidth, nHeight, nComponents);
    }
    // An exception from OnFrame is swallowed, so the frame thread keeps taking parts.
    try {
        if (m_pSession != nullptr)
            m_pSession->OnFrame(part.data(), nSize);
    } catch (...) {
    }
}
