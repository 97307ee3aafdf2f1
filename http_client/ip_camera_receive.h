#pragma once
// Receives one camera's multipart/x-mixed-replace stream for a session: strips the response
// header, keeps the body in a receive buffer, cuts it into parts on a frame thread and hands each
// part to the session. Two 100 ms timers watch for a loss or a silence; the reconnection they ask
// for runs on the receiver's own worker thread, never on the timer dispatcher, which runs every
// timer of the process. A started receiver keeps reconnecting in place, with a back-off, until
// its time-out has passed without body bytes; then it asks the session to replace it.
//
// Threads and locks of the HTTP client: http_client/README.md.

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "http_client/ip_camera_connect_params.h"
#include "http_client/multipart_parser.h"
#include "http_client/receive_statistics.h"
#include "http_client/reconnect_worker.h"
#include "platform/win32/critical_section.h"
#include "platform/win32/synchronization.h"
#include "platform/win32/win_types.h"

class CIPCameraSession;
class CNetworkConnection;

class CIPCameraReceive {
public:
    // The receive buffer's first size; it grows for a part that needs more room, up to
    // kMaxBufferSize (larger parts are skipped), and returns to the first size once
    // kShrinkAfterParts parts in a row have fit it again.
    static constexpr int32_t kBufferSize = 1000000;
    static constexpr int32_t kMaxBufferSize = 16 * 1024 * 1024;
    static constexpr int32_t kShrinkAfterParts = 100;
    // Limits on header text, so that a header without end cannot hold the stream.
    static constexpr int32_t kMaxResponseHeader = 16384;
    static constexpr int32_t kMaxPartHeader = 16384;
    static constexpr UINT kTimerPeriod = 100;
    // Longest wait of the frame thread for new bytes when no complete part is buffered.
    static constexpr DWORD kFrameWait = 20;
    // Delay after the first failing connection attempt; it doubles with every further one. An
    // attempt without a complete response (refused, timed out, closed before the response header)
    // waits at most kMaxConnectBackoff, so that a camera back from a short outage is reached
    // within about a second; one that was answered but gave no part (a refusal, a stream that is
    // not multipart) waits up to the time-out.
    static constexpr DWORD kFirstBackoff = 100;
    static constexpr DWORD kMaxConnectBackoff = 1000;
    // How long Stop waits for a hand-over that is inside the notification before leaving the
    // frame thread to finish it on its own.
    static constexpr DWORD kHandOverGrace = 500;
    // How many frame-wait periods a chunk that does not fit waits for the frame thread to make room.
    static constexpr int kRoomWaitTurns = 100;

    CIPCameraReceive(IPCameraConnectParams params, CIPCameraSession* pSession, HRESULT* phr);
    virtual ~CIPCameraReceive();

    CIPCameraReceive(const CIPCameraReceive&) = delete;
    CIPCameraReceive& operator=(const CIPCameraReceive&) = delete;

    // Connects and starts the frame thread; with bStartTimers also the two timers and the worker.
    // The connection attempt ends at once when the session's stop events are signalled. Without
    // timers the receiver makes no further attempt: once its connection has ended (or been given
    // up as unusable) and nothing buffered is left to hand over, it tells the session
    // (CIPCameraSession::OnReceiverFailed).
    BOOL Start(BOOL bStartTimers);
    // Stops everything; a connection attempt of the worker that is under way ends at once.
    void Stop();
    // Replaces the connection of a started receiver (TRUE at once when not started or stopping).
    // FALSE when the new connection failed; the receiver stays started and its worker tries again.
    BOOL Reconnect();
    // The connection's state (CNetworkConnection::kStateIdle also when there is none), at once,
    // also while a connection attempt is under way.
    int32_t IsConnected();
    ReceiveStatistics GetStatistics();
    void SetStatistics(ReceiveStatistics statistics);
    // The result of the latest connection attempt (CNetworkConnection::Connect; 0 after a success).
    int32_t LastConnectResult() const { return m_nLastConnectResult.load(); }

    // From the connection's receive thread.
    void OnData(const BYTE* pData, int32_t nLength);
    void SetDisconnected();
    void ClearDisconnected();
    bool IsDisconnected();

    // Called by the session on the frame thread right before it calls the notification: from
    // then on the session and this receiver may be freed before the call returns.
    static void MarkNotifyCall();

