#pragma once
// VormelMP4IPCameraControl: the camera control object. It holds everything a stream needs (the
// RTSP session driver, the frame FIFO, both decoders, the HTTP session, the connection record, the
// picture buffers and their locks) and is driven through IVormelMP4IPCameraControl.
//
// Its threads, its locks in their order and how a stop reaches the threads: control/README.md.

#include <atomic>
#include <memory>
#include <string>

#include "control/camera_control_interface.h"
#include "control/http_stream.h"
#include "control/rtsp_stream.h"
#include "control/watchdog_decision.h"
#include "decoding/jpeg/jpeg_decoder.h"
#include "decoding/video_decoder.h"
#include "http_client/ip_camera_connect_params.h"
#include "http_client/ip_camera_receive_notify.h"
#include "http_client/ip_camera_session.h"
#include "http_client/reconnect_worker.h"
#include "platform/com/control_base.h"
#include "platform/com/stock_properties.h"
#include "platform/win32/critical_section.h"
#include "rtsp_client/framed_fifo_buffer.h"
#include "rtsp_client/rtsp_client_connection.h"

class VormelMP4IPCameraControl : public CStockPropImpl<VormelMP4IPCameraControl, IVormelMP4IPCameraControl>,
                                 public CComControlBase,
                                 public CIPCameraReceiveNotify {
public:
    static constexpr OLECHAR kDefaultCaption[] = u"Vormel MP4 IP Camera Control";
    static constexpr OLECHAR kSupportedFormats[] = u"H264;MPEG4;MJPEG";
    // Values of m_nStreamState.
    static constexpr LONG kStreamIdle = 0;
    static constexpr LONG kStreamHttp = 1;
    static constexpr LONG kStreamRtsp = 2;

    VormelMP4IPCameraControl();
    // Stops whatever still runs (destroying the window first when it is still there) and waits for
    // the hand-overs and timer callbacks still inside the object.
    ~VormelMP4IPCameraControl() override;

    static const ControlClassInfo& ClassInfo();
    static std::span<const InterfaceEntry> InterfaceTable();
    static std::span<const DispatchMember> DispatchTable();
    static CComModuleLock* ModuleLock();
    // Creation function of the class factory.
    static HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject);
    // Registers or unregisters the class, its ProgIDs and its library (module_registration.cpp).
    static HRESULT UpdateRegistry(BOOL bRegister);
    // The type library of the module holding the class (module_registration.cpp).
    static HRESULT LoadTypeLibrary(ITypeLib** ppTypeLib);

    // IVormelMP4IPCameraControl beyond the stock properties. Null out-pointers: E_INVALIDARG.
    HRESULT put_URL(BSTR newVal) override;
    HRESULT get_URL(BSTR* pVal) override;
    HRESULT put_EnableResize(VARIANT_BOOL newVal) override;
    HRESULT get_EnableResize(VARIANT_BOOL* pVal) override;
    HRESULT GetVideoWidth(LONG* pVal) override;
    HRESULT GetVideoHeight(LONG* pVal) override;
    // The ProductVersion of the library's own version block (version_query.cpp).
    HRESULT GetControlVersion(ULONG* pVal) override;
    HRESULT GetSupportedFormats(BSTR* pVal) override;

    // Creates and starts the permanent HTTP session and arms the watchdog, also when the start
    // failed (the watchdog then retries until the camera answers). E_FAIL when no session could be
    // created; otherwise S_OK.
    virtual HRESULT StartHttpSession();
    // The one stop operation of both stream roads; always S_OK.
    virtual HRESULT Disconnect();
    // Starts a stream for the address; bTCP asks an RTSP stream for RTP over the RTSP connection.
    HRESULT Connect(std::u16string strURL, BOOL bTCP);

    // The control's watchdogs of the HTTP and RTSP roads (100 ms, periodic) and the RTSP check
    // (one-shot); the user value is the control.
    static void WatchdogTimerProc(UINT uTimerID, UINT uMsg, DWORD_PTR dwUser, DWORD_PTR dw1, DWORD_PTR dw2);
    static void RtspWatchdogTimerProc(UINT uTimerID, UINT uMsg, DWORD_PTR dwUser, DWORD_PTR dw1, DWORD_PTR dw2);
    static void RtspFallbackTimerProc(UINT uTimerID, UINT uMsg, DWORD_PTR dwUser, DWORD_PTR dw1, DWORD_PTR dw2);
    // The RTSP decode thread; its argument is the control. Always 0: a picture the control cannot
    // take is skipped.
    static UINT DecodeThreadProc(void* pControl);

    // Closing also stops the stream, window or not.
    HRESULT Close(DWORD dwSaveOption) override;
    HRESULT InterfaceSupportsErrorInfo(REFIID riid) override;
    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD dwMsgMapID) override;

    // CIPCameraReceiveNotify.
    void OnError(DWORD dwStatus) override;
    int32_t OnFrameReceived(const BYTE* pData, int32_t nSize, int32_t nKind) override;
    // One JPEG picture of the HTTP stream, on the session's frame thread.
    void OnHttpFrame(const BYTE* pData, int32_t nSize);

    // The displayed size: the renderers write it and the accessors read it under the property
    // lock, so that a width is never paired with another picture's height.
    void SetDisplaySize(LONG nWidth, LONG nHeight);
    void GetDisplaySize(LONG& nWidth, LONG& nHeight);

    // Presentation (presentation.cpp). The renderers run on the thread that decoded, with the frame
    // lock held and a valid picture in the source buffer; they turn it into the back buffer (cropped
    // to its centre, or scaled with its aspect ratio to fit the client area) without the display
    // lock and then swap it with the display buffer under it; the caller invalidates the window
    // afterwards.
    void RenderCropped();
    void RenderScaled();
    // Zero-fills the display buffer and keeps it and its size: after a stop the next connection
    // shows black at the last displayed size until its first picture.
    void ClearDisplay();
    // Paints the display buffer centred on black, or without a picture the BackColor fill with the
    // caption, through one off-screen bitmap copied to the target at the bounds' corner.
    HRESULT OnDraw(const CONTROL_DRAWINFO& di) override;
    // Takes a decoded picture (DecodedFrame layout: B, G, R rows padded to 4 bytes, top row first)
    // the way a decode path does: under the frame lock it becomes the source picture, is rendered
    // as EnableResize asks, and the window is invalidated. For tests and benchmarks without a camera.
    // E_INVALIDARG for a null picture or a side outside 1..16384; E_OUTOFMEMORY when the source
    // buffer cannot be had.
    HRESULT PresentDecodedPicture(const BYTE* pPicture, LONG nWidth, LONG nHeight);

    // Connection state: kStreamIdle, kStreamHttp or kStreamRtsp.
    std::atomic<LONG> m_nStreamState{kStreamIdle};
    CRTSPClientConnection m_rtspConnection;
    std::unique_ptr<CIPCameraSession> m_pCameraSession;
    // The last address whose connect succeeded.
    std::u16string m_strURL;
    CUmcVideoDecoder m_videoDecoder;
    CJpegDecoder m_jpegDecoder;
    CFramedFifoBuffer m_frameFifo;
    // The RTSP decode thread: null before the first one, INVALID_HANDLE_VALUE after a stop.
    HANDLE m_hDecodeThread = nullptr;
    std::atomic<int32_t> m_bDecodeRunning{0};
    IPCameraConnectParams m_connectParams;
    CRITICAL_SECTION m_csFrame;
    CRITICAL_SECTION m_csProperties;
    CRITICAL_SECTION m_csWatchdog;
    // The display lock: the display buffer and the displayed size, between the renderers' swap, the
    // clearing on stop and painting. It is taken inside the frame lock and encloses only the
    // property lock (for the displayed size).
    CRITICAL_SECTION m_csDisplay;
    std::atomic<DWORD> m_dwWatchdogTimeout{0};
    // The watchdog's time marks (see watchdog_decision.h), under the watchdog lock.
    DWORD m_dwLastActivity = 0;
    DWORD m_dwLastRestart = 0;
    DWORD m_dwLastRetry = 0;
    DWORD m_dwRetryDelay = 0;
    std::atomic<UINT> m_uHttpWatchdogTimer{0};
    std::atomic<UINT> m_uRtspCheckTimer{0};
    // The RTSP road's watchdog: its timer, its marks (under the watchdog lock: the last unit taken,
    // the connect or the last reconnect, and the back-off) and the worker that reconnects.
    std::atomic<UINT> m_uRtspWatchdogTimer{0};
    WatchdogMarks m_rtspWatchdogMarks;
    CReconnectWorker m_rtspWorker;
    // A check that found the connection busy looks again through this timer.
    std::atomic<UINT> m_uRtspCheckRetry{0};
    LONG m_nDisplayHeight = 0;
    LONG m_nDisplayWidth = 0;
    LONG m_nSourceWidth = 0;
    LONG m_nSourceHeight = 0;
    // While it exists it holds a picture of m_nSourceWidth x m_nSourceHeight (PrepareSourceBuffer).
    std::unique_ptr<BYTE[]> m_pSourceBuffer;
    std::unique_ptr<BYTE[]> m_pDisplayBuffer;
    // The next picture is rendered here, under the frame lock alone, and then swapped with the
    // display buffer; it keeps the picture shown before, and is reused while the size stays.
    std::unique_ptr<BYTE[]> m_pBackBuffer;
    LONG m_nBackWidth = 0;
    LONG m_nBackHeight = 0;
    VARIANT_BOOL m_bEnableResize = VARIANT_TRUE;
    // Black until the container gives a colour (quick activation, loaded properties or a put).
    OLE_COLOR m_clrBackColor = 0x00000000;
    CBstr m_bstrCaption;
    BOOL m_bEnabled = TRUE;

    // The connection lock (see control/README.md).
    CRITICAL_SECTION m_csConnection;
    // Changes at every stop: a picture, a unit or a check of an earlier connection finds another
    // number and does nothing; a JPEG decode gives up when it changes.
    std::atomic<uint32_t> m_nConnection{0};
    // The connection number once the last Disconnect had stopped everything (connection lock).
    uint32_t m_nStoppedConnection = 0;
    // Set by every stop mark (manual reset); armed again once a Disconnect has stopped everything.
    // The sessions' connection attempts and the probe's wait end when it is set.
    HANDLE m_hStopEvent = nullptr;
    // The probe's connection attempt timed out: the permanent session makes its first attempt on
    // its worker, so that put_URL waits for one time-out only (connection lock).
    bool m_bFirstConnectOnWorker = false;
    // The connections the running decode thread and the pending RTSP check belong to.
    std::atomic<uint32_t> m_nDecodeConnection{0};
    std::atomic<uint32_t> m_nCheckConnection{0};
    // An RTSP session thread that had not ended within its wait at the last stop; the next RTSP
    // connect waits for it before it sets the driver's fields.
    HANDLE m_hRtspThreadEnding = nullptr;
    // Runs the session's reconnects for the watchdog, off the timer thread.
    CReconnectWorker m_watchdogWorker;
    // Picture hand-overs and timer callbacks inside the object now.
    std::atomic<int32_t> m_nCallsInFlight{0};

