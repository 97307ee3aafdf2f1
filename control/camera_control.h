#pragma once
// VormelMP4IPCameraControl: the camera control object. It holds everything a stream needs (the
// RTSP session driver, the frame FIFO, both decoders, the HTTP session, the connection record, the
// picture buffers and the three locks) and is driven through IVormelMP4IPCameraControl.
//
// Locks: the frame lock is the outer one; the property lock and the watchdog lock are taken briefly
// inside it, never the other way round.

#include <atomic>
#include <memory>
#include <string>

#include "control/camera_control_interface.h"
#include "control/ip_camera_connect_params.h"
#include "decoding/jpeg/jpeg_decoder.h"
#include "decoding/video_decoder.h"
#include "http_client/ip_camera_receive_notify.h"
#include "http_client/ip_camera_session.h"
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

    VormelMP4IPCameraControl();
    // Stops whatever still runs (destroying the window first when it is still there) and waits for
    // the timer callbacks that could reach the object.
    ~VormelMP4IPCameraControl() override;

    static const ControlClassInfo& ClassInfo();
    static std::span<const InterfaceEntry> InterfaceTable();
    static std::span<const DispatchMember> DispatchTable();
    static CComModuleLock* ModuleLock();
    // Creation function of the class factory.
    static HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject);
    // Registers or unregisters the class, its ProgIDs and its library (module_registration.cpp).
    static HRESULT UpdateRegistry(BOOL bRegister);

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

    // The one stop operation of both stream roads; always S_OK.
    virtual HRESULT Disconnect();
    // Starts a stream for the address; bTCP asks an RTSP stream for RTP over the RTSP connection.
    HRESULT Connect(std::u16string strURL, BOOL bTCP);

    // Closing also stops the stream, window or not.
    HRESULT Close(DWORD dwSaveOption) override;
    HRESULT InterfaceSupportsErrorInfo(REFIID riid) override;
    BOOL ProcessWindowMessage(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam, LRESULT& lResult,
                              DWORD dwMsgMapID) override;

    // CIPCameraReceiveNotify.
    void OnError(DWORD dwStatus) override;
    int32_t OnFrameReceived(const BYTE* pData, int32_t nSize, int32_t nKind) override;

    // The displayed size: the renderers write it and the accessors read it under the property
    // lock, so that a width is never paired with another picture's height.
    void SetDisplaySize(LONG nWidth, LONG nHeight);
    void GetDisplaySize(LONG& nWidth, LONG& nHeight);

    // Presentation (presentation.cpp). The renderers run on the thread that decoded, with the frame
    // lock held and a valid picture in the source buffer; they turn it into the display buffer
    // (cropped to its centre, or scaled with its aspect ratio to fit the client area), and the caller
    // invalidates the window afterwards.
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

    // Connection state: 0 idle, 1 HTTP stream, 2 RTSP stream.
    std::atomic<LONG> m_nStreamState{0};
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
    // The display lock: the display buffer and the displayed size, between the renderers, the
    // clearing on stop and painting. It is taken inside the frame lock and encloses only the
    // property lock (for the displayed size).
    CRITICAL_SECTION m_csDisplay;
    std::atomic<DWORD> m_dwWatchdogTimeout{0};
    DWORD m_dwLastActivity = 0;
    std::atomic<DWORD> m_dwLastRestart{0};
    std::atomic<UINT> m_uHttpWatchdogTimer{0};
    std::atomic<UINT> m_uRtspCheckTimer{0};
    LONG m_nDisplayHeight = 0;
    LONG m_nDisplayWidth = 0;
    LONG m_nSourceWidth = 0;
    LONG m_nSourceHeight = 0;
    std::unique_ptr<BYTE[]> m_pSourceBuffer;
    std::unique_ptr<BYTE[]> m_pDisplayBuffer;
    VARIANT_BOOL m_bEnableResize = VARIANT_TRUE;
    // Black until the container gives a colour (quick activation, loaded properties or a put).
    OLE_COLOR m_clrBackColor = 0x00000000;
    CBstr m_bstrCaption;
    BOOL m_bEnabled = TRUE;

protected:
    void OnQuickActivate(const QACONTAINER& container) override;

private:
    // Kills the two timers and waits until none of their callbacks runs.
    void StopTimers();
    // With the display lock held: gives the display buffer the displayed size (nWidth, nHeight),
    // replacing it when the size changes and storing the size before allocating. False when there
    // is no buffer to render into (allocation failed or the size is beyond the cap).
    bool PrepareDisplayBuffer(LONG nWidth, LONG nHeight);
    // Under the display lock: draws the display buffer centred into hdc (bounds of nWidth x nHeight
    // at the origin) while a stream runs; false when there is no picture to draw.
    bool DrawPicture(HDC hdc, LONG nWidth, LONG nHeight);
    // The BackColor fill and the caption centred on its baseline.
    void DrawIdlePicture(HDC hdc, LONG nWidth, LONG nHeight);
};
