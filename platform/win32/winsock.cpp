/*
 * Maps Winsock calls onto POSIX sockets, where a SOCKET is the descriptor number itself. A failure
 * turns errno into a Winsock code and stores it in a thread-local last error. WSAStartup and
 * WSACleanup keep a counter under a mutex, and only socket() refuses to work while that counter is
 * zero. ConnectWithTimeout puts the descriptor into non-blocking mode, waits through
 * WaitForDescriptorAndObjects for writability, a timeout or a stop event, and then restores the
 * original flags.
 */
#include "platform/win32/winsock.h"

#include "platform/win32/descriptor_wait.h"
#include "platform/win32/synchronization.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <unistd.h>

namespace {

// Each thread has its own copy, so a failure on one thread never overwrites the error another
// thread is about to read.
thread_local INT t_nLastError = 0;

std::mutex g_startupMutex;
// The number of WSAStartup calls minus the successful WSACleanup calls, read and changed only
// under g_startupMutex.
uint32_t g_nStartups = 0;

constexpr WORD kHighestVersion = MAKEWORD(2, 2);

// The descriptor behind a socket, or -1 (then the last error is WSAENOTSOCK).
int Descriptor(SOCKET s)
{
    // No descriptor can be larger than INT_MAX, so a larger value is refused before the narrowing
    // cast.
    if (s > static_cast<SOCKET>(INT_MAX)) {
        WSASetLastError(WSAENOTSOCK);
        return -1;
    }
    return static_cast<int>(s);
}

INT Fail(int nErrno)
{
    WSASetLastError(WinsockErrorFromErrno(nErrno));
    return SOCKET_ERROR;
}

// A negative length becomes 0 instead of wrapping to a huge socklen_t.
socklen_t Length(INT nLength) { return static_cast<socklen_t>(nLength < 0 ? 0 : nLength); }

// Waits for a non-blocking connect to finish or for a stop event; returns 0 or a Winsock error code.
INT AwaitConnect(int fd, DWORD dwTimeoutMs, DWORD nStopEvents, const HANDLE* phStopEvents)
{
    short nRevents = 0;
    // The handles come first and the descriptor takes index nStopEvents. With two stop events, a
    // result of WAIT_OBJECT_0 + 2 means the socket became writable.
    const DWORD dwWait = WaitForDescriptorAndObjects(fd, POLLOUT, nRevents, nStopEvents, phStopEvents, dwTimeoutMs);
    if (dwWait == WAIT_TIMEOUT)
        return WSAETIMEDOUT;
    if (dwWait == WAIT_FAILED)
        return WinsockErrorFromErrno(errno);
    // Any lower index means a stop event was signalled first, and that is reported as WSAEINTR.
    if (dwWait != WAIT_OBJECT_0 + nStopEvents)
        return WSAEINTR;
    int nError = 0;
    socklen_t nSize = sizeof(nError);
    // Writability only shows that the connect has finished. SO_ERROR holds the outcome, so
    // ECONNREFUSED there becomes WSAECONNREFUSED.
    if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &nError, &nSize) != 0)
        return WinsockErrorFromErrno(errno);
    return nError == 0 ? 0 : WinsockErrorFromErrno(nError);
}

} // namespace

INT WSAStartup(WORD wVersionRequested, LPWSADATA lpWSAData)
{
    // The low byte is the major version and the high byte the minor, so 0x0202 means 2.2. A
    // request of 0x0003 (3.0) is above the highest, so it is granted 2.2.
    const BYTE nMajor = static_cast<BYTE>(wVersionRequested & 0xFF);
    const BYTE nMinor = static_cast<BYTE>(wVersionRequested >> 8);
    // The error code is returned directly here, and the thread's last error is left unchanged.
    if (nMajor == 0 || (nMajor == 1 && nMinor == 0))
        return WSAVERNOTSUPPORTED;
    if (lpWSAData == nullptr)
        return WSAEFAULT;
    const bool bAboveHighest = nMajor > 2 || (nMajor == 2 && nMinor > 2);
    lpWSAData->wVersion = bAboveHighest ? kHighestVersion : wVersionRequested;
    lpWSAData->wHighVersion = kHighestVersion;
    std::lock_guard lock(g_startupMutex);
    // The count goes up on each call, so every WSAStartup needs its own WSACleanup before socket()
    // refuses again.
    ++g_nStartups;
    return 0;
}

