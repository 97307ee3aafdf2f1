/*
 * Exercises the Winsock socket wrappers against a loopback peer driven by plain POSIX calls, so
 * each side checks the other. The Win32Socket fixture starts Winsock for every test and records
 * each socket it creates. It closes them all before the cleanup, which must then bring the startup
 * count back to zero. Win32SocketPending fills a listener's accept queue so that a further connect
 * stays pending, which the tests use to show timeouts, shutdown from another thread and stop
 * events. Worker threads share a struct with the test and report through atomics that the test
 * reads once the thread's handle is signalled.
 */
#include "platform/win32/synchronization.h"
#include "platform/win32/winsock.h"
#include "tests/support/wait_helpers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace {

sockaddr_in Loopback(uint16_t nPort)
{
    // Port 0 asks the kernel to pick a free port when the address is bound, and the port is stored
    // in network byte order.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = inet_addr("127.0.0.1");
    address.sin_port = htons(nPort);
    return address;
}

// A loopback listener on a free port, served with plain POSIX calls.
class Listener {
public:
    explicit Listener(int nBacklog)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address = Loopback(0);
        socklen_t nSize = sizeof address;
        // A failed step records a test failure but the constructor goes on, so Port stays 0 when
        // the failure comes before getsockname fills the address.
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), nSize) != 0 ||
            ::listen(m_fd, nBacklog) != 0 || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &nSize) != 0)
            ADD_FAILURE() << "listener: " << std::strerror(errno);
        m_nPort = ntohs(address.sin_port);
    }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    ~Listener()
    {
        for (int fd : m_accepted)
            ::close(fd);
        if (m_fd >= 0)
            ::close(m_fd);
    }
    uint16_t Port() const { return m_nPort; }
    int Accept()
    {
        // Each accepted descriptor is kept so that the destructor or ResetAccepted closes it.
        const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0)
            m_accepted.push_back(fd);
        return fd;
    }
    // Closes every accepted connection with a reset instead of an orderly close.
    void ResetAccepted()
    {
        // Linger on with a zero time makes close discard unsent data and send a reset instead of a
        // normal end.
        const linger reset{1, 0};
        for (int fd : m_accepted) {
            ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
            ::close(fd);
        }
        m_accepted.clear();
    }

private:
    int m_fd = -1;
    uint16_t m_nPort = 0;
    std::vector<int> m_accepted;
};

class Win32Socket : public ::testing::Test {
protected:
    void SetUp() override
    {
        WSADATA data;
        ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    }
    void TearDown() override
    {
        for (SOCKET s : m_sockets)
            winsock::closesocket(s);
        // Expects only the single startup from SetUp to remain, so a test must pair any startup of
        // its own with a cleanup.
        EXPECT_EQ(WSACleanup(), 0);
    }

    SOCKET NewSocket()
    {
        const SOCKET s = winsock::socket(AF_INET, SOCK_STREAM, 0);
        EXPECT_NE(s, INVALID_SOCKET);
        m_sockets.push_back(s);
        return s;
    }

    // Closes a socket the test made before the fixture would.
    void Close(SOCKET s)
    {
        // Removing the socket first keeps TearDown from closing it a second time.
        std::erase(m_sockets, s);
        EXPECT_EQ(winsock::closesocket(s), 0);
    }