protected:
    void OnQuickActivate(const QACONTAINER& container) override;

    // Test seams. The delay of the RTSP check; a test shortens it to run in moments.
    DWORD m_dwRtspCheckDelay = kRtspCheckDelay;
    // Puts the control in a stream state without a camera: kStreamHttp or kStreamRtsp as a stream
    // stands before its first picture, kStreamIdle as a stop leaves it. Presentation and the
    // picture hand-over are tested and measured through it.
    void EnterStreamState(LONG nState) { m_nStreamState = nState; }
    // A stream thread is about to take the frame lock for a picture (HTTP) or a unit (RTSP); a test
    // parks the thread here to make a race happen when it wants it.
    enum class FrameLockSite { HttpPicture, RtspUnit };
    virtual void OnBeforeFrameLock(FrameLockSite) {}
    // A picture was rendered into the back buffer and is about to be swapped in (frame lock held);
    // a test parks the renderer here to paint while a render is in progress.
    virtual void OnBeforeDisplaySwap() {}
    // A decoded picture was rendered into the display buffer (frame lock held); the window is
    // invalidated right after. The benchmark times the way to the paint from here.
    virtual void OnPictureRendered() {}

private:
    // Marks a stop where every thread of the connection sees it at once, holding no lock: state 0,
    // the decode thread told to end, a new connection number and the stop event.
    void MarkStop();
    // A stop was marked after the last Disconnect: a connect under way gives up what is left.
    bool StopPending() const { return m_nConnection.load() != m_nStoppedConnection; }
    // Under the frame lock: gives the back buffer the size (nWidth, nHeight), replacing it when the
    // size changes. False when there is no buffer to render into (allocation failed or the size is
    // beyond the cap).
    bool PrepareBackBuffer(LONG nWidth, LONG nHeight);
    // Under the frame lock: swaps the back buffer with the display buffer under the display lock;
    // its size becomes the displayed size, also when it could not be had (nothing is then shown).
    void SwapInBackBuffer();
    // Under the display lock: draws the display buffer centred into hdc (bounds of nWidth x nHeight
    // at the origin) while a stream runs; false when there is no picture to draw.
    bool DrawPicture(HDC hdc, LONG nWidth, LONG nHeight);
    // The BackColor fill and the caption centred on its baseline.
    void DrawIdlePicture(HDC hdc, LONG nWidth, LONG nHeight);

    // Counts a call of another thread in m_nCallsInFlight for its lifetime.
    class CCallInFlight {
    public:
        explicit CCallInFlight(std::atomic<int32_t>& nCalls);
        ~CCallInFlight();
        CCallInFlight(const CCallInFlight&) = delete;
        CCallInFlight& operator=(const CCallInFlight&) = delete;

    private:
        std::atomic<int32_t>& m_nCalls;
    };

    // Waits until no hand-over or timer callback is inside the object.
    void WaitForCallsInFlight();
    // A timer callback's body: the control in dwUser (none: nothing), counted, every exception caught.
    static void RunTimerCallback(DWORD_PTR dwUser, void (VormelMP4IPCameraControl::*pCallback)());
    // Under the frame lock: gives the source buffer room for a picture of nWidth x nHeight,
    // replacing it when the size changes. Its size in bytes, or 0 when the size is refused (beyond
    // kMaxSourcePixels) or memory is short.
    uint64_t PrepareSourceBuffer(int32_t nWidth, int32_t nHeight);
    // Under the frame lock, after a successful decode: renders as EnableResize asks and invalidates.
    void RenderDecodedPicture();

    // The HTTP road (http_stream.cpp). The stop kills the watchdog, ends its worker and stops and
    // deletes the session.
    HRESULT ConnectHttp(const std::u16string& strURL);
    void StopHttp();
    void OnWatchdogTick();
    // On the worker: asks the session how it stands and reconnects it when the watchdog says so.
    void WatchdogLook();
    // Runs action(WatchdogMarks&) on the watchdog's marks under the watchdog lock.
    template <class Action>
    auto UpdateWatchdogMarks(Action action);

    // The RTSP road (rtsp_stream.cpp). The stop kills the watchdog, ends its worker and stops the
    // session.
    HRESULT ConnectRtsp(const std::u16string& strURL, BOOL bTCP);
    void StopRtsp();
    // One RTSP session with its check and its decode thread, and its stop: the check killed, the
    // RTSP thread ended (waiting for it a bounded time) and the decode thread, then the decoder and
    // the FIFO closed. The start gives E_INVALIDARG for an address the RTSP client cannot be given
    // (nothing started) and E_OUTOFMEMORY when the frame FIFO, the check's timer, the decode thread
    // or the session's thread cannot be had (what was started stopped again, the session marked
    // ended). The watchdog's reconnect is a stop and a start.
    HRESULT StartRtspSession(const std::u16string& strURL, BOOL bTCP);
    void StopRtspSession();
    // The start's steps: the FIFO, the check, the decode thread, then the session; false at the
    // first that cannot be had.
    bool StartRtspSessionParts(const std::string& strAddress, BOOL bTCP);
    // Kills the pending check and its retry and waits for their callbacks (at once on the timer
    // thread, where only the calling callback can run).
    void KillRtspCheck();
    void OnRtspCheck();
    void OnRtspWatchdogTick();
    // On the worker: connects the session again when the watchdog says so.
    void RtspWatchdogLook();
    UINT RunDecodeThread();
    // Takes one unit from the FIFO and decodes it; false when there was none.
    bool DecodeOneUnit(uint8_t* pUnit, uint32_t nConnection);
};
