#pragma once
// Wire helpers of the scripted RTSP server: request parsing, interleaved framing, RTCP BYE, UDP and
// bounded TCP sends, and the pieces of Basic and Digest checking.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "tests/support/fake_rtsp_server.h"

namespace fake_rtsp::wire {

constexpr size_t kMaxRequestBytes = 64 * 1024;

bool EqualsNoCase(std::string_view a, std::string_view b);
std::string_view Trim(std::string_view text);
// A non-blocking UDP socket on 127.0.0.1 with an ephemeral port (returned in nPort).
int BindUdp(uint16_t& nPort);
void SendUdp(int fd, uint16_t nPort, const std::string& packet);
// Gives up after a bound (or when bStopping is set), so that a client that reads nothing cannot
// block the server thread.
void SendAll(int fd, std::string_view bytes, const std::atomic<bool>& bStopping);
std::string Interleaved(uint8_t nChannel, const std::string& packet);
// RR without report blocks followed by a BYE, both from nSsrc.
std::string ByePacket(uint32_t nSsrc);
// One parameter of a Digest Authorization header (quoted or not).
std::optional<std::string> DigestParam(std::string_view header, std::string_view name);
std::string Base64(std::string_view data);
// The request at the start of input (CR LF line ends, optional Content-Length body): the bytes it
// takes, 0 while it is incomplete. Fills in method, url, headers, cseq and raw.
size_t ParseRequest(std::string_view input, Request& request);

} // namespace fake_rtsp::wire
