#include "platform/rtsp/server_datagram_reader.h"

#include <netinet/in.h>
#include <sys/socket.h>

#include <utility>

#include "platform/rtsp/task_scheduler.h"

ServerDatagramReader::ServerDatagramReader(TaskScheduler& scheduler, int32_t nSocket,
                                           int32_t nMaxDatagramsPerRead, Handler handler)
    : m_scheduler(scheduler),
      m_nSocket(nSocket),
      m_nMaxDatagramsPerRead(nMaxDatagramsPerRead),
      m_handler(std::move(handler)) {
    if (m_nSocket >= 0) {
        m_buffer.resize(kMaxDatagramSize);
        m_scheduler.turnOnBackgroundReadHandling(m_nSocket, &ReadHandler, this);
        m_bReading = true;
    }
}

ServerDatagramReader::~ServerDatagramReader() {
    *m_pAlive = false;
    Stop();
}

void ServerDatagramReader::Stop() {
    if (m_bReading) {
        m_scheduler.turnOffBackgroundReadHandling(m_nSocket);
        m_bReading = false;
    }
}

void ServerDatagramReader::ReadHandler(void* pClientData, int32_t) {
    static_cast<ServerDatagramReader*>(pClientData)->Read();
}

void ServerDatagramReader::Read() {
    const std::shared_ptr<bool> pAlive = m_pAlive;
    for (int32_t i = 0; i < m_nMaxDatagramsPerRead && *pAlive && m_bReading; ++i) {
        sockaddr_in from{};
        socklen_t nFromLength = sizeof(from);
        const ssize_t nRead = recvfrom(m_nSocket, m_buffer.data(), m_buffer.size(), MSG_DONTWAIT,
                                       reinterpret_cast<sockaddr*>(&from), &nFromLength);
        if (nRead < 0) {
            return;
        }
        // Only the server's datagrams count; before it is known nothing is taken.
        if (m_nServerAddress == 0 || from.sin_family != AF_INET ||
            from.sin_addr.s_addr != m_nServerAddress) {
            continue;
        }
        m_handler(m_buffer.data(), static_cast<size_t>(nRead));
    }
}