INT WSACleanup()
{
    std::lock_guard lock(g_startupMutex);
    if (g_nStartups == 0) {
        WSASetLastError(WSANOTINITIALISED);
        return SOCKET_ERROR;
    }
    --g_nStartups;
    return 0;
}

INT WSAGetLastError() { return t_nLastError; }

void WSASetLastError(INT iError) { t_nLastError = iError; }

INT WinsockErrorFromErrno(int nErrno)
{
    // Any errno not listed below falls to WSASYSCALLFAILURE.
    switch (nErrno) {
    case EINTR:
        return WSAEINTR;
    case EBADF:
    case ENOTSOCK:
        return WSAENOTSOCK;
    case EACCES:
    case EPERM:
        return WSAEACCES;
    case EFAULT:
        return WSAEFAULT;
    case EINVAL:
        return WSAEINVAL;
    case EMFILE:
    case ENFILE:
        return WSAEMFILE;
    case EAGAIN:
        return WSAEWOULDBLOCK;
    case EINPROGRESS:
        return WSAEWOULDBLOCK; // a non-blocking connect under way, as Winsock says it
    case EALREADY:
        return WSAEALREADY;
    case EDESTADDRREQ:
        return WSAEDESTADDRREQ;
    case EMSGSIZE:
        return WSAEMSGSIZE;
    case EPROTOTYPE:
        return WSAEPROTOTYPE;
    case ENOPROTOOPT:
        return WSAENOPROTOOPT;
    case EPROTONOSUPPORT:
        return WSAEPROTONOSUPPORT;
    case ESOCKTNOSUPPORT:
        return WSAESOCKTNOSUPPORT;
    case EOPNOTSUPP:
        return WSAEOPNOTSUPP;
    case EPFNOSUPPORT:
        return WSAEPFNOSUPPORT;
    case EAFNOSUPPORT:
        return WSAEAFNOSUPPORT;
    case EADDRINUSE:
        return WSAEADDRINUSE;
    case EADDRNOTAVAIL:
        return WSAEADDRNOTAVAIL;
    case ENETDOWN:
        return WSAENETDOWN;
    case ENETUNREACH:
        return WSAENETUNREACH;
    case ENETRESET:
        return WSAENETRESET;
    case ECONNABORTED:
        return WSAECONNABORTED;
    case ECONNRESET:
    case EPIPE:
        return WSAECONNRESET; // Linux reports a send to a reset peer as EPIPE after the first
    case ENOBUFS:
    case ENOMEM:
        return WSAENOBUFS;
    case EISCONN:
        return WSAEISCONN;
    case ENOTCONN:
        return WSAENOTCONN;
    case ESHUTDOWN:
        return WSAESHUTDOWN;
    case ETIMEDOUT:
        return WSAETIMEDOUT;
    case ECONNREFUSED:
        return WSAECONNREFUSED;
    case ENAMETOOLONG:
        return WSAENAMETOOLONG;
    case EHOSTDOWN:
        return WSAEHOSTDOWN;
    case EHOSTUNREACH:
        return WSAEHOSTUNREACH;
    default:
        return WSASYSCALLFAILURE;
    }
}

