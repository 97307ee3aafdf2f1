/*
 * Reads datagrams from one UDP socket whenever the scheduler reports it readable and passes those
 * from the configured IPv4 server to the handler. The constructor sizes one slot per batch entry
 * (buffer, iovec, sender address, message header) and registers the static ReadHandler, which
 * forwards to Read. Read fills slots with recvmmsg, batch by batch, until the per-read limit is
 * reached, the socket is empty, or the reader is stopped or destroyed. The shared alive flag lets
 * Read stop safely when a handler destroys the reader. Stop unregisters the socket, and the
 * destructor clears the flag before stopping.
 */
#include "platform/rtsp/server_datagram_reader.h"

#include <algorithm>
#include <utility>

#include "platform/rtsp/task_scheduler.h"

ServerDatagramReader::ServerDatagramReader(TaskScheduler& scheduler, int32_t nSocket, int32_t nMaxDatagramsPerRead,
                                           Handler handler)
    : m_scheduler(scheduler), m_nSocket(nSocket), m_nMaxDatagramsPerRead(nMaxDatagramsPerRead),
      m_handler(std::move(handler))
{
    // With a negative socket nothing is allocated or registered and m_bReading stays false, so
    // Stop and the destructor do nothing.
    if (m_nSocket >= 0) {
        // Pages of the buffers are touched only as far as datagrams fill them.
        m_nBatch = std::clamp(nMaxDatagramsPerRead, 1, kBatch);
        // One kMaxDatagramSize slot per batch entry: a batch of 8 needs 8 × 65536 = 524288 bytes.
        m_pBuffers = std::make_unique_for_overwrite<uint8_t[]>(kMaxDatagramSize * static_cast<size_t>(m_nBatch));
        m_iovecs.resize(static_cast<size_t>(m_nBatch));
        m_senders.resize(static_cast<size_t>(m_nBatch));
        m_messages.resize(static_cast<size_t>(m_nBatch));
        m_scheduler.turnOnBackgroundReadHandling(m_nSocket, &ReadHandler, this);
        m_bReading = true;
    }
}

ServerDatagramReader::~ServerDatagramReader()
{
    *m_pAlive = false;
    Stop();
}

void ServerDatagramReader::Stop()
{
    if (m_bReading) {
        m_scheduler.turnOffBackgroundReadHandling(m_nSocket);
        m_bReading = false;
    }
}

void ServerDatagramReader::ReadHandler(void* pClientData, int32_t)
{
    static_cast<ServerDatagramReader*>(pClientData)->Read();
}

void ServerDatagramReader::Read()
{
    // The local copy keeps the flag alive if a handler deletes this reader, and the flag is
    // checked before members are touched again.
    const std::shared_ptr<bool> pAlive = m_pAlive;
    for (int32_t nTaken = 0; nTaken < m_nMaxDatagramsPerRead && *pAlive && m_bReading;) {
        // Example: with a limit of 20 and a batch of 8, the calls ask for 8, 8 and then 4.
        const int32_t nAsk = std::min(m_nBatch, m_nMaxDatagramsPerRead - nTaken);
        for (int32_t i = 0; i < nAsk; ++i) {
            m_iovecs[i] = iovec{m_pBuffers.get() + kMaxDatagramSize * static_cast<size_t>(i), kMaxDatagramSize};
            // Each header is rebuilt because recvmmsg writes msg_len and msg_namelen back into it.
            m_messages[i] = mmsghdr{};
            m_messages[i].msg_hdr.msg_name = &m_senders[i];
            m_messages[i].msg_hdr.msg_namelen = sizeof(sockaddr_in);
            m_messages[i].msg_hdr.msg_iov = &m_iovecs[i];
            m_messages[i].msg_hdr.msg_iovlen = 1;
        }
        // MSG_DONTWAIT keeps the read from blocking the scheduler thread; an error or nothing
        // waiting ends this read.
        const int nRead = recvmmsg(m_nSocket, m_messages.data(), static_cast<unsigned>(nAsk), MSG_DONTWAIT, nullptr);
        if (nRead <= 0) {
            return;
        }
        for (int32_t i = 0; i < nRead && *pAlive && m_bReading; ++i) {
            // Only the server's datagrams count; before it is known nothing is taken.
            const sockaddr_in& from = m_senders[i];
            // A short or non-IPv4 sender address cannot match the server, so that datagram is
            // skipped.
            if (m_nServerAddress == 0 || m_messages[i].msg_hdr.msg_namelen < sizeof(sockaddr_in) ||
                from.sin_family != AF_INET || from.sin_addr.s_addr != m_nServerAddress) {
                continue;
            }
            m_handler(static_cast<const uint8_t*>(m_iovecs[i].iov_base), m_messages[i].msg_len);
        }
        nTaken += nRead;
        // Fewer than asked for: the socket is empty.
        if (nRead < nAsk) {
            return;
        }
    }
}