    SOCKET Connected(const Listener& listener)
    {
        const SOCKET s = NewSocket();
        const sockaddr_in address = Loopback(listener.Port());
        // This connect is blocking and must complete without an Accept, since the tests call
        // Accept only afterwards.
        EXPECT_EQ(winsock::connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
        return s;
    }

    std::vector<SOCKET> m_sockets;
};

TEST_F(Win32Socket, BindSetOptionConnectSendAndReceive)
{
    Listener listener(4);
    const SOCKET s = NewSocket();
    const INT nBufferSize = 10000;
    EXPECT_EQ(
        winsock::setsockopt(s, SOL_SOCKET, SO_RCVBUF, reinterpret_cast<const char*>(&nBufferSize), sizeof nBufferSize),
        0);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = INADDR_ANY;
    // Binding to INADDR_ANY with port 0 before connecting leaves the choice of local port to the
    // kernel.
    EXPECT_EQ(winsock::bind(s, reinterpret_cast<const sockaddr*>(&any), sizeof any), 0);
    const sockaddr_in address = Loopback(listener.Port());
    ASSERT_EQ(winsock::ConnectWithTimeout(s, reinterpret_cast<const sockaddr*>(&address), sizeof address, 2000), 0);
    const int peer = listener.Accept();
    ASSERT_GE(peer, 0);

    const char request[] = "GET /a HTTP/1.0\r\n\r\n";
    // sizeof request - 1 leaves out the literal's terminator, so exactly 19 bytes go out.
    EXPECT_EQ(winsock::send(s, request, sizeof request - 1, 0), static_cast<INT>(sizeof request - 1));
    // The buffer is zero-filled so that the received bytes read as a terminated string.
    char received[64] = {};
    EXPECT_EQ(::recv(peer, received, sizeof received, 0), static_cast<ssize_t>(sizeof request - 1));
    EXPECT_STREQ(received, request);

    ASSERT_EQ(::send(peer, "reply", 5, 0), 5);
    char reply[16] = {};
    EXPECT_EQ(winsock::recv(s, reply, sizeof reply, 0), 5); // the socket is blocking again
    EXPECT_STREQ(reply, "reply");
    ::shutdown(peer, SHUT_WR);
    // After the peer's SHUT_WR, recv reports the end of the stream with 0.
    EXPECT_EQ(winsock::recv(s, reply, sizeof reply, 0), 0);
}

TEST_F(Win32Socket, RefusedConnectGivesConnRefused)
{
    uint16_t nPort;
    {
        // The listener closes at the end of this block, so nothing listens on the port when the
        // connects below run.
        Listener closed(1);
        nPort = closed.Port();
    }
    const sockaddr_in address = Loopback(nPort);
    const SOCKET blocking = NewSocket();
    EXPECT_EQ(winsock::connect(blocking, reinterpret_cast<const sockaddr*>(&address), sizeof address), SOCKET_ERROR);
    // The blocking connect and the timed connect must both report the same refused code.
    EXPECT_EQ(WSAGetLastError(), 10061);
    const SOCKET timed = NewSocket();
    EXPECT_EQ(winsock::ConnectWithTimeout(timed, reinterpret_cast<const sockaddr*>(&address), sizeof address, 2000),
              SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), 10061);
}

class Win32SocketPending : public Win32Socket {
protected:
    // A loopback listener whose accept queue is full drops further connection requests, so a
    // connect to it stays pending. False when the kernel completes every connect anyway.
    bool FillAcceptQueue(const Listener& listener)
    {
        const sockaddr_in address = Loopback(listener.Port());
        // Every socket stays open in m_sockets, so each completed connect keeps its place in the
        // queue. There are up to 16 tries of 200 ms each.
        for (int i = 0; i < 16; ++i) {
            const SOCKET s = NewSocket();
            // Only a timeout shows a pending connect, and any other failure means the queue could
            // not be filled this way.
            if (winsock::ConnectWithTimeout(s, reinterpret_cast<const sockaddr*>(&address), sizeof address, 200) != 0)
                return WSAGetLastError() == WSAETIMEDOUT;
        }
        return false;
    }
};

TEST_F(Win32SocketPending, ConnectTimesOutWithinItsTimeOut)
{
    Listener listener(0);
    if (!FillAcceptQueue(listener))
        GTEST_SKIP() << "the kernel completed every loopback connect";
    const SOCKET s = NewSocket();
    const sockaddr_in address = Loopback(listener.Port());
    const auto start = std::chrono::steady_clock::now();
    WSASetLastError(0);
    EXPECT_EQ(winsock::ConnectWithTimeout(s, reinterpret_cast<const sockaddr*>(&address), sizeof address, 300),
              SOCKET_ERROR);
    const int64_t nElapsed = MillisecondsSince(start);
    EXPECT_EQ(WSAGetLastError(), WSAETIMEDOUT);
    // At least 290 of the 300 ms leaves slack for timer rounding, and the upper bound allows 1500
    // ms of scheduling delay.
    EXPECT_GE(nElapsed, 290);
    EXPECT_LE(nElapsed, 300 + 1500);
}

