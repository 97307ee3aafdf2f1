#pragma once
// Winsock-shaped TCP sockets over BSD sockets.
//
// The socket calls live in namespace winsock because their Winsock names (socket, connect, send,
// ...) are also the POSIX ones: write winsock::send(...). Address types and constants (sockaddr_in,
// AF_INET, SOCK_STREAM, SOL_SOCKET, SO_RCVBUF, INADDR_ANY, INADDR_NONE, htons, inet_addr) are the
// system's own and keep their Winsock names and values.
//
// Every failing call returns SOCKET_ERROR (or INVALID_SOCKET) and sets the calling thread's last
// error, which WSAGetLastError reads, to the Winsock code of the failure (errno mapped).
//
// send never raises SIGPIPE. To stop a thread that is blocked in recv, call shutdown first (recv
// then returns 0 or SOCKET_ERROR) and closesocket only after that thread has left recv: a closed
// socket's number may be reused at once by the next socket opened anywhere in the process.

#include "platform/win32/win_types.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

using SOCKET = UINT_PTR;
inline constexpr SOCKET INVALID_SOCKET = ~static_cast<SOCKET>(0);
inline constexpr INT SOCKET_ERROR = -1;

inline constexpr INT SD_RECEIVE = 0;
inline constexpr INT SD_SEND = 1;
inline constexpr INT SD_BOTH = 2;

// Winsock error codes.
inline constexpr INT WSAEINTR = 10004;
inline constexpr INT WSAEBADF = 10009;
inline constexpr INT WSAEACCES = 10013;
inline constexpr INT WSAEFAULT = 10014;
inline constexpr INT WSAEINVAL = 10022;
inline constexpr INT WSAEMFILE = 10024;
inline constexpr INT WSAEWOULDBLOCK = 10035;
inline constexpr INT WSAEINPROGRESS = 10036;
inline constexpr INT WSAEALREADY = 10037;
inline constexpr INT WSAENOTSOCK = 10038;
inline constexpr INT WSAEDESTADDRREQ = 10039;
inline constexpr INT WSAEMSGSIZE = 10040;
inline constexpr INT WSAEPROTOTYPE = 10041;
inline constexpr INT WSAENOPROTOOPT = 10042;
inline constexpr INT WSAEPROTONOSUPPORT = 10043;
inline constexpr INT WSAESOCKTNOSUPPORT = 10044;
inline constexpr INT WSAEOPNOTSUPP = 10045;
inline constexpr INT WSAEPFNOSUPPORT = 10046;
inline constexpr INT WSAEAFNOSUPPORT = 10047;
inline constexpr INT WSAEADDRINUSE = 10048;
inline constexpr INT WSAEADDRNOTAVAIL = 10049;
inline constexpr INT WSAENETDOWN = 10050;
inline constexpr INT WSAENETUNREACH = 10051;
inline constexpr INT WSAENETRESET = 10052;
inline constexpr INT WSAECONNABORTED = 10053;
inline constexpr INT WSAECONNRESET = 10054;
inline constexpr INT WSAENOBUFS = 10055;
inline constexpr INT WSAEISCONN = 10056;
inline constexpr INT WSAENOTCONN = 10057;
inline constexpr INT WSAESHUTDOWN = 10058;
inline constexpr INT WSAETIMEDOUT = 10060;
inline constexpr INT WSAECONNREFUSED = 10061;
inline constexpr INT WSAENAMETOOLONG = 10063;
inline constexpr INT WSAEHOSTDOWN = 10064;
inline constexpr INT WSAEHOSTUNREACH = 10065;
inline constexpr INT WSAVERNOTSUPPORTED = 10092;
inline constexpr INT WSANOTINITIALISED = 10093;
inline constexpr INT WSASYSCALLFAILURE = 10107;

struct WSADATA {
    WORD wVersion;
    WORD wHighVersion;
};
using LPWSADATA = WSADATA*;

constexpr WORD MAKEWORD(BYTE bLow, BYTE bHigh) { return static_cast<WORD>(bLow | (static_cast<WORD>(bHigh) << 8)); }

// Reference-counted start-up: every successful WSAStartup is balanced by one WSACleanup.
// Versions 1.1 to 2.2 are accepted (2.2 is what lpWSAData reports as the highest); a lower one
// gives WSAVERNOTSUPPORTED. Returns 0 or the error code.
INT WSAStartup(WORD wVersionRequested, LPWSADATA lpWSAData);
// 0, or SOCKET_ERROR (WSANOTINITIALISED) without a matching WSAStartup.
INT WSACleanup();

// The calling thread's last socket error.
INT WSAGetLastError();
void WSASetLastError(INT iError);

// The Winsock code for an errno value (WSASYSCALLFAILURE for one without a Winsock meaning).
INT WinsockErrorFromErrno(int nErrno);

namespace winsock {

// INVALID_SOCKET on failure; WSANOTINITIALISED while no WSAStartup is in force.
SOCKET socket(INT af, INT type, INT protocol);
INT bind(SOCKET s, const sockaddr* name, INT namelen);
// Blocking connect. Another thread's shutdown or closesocket on the socket ends a pending connect.
INT connect(SOCKET s, const sockaddr* name, INT namelen);
// Connect that gives up after dwTimeoutMs (INFINITE: never): SOCKET_ERROR with WSAETIMEDOUT when
// the connection is not made in time, or at once with WSAEINTR when one of the nStopEvents events
// in phStopEvents is signalled (or already is; an auto-reset one is consumed); WSAEINVAL for a bad
// handle among them. Close the socket after a failure. The socket stays blocking for later calls.
INT ConnectWithTimeout(SOCKET s, const sockaddr* name, INT namelen, DWORD dwTimeoutMs, DWORD nStopEvents = 0,
                       const HANDLE* phStopEvents = nullptr);
// Bytes sent, or SOCKET_ERROR; never raises SIGPIPE (a reset peer gives WSAECONNRESET).
INT send(SOCKET s, const char* buf, INT len, INT flags);
// Bytes received, 0 when the peer closed (or after shutdown of receiving), or SOCKET_ERROR.
INT recv(SOCKET s, char* buf, INT len, INT flags);
// how: SD_RECEIVE, SD_SEND or SD_BOTH. Wakes a thread blocked in recv on the socket.
INT shutdown(SOCKET s, INT how);
INT setsockopt(SOCKET s, INT level, INT optname, const char* optval, INT optlen);
INT closesocket(SOCKET s);

} // namespace winsock
