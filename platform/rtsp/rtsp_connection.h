#pragma once
// The TCP connection of one RTSP client: a non-blocking socket whose read handler, run by the
// scheduler, parses everything that arrives. Responses are kept for the request that awaits them
// (by CSeq), interleaved frames go to the handler bound to their channel (frames on unbound
// channels are read and dropped), and requests sent by the server are skipped.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/rtsp/rtsp_stream_parser.h"

class UsageEnvironment;

class RtspConnection : public std::enable_shared_from_this<RtspConnection> {
public:
    using Clock = std::chrono::steady_clock;
    using FrameHandler = std::function<void(const uint8_t* pData, size_t nLength)>;
    using ClosedHandler = std::function<void()>;

    explicit RtspConnection(UsageEnvironment& env) : m_env(env) {}
    // Closes the socket and turns its handler off.
    ~RtspConnection();
    RtspConnection(const RtspConnection&) = delete;
    RtspConnection& operator=(const RtspConnection&) = delete;

    // Connects to an IPv4 address and port (network byte order) and starts reading. Waits in
    // slices of at most 100 ms, giving up at the deadline or when the scheduler's stop flag is
    // set; false with the environment's result message.
    bool Connect(uint32_t nAddress, uint16_t nPort, Clock::time_point deadline);
    bool IsOpen() const { return m_nSocket >= 0; }
    // Why the connection is no longer open (closed by the server, a read error, a malformed
    // response); empty while open.
    const std::string& CloseReason() const { return m_strCloseReason; }
    bool ClosedByMalformedInput() const { return m_bMalformed; }
    // The peer's IPv4 address (network byte order).
    uint32_t PeerAddress() const { return m_nPeerAddress; }
    // Closes the connection at the client's wish; the closed handler is not called.
    void Close(const std::string& strReason);
    // Called once each time the connection closes for any other reason (the server closed it, a
    // read or send failed, malformed data), on the scheduler's thread.
    void SetClosedHandler(ClosedHandler handler) { m_closedHandler = std::move(handler); }

    // Writes all bytes, waiting as Connect does; on failure the connection is closed.
    bool SendAll(std::string_view bytes, Clock::time_point deadline);
    // One interleaved frame: "$", channel, 16-bit length, data. A frame that the socket cannot
    // take at all now is dropped (false); one it took in part is finished within a short bound.
    bool SendInterleaved(uint8_t nChannel, const uint8_t* pData, size_t nLength);

    // From now on the response with this CSeq (or without any CSeq) is kept; earlier ones and
    // others are dropped.
    void AwaitResponse(uint32_t nCSeq);
    // The awaited response, once it has arrived.
    std::optional<RtspMessage> TakeResponse();

    void SetChannelHandler(uint8_t nChannel, const void* pOwner, FrameHandler handler);
    void RemoveChannelHandlers(const void* pOwner);

private:
    struct Binding {
        const void* pOwner;
        FrameHandler handler;
    };

    static void ReadHandler(void* pClientData, int32_t nMask);
    void ReadAvailable();
    void ProcessInput();
    // Waits until the socket is writable; false at the deadline, on stop or on an error.
    bool WaitWritable(Clock::time_point deadline);
    // Closes the connection for what went wrong on it and tells the closed handler.
    void CloseOnFailure(const std::string& strReason);

    UsageEnvironment& m_env;
    int32_t m_nSocket = -1;
    uint32_t m_nPeerAddress = 0;
    std::string m_strCloseReason;
    bool m_bMalformed = false;
    std::string m_input;
    std::optional<uint32_t> m_nAwaitedCSeq;
    std::optional<RtspMessage> m_response;
    std::map<uint8_t, Binding> m_channels;
    ClosedHandler m_closedHandler;
};