struct PendingConnect {
    SOCKET s;
    sockaddr_in address;
    // ConnectBlocking sets these on its own thread, and the test reads them only after that
    // thread's handle is signalled.
    std::atomic<INT> nResult{0};
    std::atomic<INT> nError{0};
};

UINT ConnectBlocking(void* pArgument)
{
    auto* pConnect = static_cast<PendingConnect*>(pArgument);
    pConnect->nResult = winsock::connect(pConnect->s, reinterpret_cast<const sockaddr*>(&pConnect->address),
                                         sizeof pConnect->address);
    // The error is read right after connect on the same thread, because the last error is kept per
    // thread.
    pConnect->nError = WSAGetLastError();
    return 0;
}

TEST_F(Win32SocketPending, ShutdownEndsABlockingConnectOnAnotherThread)
{
    Listener listener(0);
    if (!FillAcceptQueue(listener))
        GTEST_SKIP() << "the kernel completed every loopback connect";
    PendingConnect pending;
    pending.s = NewSocket();
    pending.address = Loopback(listener.Port());
    HANDLE hThread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, ConnectBlocking, &pending, 0, nullptr));
    ASSERT_NE(hThread, nullptr);
    EXPECT_EQ(WaitForSingleObject(hThread, 100), WAIT_TIMEOUT); // still connecting
    // A shutdown that comes before the connect has begun does nothing, so repeat it.
    DWORD dwWait = WAIT_TIMEOUT;
    // 500 tries with a 10 ms wait each bound this loop at about five seconds.
    for (int i = 0; i < 500 && dwWait == WAIT_TIMEOUT; ++i) {
        winsock::shutdown(pending.s, SD_BOTH);
        dwWait = WaitForSingleObject(hThread, 10);
    }
    EXPECT_EQ(dwWait, WAIT_OBJECT_0);
    EXPECT_EQ(pending.nResult.load(), SOCKET_ERROR);
    // Any error is accepted, since the test requires only that the connect fails.
    EXPECT_NE(pending.nError.load(), 0);
    CloseHandle(hThread);
}

struct StoppableConnect {
    SOCKET s;
    sockaddr_in address;
    HANDLE hStop;
    std::atomic<INT> nResult{0};
    std::atomic<INT> nError{0};
};

UINT ConnectUntilStopped(void* pArgument)
{
    auto* pConnect = static_cast<StoppableConnect*>(pArgument);
    // The 1 and &hStop pass one stop handle for the connect to wait on alongside the socket.
    pConnect->nResult = winsock::ConnectWithTimeout(pConnect->s, reinterpret_cast<const sockaddr*>(&pConnect->address),
                                                    sizeof pConnect->address, 60000, 1, &pConnect->hStop);
    pConnect->nError = WSAGetLastError();
    return 0;
}

// The connect waits on its stop event too: signalled during the attempt, or before it, the attempt
// ends at once with WSAEINTR instead of at its minute-long time-out.
TEST_F(Win32SocketPending, AStopEventEndsAConnectAtOnce)
{
    Listener listener(0);
    if (!FillAcceptQueue(listener))
        GTEST_SKIP() << "the kernel completed every loopback connect";
    StoppableConnect pending;
    pending.s = NewSocket();
    pending.address = Loopback(listener.Port());
    // The event is manual-reset, so after it stops the first connect it stays set for the second
    // attempt below.
    pending.hStop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE hThread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, ConnectUntilStopped, &pending, 0, nullptr));
    ASSERT_NE(hThread, nullptr);
    EXPECT_EQ(WaitForSingleObject(hThread, 100), WAIT_TIMEOUT); // still connecting
    EXPECT_TRUE(SetEvent(pending.hStop));
    EXPECT_EQ(WaitForSingleObject(hThread, 20000), WAIT_OBJECT_0);
    EXPECT_EQ(pending.nResult.load(), SOCKET_ERROR);
    EXPECT_EQ(pending.nError.load(), WSAEINTR);
    CloseHandle(hThread);

    const SOCKET s = NewSocket();
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(winsock::ConnectWithTimeout(s, reinterpret_cast<const sockaddr*>(&pending.address),
                                          sizeof pending.address, 60000, 1, &pending.hStop),
              SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINTR);
    // Finishing well under the 60-second timeout shows that the already-set stop event ended the
    // attempt.
    EXPECT_LT(MillisecondsSince(start), 20000);
    // The handle is closed before use, so its value no longer names an event.
    HANDLE hClosed = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    CloseHandle(hClosed);
    EXPECT_EQ(winsock::ConnectWithTimeout(NewSocket(), reinterpret_cast<const sockaddr*>(&pending.address),
                                          sizeof pending.address, 60000, 1, &hClosed),
              SOCKET_ERROR);
    // An unusable stop handle makes the connect fail with WSAEINVAL.
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
    CloseHandle(pending.hStop);
}

