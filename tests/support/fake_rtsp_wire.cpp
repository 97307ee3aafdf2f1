/*
 * Byte-level helpers for the scripted RTSP server. They split incoming TCP bytes into requests and
 * build what the server sends: interleaved frames, the RTCP RR-plus-BYE compound and UDP datagrams
 * on loopback. They also pick apart credentials for the Basic and Digest checks. The functions
 * keep no state of their own; SendAll only reads the caller's stopping flag between attempts.
 * ParseRequest returns how many bytes one complete request took, so the caller can drop them and
 * call it again on what remains.
 */
#include "tests/support/fake_rtsp_wire.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <stdexcept>

namespace fake_rtsp::wire {

namespace {

using Clock = std::chrono::steady_clock;

} // namespace

// Each byte goes through unsigned char before tolower, because passing a negative char is
// undefined behaviour; strings of different length are unequal without comparing any bytes.
bool EqualsNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Spaces and tabs are stripped from both ends, but a carriage return only from the end, so "
// Basic abc\r" becomes "Basic abc".
std::string_view Trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) {
        text.remove_prefix(1);
    }
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) {
        text.remove_suffix(1);
    }
    return text;
}

// Binding to port 0 on loopback lets the kernel choose the port, which getsockname then reads back
// into nPort. Any failure closes the socket before throwing, so the caller never receives a
// half-set-up descriptor.
int BindUdp(uint16_t& nPort)
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        throw std::runtime_error("fake RTSP server: no UDP socket");
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t nLength = sizeof(address);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &nLength) != 0) {
        ::close(fd);
        throw std::runtime_error("fake RTSP server: cannot bind UDP");
    }
    nPort = ntohs(address.sin_port);
    return fd;
}

void SendUdp(int fd, uint16_t nPort, const std::string& packet)
{
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(nPort);
    ::sendto(fd, packet.data(), packet.size(), MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&to), sizeof(to));
}

void SendAll(int fd, std::string_view bytes, const std::atomic<bool>& bStopping)
{
    // The five-second bound covers the whole message, not each retry. Once it has passed, the next
    // would-block result ends the send with the rest unsent.
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    size_t nSent = 0;
    while (nSent < bytes.size() && fd >= 0 && !bStopping) {
        const ssize_t n = ::send(fd, bytes.data() + nSent, bytes.size() - nSent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            nSent += static_cast<size_t>(n);
            continue;
        }
        // Only would-block and EINTR are retried, each after waiting up to 100 ms for the socket
        // to become writable; any other error, or a send of zero bytes, ends the call quietly.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) && Clock::now() < deadline) {
            pollfd writable{fd, POLLOUT, 0};
            ::poll(&writable, 1, 100);
            continue;
        }
        return;
    }
}

// The frame is "$", the channel byte and a 16-bit big-endian length, then the packet; a 300-byte
// packet on channel 1 gets the prefix '$', 0x01, 0x01, 0x2C.
std::string Interleaved(uint8_t nChannel, const std::string& packet)
{
    std::string frame = "$";
    frame.push_back(static_cast<char>(nChannel));
    frame.push_back(static_cast<char>((packet.size() >> 8) & 0xFF));
    frame.push_back(static_cast<char>(packet.size() & 0xFF));
    return frame + packet;
}

std::string ByePacket(uint32_t nSsrc)
{
    std::string packet;
    // Appends n in big-endian order: 0x01020304 becomes the bytes 01 02 03 04.
    const auto put32 = [&](uint32_t n) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            packet.push_back(static_cast<char>((n >> shift) & 0xFF));
        }
    };
    // Each of the two parts is a fixed four-byte header followed by the SSRC, so the packet is
    // always 16 bytes long.
    packet += std::string("\x80\xC9\x00\x01", 4);
    put32(nSsrc);
    packet += std::string("\x81\xCB\x00\x01", 4);
    put32(nSsrc);
    return packet;
}