    static UINT FrameThreadProc(void* pArgument);
    static void WatchdogTimerProc(UINT uTimerID, UINT uMsg, DWORD_PTR dwUser, DWORD_PTR dw1, DWORD_PTR dw2);
    static void ReconnectTimerProc(UINT uTimerID, UINT uMsg, DWORD_PTR dwUser, DWORD_PTR dw1, DWORD_PTR dw2);
    void OnWatchdogTimer();
    void OnReconnectTimer();

    struct FrameThreadState;

private:
    BOOL CompactBuffer();
    bool ResizeBuffer(int32_t nSize);
    bool GrowBufferFor(int32_t nWindowBytes);
    void ShrinkBufferAfter(int32_t nPartBytes);
    void ProcessFrames(FrameThreadState& state);
    bool TakePart(std::vector<BYTE>& part, int32_t& nType);
    void Consume(int32_t nBytes);
    void CollectResponseHeader(const BYTE* pData, int32_t nLength);
    void StoreBody(const BYTE* pData, int32_t nLength);
    void ResetParserState();
    void HandOver(std::vector<BYTE>& part, int32_t nType);
    BOOL ConnectLocked();
    void StartTimersLocked();
    void KillTimersLocked(UINT (&uKilled)[2]);
    // Ends the current run: clears m_bRunning, wakes and joins the frame thread, drops the
    // connection and resets the parser state. Timers are the caller's to kill.
    void EndRunLocked();
    bool StartFrameThreadLocked();
    void JoinFrameThreadLocked();
    void DropConnectionLocked();
    void SetConnection(CNetworkConnection* pConnection);
    // Tells the session that this receiver, which makes no attempt of its own, has failed for good.
    void ReportFailure();
    // Reconnects when the connection is lost and its back-off has passed, or when no body bytes
    // came for the time-out; on failure the next attempt follows the back-off, or, after the
    // time-out, the session is asked to replace this receiver.
    void ReconnectIfDue();
    // The connection is lost and the back-off since the last attempt has passed.
    bool LossDue();
    bool SilenceExceedsTimeout();

    CRITICAL_SECTION m_csBuffer;
    std::atomic<int32_t> m_bRunning{0};
    HANDLE m_hFrameThread = nullptr;
    std::shared_ptr<FrameThreadState> m_pFrameState;
    CRITICAL_SECTION m_csStart;
    CNetworkConnection* m_pConnection = nullptr;
    CRITICAL_SECTION m_csConnection;
    // Start succeeded and Stop has not run.
    std::atomic<int32_t> m_bStarted{0};
    // The current connection brought a complete response header (accepted or not).
    std::atomic<int32_t> m_bAnswered{0};
    CReconnectWorker m_worker;
    CRITICAL_SECTION m_csDisconnected;
    int32_t m_bDisconnected = 0;
    DWORD m_dwBackoff = 0;
    DWORD m_dwLastAttempt = 0;
    UINT m_uReconnectTimer = 0;
    UINT m_uWatchdogTimer = 0;
    DWORD m_dwLastDataTime = 0;
    CRITICAL_SECTION m_csLastData;
    DWORD m_dwTimeout;
    std::unique_ptr<BYTE[]> m_pBuffer;
    int32_t m_nBufferSize = kBufferSize;
    int32_t m_nFilled = 0;
    int32_t m_nConsumed = 0;
    // The cutter's search position in the window, kept while the window's start stays.
    int32_t m_nSearched = 0;
    // Parts taken in a row that fit the first buffer size.
    int32_t m_nSmallParts = 0;
    int32_t m_bHeaderParsed = 0;
    int32_t m_bHeaderRejected = 0;
    std::vector<BYTE> m_responseHeader;
    int32_t m_bFirstFrameSeen = 0;
    CRITICAL_SECTION m_csStatistics;
    ReceiveStatistics m_statistics{};
    CIPCameraSession* m_pSession;
    IPCameraConnectParams m_params;
    int32_t m_nLineEnd = kLineEndUnknown;
    std::u16string m_strBoundary;
    int32_t m_bReconnecting = 0;
    std::atomic<int32_t> m_bStopping{0};
    std::atomic<int32_t> m_bPartTaken{0};
    HANDLE m_hDataEvent = nullptr;
    HANDLE m_hRoomEvent = nullptr;
    // Set by Stop (manual reset): ends a connection attempt under way.
    HANDLE m_hStopEvent = nullptr;
    // Started with timers: the receiver reconnects by itself.
    std::atomic<int32_t> m_bReconnects{0};
    std::atomic<int32_t> m_nLastConnectResult{0};
};
