/*
 * Opens a TCP connection to the camera, sends the GET request built from m_params, and runs a
 * receive thread that passes each chunk from recv to the owner's OnData until Close runs or a
 * receive fails or ends. Connect and Close are serialised by m_csConnection, and Connect closes
 * any earlier connection first. The socket and the run flag are atomics so the receive thread
 * reads them without that lock, while the state value has its own lock. Connect returns
 * WSANOTINITIALISED when the constructor failed, because the receive buffer is then null.
 */
#include "http_client/network_connection.h"

#include <cstring>
#include <new>
#include <string>

#include "http_client/http_request.h"
#include "http_client/ip_camera_receive.h"
#include "platform/win32/text_conversion.h"

CNetworkConnection::CNetworkConnection(IPCameraConnectParams params, CIPCameraReceive* pOwner, HRESULT* phr)
    : m_pOwner(pOwner), m_params(params)
{
    WipeCredentials(params);
    InitializeCriticalSection(&m_csConnection);
    InitializeCriticalSection(&m_csState);
    WSADATA data{};
    HRESULT hr = S_OK;
    if (WSAStartup(MAKEWORD(1, 1), &data) != 0) {
        hr = E_FAIL;
    } else {
        // The buffer is allocated only after WSAStartup succeeded, so the destructor takes a
        // non-null buffer as the sign that WSACleanup is owed.
        m_pReceiveBuffer.reset(new (std::nothrow) BYTE[kReceiveBufferSize]);
        if (!m_pReceiveBuffer) {
            WSACleanup();
            hr = E_OUTOFMEMORY;
        }
    }
    if (phr != nullptr)
        *phr = hr;
}

CNetworkConnection::~CNetworkConnection()
{
    // Close joins the receive thread first, so nothing writes into the buffer while it is wiped.
    Close();
    if (m_pReceiveBuffer) {
        explicit_bzero(m_pReceiveBuffer.get(), kReceiveBufferSize);
        m_pReceiveBuffer.reset();
        WSACleanup();
    }
    WipeCredentials(m_params);
    DeleteCriticalSection(&m_csState);
    DeleteCriticalSection(&m_csConnection);
}

int32_t CNetworkConnection::FailConnect(int32_t nError)
{
    // Every call of this comes before the receive thread exists; the exchange leaves m_socket
    // invalid and closes the socket once.
    const SOCKET s = m_socket.exchange(INVALID_SOCKET);
    if (s != INVALID_SOCKET)
        winsock::closesocket(s);
    return nError;
}