struct BlockedReceive {
    SOCKET s;
    HANDLE hStarted;
    // Starts at 1 so that a worker that never stores its result fails the check for 0 or less.
    std::atomic<INT> nResult{1};
};

UINT ReceiveOnce(void* pArgument)
{
    auto* pReceive = static_cast<BlockedReceive*>(pArgument);
    char buffer[16];
    // Set just before recv, so it shows only that the thread is about to receive; the timed wait
    // below confirms that it blocks.
    SetEvent(pReceive->hStarted);
    pReceive->nResult = winsock::recv(pReceive->s, buffer, sizeof buffer, 0);
    return 0;
}

TEST_F(Win32Socket, ShutdownWakesAThreadBlockedInReceive)
{
    Listener listener(4);
    BlockedReceive receive;
    receive.s = Connected(listener);
    ASSERT_GE(listener.Accept(), 0);
    receive.hStarted = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE hThread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, ReceiveOnce, &receive, 0, nullptr));
    ASSERT_EQ(WaitForSingleObject(receive.hStarted, 5000), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(hThread, 50), WAIT_TIMEOUT); // blocked: the peer sends nothing
    EXPECT_EQ(winsock::shutdown(receive.s, SD_RECEIVE), 0);
    EXPECT_EQ(winsock::shutdown(receive.s, SD_SEND), 0);
    EXPECT_EQ(WaitForSingleObject(hThread, 5000), WAIT_OBJECT_0);
    // Either the end of the stream (0) or an error is accepted.
    EXPECT_LE(receive.nResult.load(), 0);
    CloseHandle(hThread);
    CloseHandle(receive.hStarted);
    Close(receive.s);
    EXPECT_EQ(winsock::shutdown(INVALID_SOCKET, SD_BOTH), SOCKET_ERROR);
    // 7 matches none of the SD_ values, so shutdown fails with WSAEINVAL.
    EXPECT_EQ(winsock::shutdown(NewSocket(), 7), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAEINVAL);
}

TEST_F(Win32Socket, SendToAPeerThatResetFailsWithoutKillingTheProcess)
{
    Listener listener(4);
    const SOCKET s = Connected(listener);
    ASSERT_GE(listener.Accept(), 0);
    listener.ResetAccepted();

    const std::vector<char> chunk(4096, 'x');
    INT nResult = 0;
    // Early sends can succeed because data is buffered before the reset arrives, so the send
    // repeats until one fails.
    const bool bFailed = PollUntil([&] {
        nResult = winsock::send(s, chunk.data(), static_cast<INT>(chunk.size()), 0);
        return nResult == SOCKET_ERROR;
    });
    ASSERT_TRUE(bFailed);
    const INT nError = WSAGetLastError();
    EXPECT_TRUE(nError == WSAECONNRESET || nError == WSAECONNABORTED) << nError;
    // The next send on the dead connection is the one that would raise SIGPIPE.
    EXPECT_EQ(winsock::send(s, chunk.data(), static_cast<INT>(chunk.size()), 0), SOCKET_ERROR);
    EXPECT_EQ(WSAGetLastError(), WSAECONNRESET);
    char buffer[4];
    EXPECT_LE(winsock::recv(s, buffer, sizeof buffer, 0), 0); // a reset socket reads as ended or failed
}

} // namespace
