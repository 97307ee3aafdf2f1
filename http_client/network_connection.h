#pragma once
// The TCP side of one HTTP camera connection: connects with a time-out, sends the GET request and
// reads the response on a receive thread, handing every chunk to its owner unchanged.

#include <atomic>
#include <memory>
#include <span>

#include "http_client/ip_camera_connect_params.h"
#include "platform/win32/critical_section.h"
#include "platform/win32/synchronization.h"
#include "platform/win32/win_types.h"
#include "platform/win32/winsock.h"

class CIPCameraReceive;

class CNetworkConnection {
public:
    static constexpr int32_t kReceiveBufferSize = 10000;
    // Connect's result when the receive thread could not be started.
    static constexpr int32_t kErrorNoReceiveThread = -1;
    // Values of GetState.
    static constexpr int32_t kStateIdle = 0;
    static constexpr int32_t kStateRequestSent = 1;
    static constexpr int32_t kStateDataReceived = 2;

    // The object is usable only when *phr is S_OK; the owner deletes it otherwise.
    CNetworkConnection(IPCameraConnectParams params, CIPCameraReceive* pOwner, HRESULT* phr);
    virtual ~CNetworkConnection();

    CNetworkConnection(const CNetworkConnection&) = delete;
    CNetworkConnection& operator=(const CNetworkConnection&) = delete;

    // 0 when connected and the request was sent; otherwise the Winsock error of the failing step
    // (WSAETIMEDOUT when the camera did not answer in time, WSAEINTR when one of the owners' stop
    // events was signalled meanwhile), or that error minus 10,000 when only the request could not
    // be sent, or kErrorNoReceiveThread.
    int32_t Connect(DWORD dwTimeout, std::span<const HANDLE> stopEvents = {});

    // Shuts the socket, waits for the receive thread and closes the socket. Returns 0.
    int32_t Close();

    // kStateIdle, kStateRequestSent or kStateDataReceived.
    int32_t GetState();

    void ReceiveThreadProc();

private:
    static UINT ReceiveThreadStart(void* pConnection);
    int32_t FailConnect(int32_t nError);
    void SetState(int32_t nState);

    std::atomic<SOCKET> m_socket{INVALID_SOCKET};
    CRITICAL_SECTION m_csConnection;
    std::atomic<int32_t> m_nRun{0};
    HANDLE m_hReceiveThread = nullptr;
    CIPCameraReceive* m_pOwner;
    std::unique_ptr<BYTE[]> m_pReceiveBuffer;
    CRITICAL_SECTION m_csState;
    int32_t m_nState = kStateIdle;
    IPCameraConnectParams m_params;
};
