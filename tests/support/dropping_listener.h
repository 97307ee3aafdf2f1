#pragma once
// A loopback address that drops connection attempts, as a camera behind a full accept queue does:
// a listener on 127.0.0.1 with a backlog of 0 that nobody accepts from, filled with connections of
// its own until the next attempt gets no answer. A connect to it neither succeeds nor fails until
// its time-out; the kernel keeps resending the attempt meanwhile.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <vector>

namespace dropping_listener {

class DroppingListener {
public:
    DroppingListener()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t nLength = sizeof(address);
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(m_fd, 0) != 0 || ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &nLength) != 0)
            return;
        m_port = ntohs(address.sin_port);
        // Fill the queue: the first attempt that is still unanswered after a while shows it full.
        for (int i = 0; i < 16 && !m_bFull; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            if (fd < 0)
                return;
            m_fillers.push_back(fd);
            if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0)
                continue;
            pollfd pending{fd, POLLOUT, 0};
            m_bFull = ::poll(&pending, 1, 200) == 0;
        }
    }
    ~DroppingListener()
    {
        for (int fd : m_fillers)
            ::close(fd);
        if (m_fd >= 0)
            ::close(m_fd);
    }
    DroppingListener(const DroppingListener&) = delete;
    DroppingListener& operator=(const DroppingListener&) = delete;

    // False when the queue could not be filled (the address would answer).
    bool Dropping() const { return m_bFull; }
    uint16_t Port() const { return m_port; }

private:
    int m_fd = -1;
    uint16_t m_port = 0;
    bool m_bFull = false;
    std::vector<int> m_fillers;
};

} // namespace dropping_listener