// Walks "key=value" pairs separated by commas and spaces and returns the first value whose key
// matches name, ignoring case. A quoted value runs to the closing quote with backslash escapes
// removed; an unquoted one runs to the next comma and is trimmed. For 'realm="r", nc=00000001' and
// name "nc" the result is "00000001"; nullopt comes once no '=' remains.
std::optional<std::string> DigestParam(std::string_view header, std::string_view name)
{
    size_t nPos = 0;
    while (nPos < header.size()) {
        while (nPos < header.size() && (header[nPos] == ' ' || header[nPos] == ',')) {
            ++nPos;
        }
        const size_t nEquals = header.find('=', nPos);
        if (nEquals == std::string_view::npos) {
            return std::nullopt;
        }
        const std::string_view key = Trim(header.substr(nPos, nEquals - nPos));
        nPos = nEquals + 1;
        std::string value;
        if (nPos < header.size() && header[nPos] == '"') {
            ++nPos;
            while (nPos < header.size() && header[nPos] != '"') {
                if (header[nPos] == '\\' && nPos + 1 < header.size()) {
                    ++nPos;
                }
                value.push_back(header[nPos++]);
            }
            // Steps past the closing quote, or past the end when the quote is missing, which ends
            // the loop.
            ++nPos;
        } else {
            const size_t nEnd = std::min(header.find(',', nPos), header.size());
            value = std::string(Trim(header.substr(nPos, nEnd - nPos)));
            nPos = nEnd;
        }
        if (EqualsNoCase(key, name)) {
            return value;
        }
    }
    return std::nullopt;
}

std::string Base64(std::string_view data)
{
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < data.size(); i += 3) {
        uint32_t n = static_cast<uint8_t>(data[i]) << 16;
        if (i + 1 < data.size()) {
            n |= static_cast<uint8_t>(data[i + 1]) << 8;
        }
        if (i + 2 < data.size()) {
            n |= static_cast<uint8_t>(data[i + 2]);
        }
        out.push_back(kAlphabet[(n >> 18) & 63]);
        out.push_back(kAlphabet[(n >> 12) & 63]);
        // Positions that a short final group lacks become '=': the single byte "a" yields "YQ==",
        // and the two bytes "ab" yield "YWI=".
        out.push_back(i + 1 < data.size() ? kAlphabet[(n >> 6) & 63] : '=');
        out.push_back(i + 2 < data.size() ? kAlphabet[n & 63] : '=');
    }
    return out;
}

// Returns 0 until both the blank line ending the head and the whole body have arrived. The fields
// are filled while parsing, so a call that returns 0 has already set method, url and headers, and
// a later call on the same Request appends the headers again.
size_t ParseRequest(std::string_view input, Request& request)
{
    const size_t nEnd = input.find("\r\n\r\n");
    if (nEnd == std::string_view::npos) {
        return 0;
    }
    std::string_view head = input.substr(0, nEnd);
    size_t nLineEnd = head.find("\r\n");
    const std::string_view requestLine = head.substr(0, nLineEnd);
    const size_t nSpace1 = requestLine.find(' ');
    // With fewer than two spaces the url stays empty, and method is the text before the first
    // space, or the whole line.
    const size_t nSpace2 = requestLine.find(' ', nSpace1 + 1);
    request.method = std::string(requestLine.substr(0, nSpace1));
    if (nSpace1 != std::string_view::npos && nSpace2 != std::string_view::npos) {
        request.url = std::string(requestLine.substr(nSpace1 + 1, nSpace2 - nSpace1 - 1));
    }
    size_t nContentLength = 0;
    // Every line after the request line that contains a colon is recorded in order, duplicates
    // included; lines without a colon are skipped.
    while (nLineEnd != std::string_view::npos) {
        const size_t nStart = nLineEnd + 2;
        nLineEnd = head.find("\r\n", nStart);
        const std::string_view line = head.substr(nStart, nLineEnd == std::string_view::npos ? std::string_view::npos
                                                                                             : nLineEnd - nStart);
        const size_t nColon = line.find(':');
        if (nColon == std::string_view::npos) {
            continue;
        }
        std::string name(Trim(line.substr(0, nColon)));
        std::string value(Trim(line.substr(nColon + 1)));
        if (EqualsNoCase(name, "CSeq")) {
            request.cseq = static_cast<uint32_t>(std::strtoul(value.c_str(), nullptr, 10));
        } else if (EqualsNoCase(name, "Content-Length")) {
            // The declared length is capped at kMaxRequestBytes, so a huge Content-Length waits
            // for at most 64 KiB of body.
            nContentLength = std::min<size_t>(std::strtoul(value.c_str(), nullptr, 10), kMaxRequestBytes);
        }
        request.headers.emplace_back(std::move(name), std::move(value));
    }
    // With a 100-byte head before "\r\n\r\n" and Content-Length 10, 114 bytes are needed: 113
    // gives 0, while 114 or more gives 114, and raw holds exactly those bytes.
    if (input.size() < nEnd + 4 + nContentLength) {
        return 0;
    }
    request.raw = std::string(input.substr(0, nEnd + 4 + nContentLength));
    return nEnd + 4 + nContentLength;
}

} // namespace fake_rtsp::wire
