#pragma once
// Reads the datagrams that arrive on a UDP socket, on its scheduler, and hands over those of the
// server. RTP sources and RTCP instances each own one for their socket.

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TaskScheduler;

class ServerDatagramReader {
public:
    using Handler = std::function<void(const uint8_t* pData, size_t nLength)>;

    // Reads nSocket (bound, not owned; -1: nothing) whenever it is readable, at most
    // nMaxDatagramsPerRead datagrams a time so that other sockets get their turn.
    ServerDatagramReader(TaskScheduler& scheduler, int32_t nSocket, int32_t nMaxDatagramsPerRead, Handler handler);
    ~ServerDatagramReader();
    ServerDatagramReader(const ServerDatagramReader&) = delete;
    ServerDatagramReader& operator=(const ServerDatagramReader&) = delete;

    // Datagrams count only from this IPv4 address (network byte order); 0, the start: none.
    void SetServerAddress(uint32_t nAddress) { m_nServerAddress = nAddress; }
    // The socket is no longer read (its data now arrives another way).
    void Stop();

    int32_t Socket() const { return m_nSocket; }

private:
    static constexpr size_t kMaxDatagramSize = 65536;
    // Datagrams taken with one system call: a burst costs one call, and a call that finds fewer
    // than this has emptied the socket.
    static constexpr int32_t kBatch = 8;

    static void ReadHandler(void* pClientData, int32_t nMask);
    void Read();

    TaskScheduler& m_scheduler;
    int32_t m_nSocket;
    int32_t m_nMaxDatagramsPerRead;
    Handler m_handler;
    uint32_t m_nServerAddress = 0;
    bool m_bReading = false;
    int32_t m_nBatch = 0;
    std::unique_ptr<uint8_t[]> m_pBuffers;
    std::vector<iovec> m_iovecs;
    std::vector<sockaddr_in> m_senders;
    std::vector<mmsghdr> m_messages;
    // Cleared by the destructor, so that a read loop notices when a handler ended its owner.
    std::shared_ptr<bool> m_pAlive = std::make_shared<bool>(true);
};
