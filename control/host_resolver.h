#pragma once
// Name resolution for camera addresses: a host name in ANSI text to its first IPv4 address.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

using IPv4Address = std::array<uint8_t, 4>; // network order

using HostResolver = std::function<std::optional<IPv4Address>(const std::string& host)>;

// The system resolver (getaddrinfo, IPv4 only); blocks while the name is looked up.
std::optional<IPv4Address> ResolveHostIPv4(const std::string& host);
