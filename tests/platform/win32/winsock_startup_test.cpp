/*
 * Checks the emulated Winsock startup count, the per-thread last error, the mapping from errno to
 * Winsock codes and the failures on INVALID_SOCKET. Sockets can be made only while the startup
 * count is above zero, and each successful WSAStartup needs its own WSACleanup.
 */
#include "platform/win32/synchronization.h"
#include "platform/win32/winsock.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace {

TEST(Win32WinsockStartup, IsReferenceCountedAndGuardsSocketCreation)
{
    WSASetLastError(0);
    EXPECT_EQ(winsock::socket(AF_INET, SOCK_STREAM, 0), INVALID_SOCKET);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);
    EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSANOTINITIALISED);

    WSADATA data{};
    // MAKEWORD puts the major version in the low byte, and 1.0 is below the supported range.
    EXPECT_EQ(WSAStartup(MAKEWORD(1, 0), &data), WSAVERNOTSUPPORTED);
    EXPECT_EQ(WSAStartup(MAKEWORD(2, 2), nullptr), WSAEFAULT);
    ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    EXPECT_EQ(data.wVersion, MAKEWORD(2, 2));
    EXPECT_EQ(data.wHighVersion, MAKEWORD(2, 2));
    ASSERT_EQ(WSAStartup(0x0101, &data), 0);
    EXPECT_EQ(data.wVersion, 0x0101);
    // A request above 2.2 succeeds but is answered with 2.2, the highest version offered.
    ASSERT_EQ(WSAStartup(MAKEWORD(3, 0), &data), 0);
    EXPECT_EQ(data.wVersion, MAKEWORD(2, 2));

    // Three successful startups take three cleanups, and the fourth finds the count at zero.
    EXPECT_EQ(WSACleanup(), 0);
    EXPECT_EQ(WSACleanup(), 0);
    EXPECT_EQ(WSACleanup(), 0);
    EXPECT_EQ(WSACleanup(), SOCKET_ERROR);
    EXPECT_EQ(winsock::socket(AF_INET, SOCK_STREAM, 0), INVALID_SOCKET);
}

UINT SetAndReport(void* pArgument)
{
    auto* pSeen = static_cast<INT*>(pArgument);
    // pSeen[0] shows the new thread's starting error, and pSeen[1] shows that the thread can set
    // its own.
    pSeen[0] = WSAGetLastError();
    WSASetLastError(WSAECONNRESET);
    pSeen[1] = WSAGetLastError();
    return 0;
}

TEST(Win32WinsockStartup, LastErrorIsPerThread)
{
    WSASetLastError(WSAECONNREFUSED);
    INT seen[2] = {-1, -1};
    HANDLE hThread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, SetAndReport, seen, 0, nullptr));
    ASSERT_EQ(WaitForSingleObject(hThread, 5000), WAIT_OBJECT_0);
    CloseHandle(hThread);
    EXPECT_EQ(seen[0], 0);
    EXPECT_EQ(seen[1], WSAECONNRESET);
    EXPECT_EQ(WSAGetLastError(), WSAECONNREFUSED);
}

TEST(Win32WinsockStartup, ErrnoMapsToWinsockCodes)
{
    const struct {
        int nErrno;
        INT nCode;
    } cases[] = {
        {ETIMEDOUT, 10060},
        {ECONNREFUSED, 10061},
        {ECONNRESET, 10054},
        {EPIPE, 10054},
        {ENOTCONN, WSAENOTCONN},
        {EAGAIN, WSAEWOULDBLOCK},
        {EINPROGRESS, WSAEWOULDBLOCK},
        {EINTR, WSAEINTR},
        {EBADF, WSAENOTSOCK},
        {ENOTSOCK, WSAENOTSOCK},
        {ECONNABORTED, 10053},
        {EHOSTUNREACH, 10065},
        {ENETUNREACH, 10051},
        {EADDRINUSE, 10048},
        {EINVAL, 10022},
        {EDOM, WSASYSCALLFAILURE},
    };
    // Several errno values share one code: EPIPE with ECONNRESET, EAGAIN with EINPROGRESS and
    // EBADF with ENOTSOCK. An errno with no entry, such as EDOM, becomes WSASYSCALLFAILURE.
    for (const auto& c : cases)
        EXPECT_EQ(WinsockErrorFromErrno(c.nErrno), c.nCode) << c.nErrno;
}

TEST(Win32WinsockStartup, CallsOnAnInvalidSocketFailWithNotSock)
{
    char buffer[4] = {};
    // Clearing the error first proves that each failing call sets WSAENOTSOCK itself.
    WSASetLastError(0);
    EXPECT_EQ(winsock::recv(INVALID_SOCKET, buffer, 4, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    WSASetLastError(0);
    EXPECT_EQ(winsock::send(INVALID_SOCKET, buffer, 4, 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
    WSASetLastError(0);
    EXPECT_EQ(winsock::closesocket(INVALID_SOCKET), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAENOTSOCK);
}

} // namespace