int32_t CNetworkConnection::Connect(DWORD dwTimeout, std::span<const HANDLE> stopEvents)
{
    CCriticalSectionGuard guard(m_csConnection);
    if (!m_pReceiveBuffer)
        return WSANOTINITIALISED;
    // A second Connect on a live connection first ends the old receive thread.
    if (m_socket.load() != INVALID_SOCKET || m_hReceiveThread != nullptr)
        Close();

    const SOCKET s = winsock::socket(AF_INET, SOCK_STREAM, 0);
    if (s == INVALID_SOCKET)
        return WSAGetLastError();
    // Stored before the receive thread starts, since that thread reads the socket only from
    // m_socket.
    m_socket.store(s);

    const INT nBufferSize = kReceiveBufferSize;
    if (winsock::setsockopt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&nBufferSize),
                            sizeof(nBufferSize)) == SOCKET_ERROR)
        return FailConnect(WSAGetLastError());

    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    // Port 0 lets the system choose the local port.
    local.sin_port = 0;
    if (winsock::bind(s, reinterpret_cast<const sockaddr*>(&local), sizeof(local)) == SOCKET_ERROR)
        return FailConnect(WSAGetLastError());

    sockaddr_in remote{};
    remote.sin_family = AF_INET;
    const std::string address = WideToAnsi(m_params.szIPAddress);
    // Only a numeric IPv4 address is accepted; a host name ends here with WSAEADDRNOTAVAIL.
    if (inet_pton(AF_INET, address.c_str(), &remote.sin_addr) != 1)
        return FailConnect(WSAEADDRNOTAVAIL);
    remote.sin_port = htons(static_cast<uint16_t>(m_params.nPort));
    if (winsock::ConnectWithTimeout(s, reinterpret_cast<const sockaddr*>(&remote), sizeof(remote), dwTimeout,
                                    static_cast<DWORD>(stopEvents.size()), stopEvents.data()) == SOCKET_ERROR) {
        const int32_t nError = WSAGetLastError();
        // A failure that leaves no Winsock error is reported as a time-out.
        return FailConnect(nError != 0 ? nError : WSAETIMEDOUT);
    }

    // Set before the thread starts, or its loop would end at once.
    m_nRun.store(1);
    const uintptr_t hThread = _beginthreadex(nullptr, 0, &CNetworkConnection::ReceiveThreadStart, this, 0, nullptr);
    if (hThread == 0) {
        m_nRun.store(0);
        return FailConnect(kErrorNoReceiveThread);
    }
    m_hReceiveThread = reinterpret_cast<HANDLE>(hThread);

    std::string request = BuildHttpRequest(m_params);
    int32_t nResult = 0;
    size_t nSent = 0;
    // send may take only part of the request, so it is repeated from the first unsent byte.
    while (nSent < request.size()) {
        const INT n = winsock::send(s, request.data() + nSent, static_cast<INT>(request.size() - nSent), 0);
        if (n == SOCKET_ERROR || n == 0) {
            // Subtracting 10,000 sets a send failure apart from a connect failure, for example
            // 10054 becomes 54.
            nResult = WSAGetLastError() - 10000;
            break;
        }
        nSent += static_cast<size_t>(n);
    }
    WipeRequest(request);
    // On a send failure the receive thread and socket stay up until Close or the next Connect.
    if (nResult != 0)
        return nResult;
    SetState(kStateRequestSent);
    return 0;
}

int32_t CNetworkConnection::Close()
{
    CCriticalSectionGuard guard(m_csConnection);
    const SOCKET s = m_socket.load();
    if (s != INVALID_SOCKET) {
        winsock::shutdown(s, SD_RECEIVE);
        winsock::shutdown(s, SD_SEND);
    }
    m_nRun.store(0);
    if (m_hReceiveThread != nullptr) {
        // Close must never run on the receive thread, which would wait here for itself.
        WaitForSingleObject(m_hReceiveThread, INFINITE);
        CloseHandle(m_hReceiveThread);
        m_hReceiveThread = nullptr;
    }
    // Closed only once the receive thread has left recv: the number may be reused at once.
    if (s != INVALID_SOCKET) {
        winsock::closesocket(s);
        m_socket.store(INVALID_SOCKET);
    }
    SetState(kStateIdle);
    return 0;
}

int32_t CNetworkConnection::GetState()
{
    CCriticalSectionGuard guard(m_csState);
    return m_nState;
}

void CNetworkConnection::SetState(int32_t nState)
{
    CCriticalSectionGuard guard(m_csState);
    m_nState = nState;
}

UINT CNetworkConnection::ReceiveThreadStart(void* pConnection)
{
    static_cast<CNetworkConnection*>(pConnection)->ReceiveThreadProc();
    return 0;
}

void CNetworkConnection::ReceiveThreadProc()
{
    while (m_nRun.load() != 0) {
        const SOCKET s = m_socket.load();
        if (s == INVALID_SOCKET)
            break;
        // Each chunk overwrites the same buffer, so OnData must finish with the bytes before it
        // returns.
        const INT n = winsock::recv(s, reinterpret_cast<char*>(m_pReceiveBuffer.get()), kReceiveBufferSize, 0);
        // A closed connection ends the thread like an error, so the owner reconnects at once.
        if (n == SOCKET_ERROR || n == 0)
            break;
        // An exception from the owner is dropped, so the thread keeps receiving.
        try {
            if (m_pOwner != nullptr)
                m_pOwner->OnData(m_pReceiveBuffer.get(), n);
        } catch (...) {
        }
        SetState(kStateDataReceived);
    }
    // Runs on every exit from the loop, including the one that Close causes.
    try {
        if (m_pOwner != nullptr)
            m_pOwner->SetDisconnected();
    } catch (...) {
    }
}