namespace winsock {

SOCKET socket(INT af, INT type, INT protocol)
{
    {
        std::lock_guard lock(g_startupMutex);
        if (g_nStartups == 0) {
            WSASetLastError(WSANOTINITIALISED);
            return INVALID_SOCKET;
        }
    }
    // SOCK_CLOEXEC keeps the descriptor out of programs started through exec.
    const int fd = ::socket(af, type | SOCK_CLOEXEC, protocol);
    if (fd < 0) {
        // Fail stores the translated error; its SOCKET_ERROR result is dropped, because this
        // function returns INVALID_SOCKET instead.
        Fail(errno);
        return INVALID_SOCKET;
    }
    return static_cast<SOCKET>(fd);
}

INT bind(SOCKET s, const sockaddr* name, INT namelen)
{
    const int fd = Descriptor(s);
    if (fd < 0)
        return SOCKET_ERROR;
    return ::bind(fd, name, Length(namelen)) == 0 ? 0 : Fail(errno);
}

INT connect(SOCKET s, const sockaddr* name, INT namelen)
{
    const int fd = Descriptor(s);
    if (fd < 0)
        return SOCKET_ERROR;
    return ::connect(fd, name, Length(namelen)) == 0 ? 0 : Fail(errno);
}

INT ConnectWithTimeout(SOCKET s, const sockaddr* name, INT namelen, DWORD dwTimeoutMs, DWORD nStopEvents,
                       const HANDLE* phStopEvents)
{
    const int fd = Descriptor(s);
    if (fd < 0)
        return SOCKET_ERROR;
    // The original flags are kept so that the blocking mode can be restored after the connect,
    // whether it succeeded or failed.
    const int nFlags = ::fcntl(fd, F_GETFL);
    if (nFlags < 0 || ::fcntl(fd, F_SETFL, nFlags | O_NONBLOCK) != 0)
        return Fail(errno);
    INT nError = 0;
    // A connect that completes at once skips the wait, EINPROGRESS means it is still under way,
    // and any other errno is translated directly.
    if (::connect(fd, name, Length(namelen)) != 0)
        nError = errno == EINPROGRESS ? AwaitConnect(fd, dwTimeoutMs, nStopEvents, phStopEvents)
                                      : WinsockErrorFromErrno(errno);
    ::fcntl(fd, F_SETFL, nFlags);
    if (nError != 0) {
        WSASetLastError(nError);
        return SOCKET_ERROR;
    }
    return 0;
}

INT send(SOCKET s, const char* buf, INT len, INT flags)
{
    const int fd = Descriptor(s);
    if (fd < 0)
        return SOCKET_ERROR;
    if (len < 0 || (buf == nullptr && len > 0)) {
        WSASetLastError(WSAEFAULT);
        return SOCKET_ERROR;
    }
    for (;;) {
        // With MSG_NOSIGNAL, a send to a reset peer fails with EPIPE (reported as WSAECONNRESET)
        // instead of raising SIGPIPE. EINTR is retried, so a signal is never reported as a
        // failure.
        const ssize_t nSent = ::send(fd, buf, static_cast<size_t>(len), flags | MSG_NOSIGNAL);
        if (nSent >= 0)
            return static_cast<INT>(nSent);
        if (errno != EINTR)
            return Fail(errno);
    }
}

INT recv(SOCKET s, char* buf, INT len, INT flags)
{
    const int fd = Descriptor(s);
    if (fd < 0)
        return SOCKET_ERROR;
    if (len < 0 || (buf == nullptr && len > 0)) {
        WSASetLastError(WSAEFAULT);
        return SOCKET_ERROR;
    }
    for (;;) {
        const ssize_t nReceived = ::recv(fd, buf, static_cast<size_t>(len), flags);
        // A result of 0 when len is above 0 means the peer has closed its side in an orderly way.
        if (nReceived >= 0)
            return static_cast<INT>(nReceived);
        if (errno != EINTR)
            return Fail(errno);
    }
}

INT shutdown(SOCKET s, INT how)
{
    const int fd = Descriptor(s);
    if (fd < 0)
        return SOCKET_ERROR;
    int nHow;
    // Only the three SD_ values are accepted; any other value fails with WSAEINVAL before the
    // descriptor is touched.
    switch (how) {
    case SD_RECEIVE:
        nHow = SHUT_RD;
        break;
    case SD_SEND:
        nHow = SHUT_WR;
        break;
    case SD_BOTH:
        nHow = SHUT_RDWR;
        break;
    default:
        WSASetLastError(WSAEINVAL);
        return SOCKET_ERROR;
    }
    return ::shutdown(fd, nHow) == 0 ? 0 : Fail(errno);
}

INT setsockopt(SOCKET s, INT level, INT optname, const char* optval, INT optlen)
{
    const int fd = Descriptor(s);
    if (fd < 0)
        return SOCKET_ERROR;
    return ::setsockopt(fd, level, optname, optval, Length(optlen)) == 0 ? 0 : Fail(errno);
}

INT closesocket(SOCKET s)
{
    const int fd = Descriptor(s);
    if (fd < 0)
        return SOCKET_ERROR;
    // Closing alone would not end a connect or recv blocked on another thread; shutting the
    // socket down first does (a socket that is not connected refuses it harmlessly).
    ::shutdown(fd, SHUT_RDWR);
    // Only the result of close is reported; the result of the shutdown before it is ignored.
    return ::close(fd) == 0 ? 0 : Fail(errno);
}

} // namespace winsock
