#pragma once
// Reading the datagrams that wait on a UDP socket, keeping only those of the server.

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <vector>

// Reads at most nMaxDatagrams waiting datagrams into buffer and gives those sent from
// nServerAddress (IPv4, network byte order; 0 while the server is not known, when none is taken)
// to handle(data, length). Stops early once keepReading() is false: a handler may have ended the
// reader.
template <typename KeepReading, typename Handle>
void ReadServerDatagrams(int32_t nSocket, std::vector<uint8_t>& buffer, uint32_t nServerAddress,
                         int nMaxDatagrams, KeepReading keepReading, Handle handle) {
    for (int i = 0; i < nMaxDatagrams && keepReading(); ++i) {
        sockaddr_in from{};
        socklen_t nFromLength = sizeof(from);
        const ssize_t nRead = recvfrom(nSocket, buffer.data(), buffer.size(), MSG_DONTWAIT,
                                       reinterpret_cast<sockaddr*>(&from), &nFromLength);
        if (nRead < 0) {
            return;
        }
        if (nServerAddress == 0 || from.sin_family != AF_INET ||
            from.sin_addr.s_addr != nServerAddress) {
            continue;
        }
        handle(buffer.data(), static_cast<size_t>(nRead));
    }
}
