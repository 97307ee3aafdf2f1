/*
 * Resolves a host name to its first IPv4 address with getaddrinfo limited to AF_INET; a failed
 * lookup or an unusable first entry gives no value.
 */
#include "control/host_resolver.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

std::optional<IPv4Address> ResolveHostIPv4(const std::string& host)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || found == nullptr)
        return std::nullopt;
    std::optional<IPv4Address> result;
    if (found->ai_family == AF_INET && found->ai_addrlen >= sizeof(sockaddr_in)) {
        IPv4Address address;
        const auto* in = reinterpret_cast<const sockaddr_in*>(found->ai_addr);
        // s_addr is already in network order, so its four bytes are copied as they stand.
        std::memcpy(address.data(), &in->sin_addr.s_addr, address.size());
        result = address;
    }
    freeaddrinfo(found);
    return result;
}
