/*
 * Runs one RTSP client's TCP socket. Connect opens a non-blocking connection and registers
 * ReadHandler with the scheduler, which calls ReadAvailable; that drains the socket into m_input,
 * and ProcessInput cuts the buffer into items with ParseRtspStreamItem. Interleaved frames go to
 * the per-channel handlers, and a response whose CSeq matches the one set by AwaitResponse is held
 * until TakeResponse. Connect and the send paths wait through WaitPollOut, which polls the socket
 * together with the scheduler's wake-up descriptor. Close only tears down, while CloseOnFailure
 * also runs the closed handler; both clear m_input, so parsing loops recheck m_nSocket after every
 * callback.
 */
#include "platform/rtsp/rtsp_connection.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/rtsp/rtsp_text.h"
#include "platform/rtsp/task_scheduler.h"
#include "platform/rtsp/usage_environment.h"

namespace {

// Each recv asks for this much: the buffer grows by it and is then trimmed back to what arrived.
constexpr size_t kReadChunkBytes = 64 * 1024;
// Read at most this much per handler call, so that one busy connection cannot starve the others.
constexpr size_t kMaxReadPerCall = 256 * 1024;
// Time allowed to finish an interleaved frame the socket has taken in part, so that the byte
// stream keeps its framing.
constexpr auto kInterleavedFinishBound = std::chrono::milliseconds(1000);

std::string ErrnoText(int nError)
{
    char text[256] = {};
    // Returns the system's text for an errno value, used in close reasons.
    return strerror_r(nError, text, sizeof(text));
}

// Waits until the socket is writable or has an error pending (nRevents then says which), in
// slices of at most 100 ms and together with the scheduler's wake-up: 0 then, else ECANCELED as
// soon as the scheduler's stop flag is set, ETIMEDOUT at the deadline, or the error of poll.
int WaitPollOut(TaskScheduler& scheduler, int32_t nSocket, RtspConnection::Clock::time_point deadline, short& nRevents)
{
    while (true) {
        if (scheduler.StopRequested()) {
            return ECANCELED;
        }
        const auto now = RtspConnection::Clock::now();
        if (now >= deadline) {
            return ETIMEDOUT;
        }
        const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        pollfd fds[2] = {{nSocket, POLLOUT, 0}, {scheduler.WakeDescriptor(), POLLIN, 0}};
        const nfds_t nFds = scheduler.WakeDescriptor() >= 0 ? 2 : 1;
        // duration_cast truncates, so the +1 keeps a sub-millisecond remainder from becoming a
        // zero timeout. The clamp bounds each slice: 30.4 ms left gives a 31 ms poll, and 500 ms
        // left gives 100 ms, so the stop flag is rechecked at least every 100 ms.
        const int nReady = ::poll(fds, nFds, static_cast<int>(std::clamp<int64_t>(remaining.count() + 1, 1, 100)));
        // EINTR simply retries with a freshly computed remaining time.
        if (nReady < 0 && errno != EINTR) {
            return errno;
        }
        // Draining the wake-up keeps the descriptor from staying readable and turning the loop
        // into a spin; the stop flag is then checked at the top.
        if (nReady > 0 && nFds == 2 && fds[1].revents != 0) {
            scheduler.ConsumeWakeUp();
        }
        // Any event counts, POLLERR and POLLHUP included; callers tell success from failure
        // through nRevents or SO_ERROR.
        if (nReady > 0 && fds[0].revents != 0) {
            nRevents = fds[0].revents;
            return 0;
        }
    }
}

} // namespace

RtspConnection::~RtspConnection() { Close("connection closed"); }

void RtspConnection::Close(const std::string& strReason)
{
    // A second close does nothing, so the first reason stays.
    if (m_nSocket < 0) {
        return;
    }
    // The read handler is removed before the descriptor is closed, so the scheduler keeps no
    // callback for a descriptor number the system may reuse.
    m_env.taskScheduler().turnOffBackgroundReadHandling(m_nSocket);
    ::close(m_nSocket);
    m_nSocket = -1;
    m_strCloseReason = strReason;
    // Dropping the buffer ends any parse in progress; ProcessInput relies on this and does not
    // erase once the socket is gone.
    m_input.clear();
}

void RtspConnection::CloseOnFailure(const std::string& strReason)
{
    // Checking first makes the closed handler run at most once per opened connection, even when
    // several failure paths are reached.
    if (m_nSocket < 0) {
        return;
    }
    Close(strReason);
    if (m_closedHandler) {
        // The handler may replace itself; it runs on its own copy.
        const ClosedHandler handler = m_closedHandler;
        handler();
    }
}

bool RtspConnection::Connect(uint32_t nAddress, uint16_t nPort, Clock::time_point deadline)
{
    // Close records a reason only when a socket was open; clearing it afterwards keeps CloseReason
    // empty while the new connection is open.
    Close("connection closed");
    m_strCloseReason.clear();
    m_bMalformed = false;
    m_response.reset();

    const int nSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (nSocket < 0) {
        m_env.setResultErrMsg("cannot create a socket: ");
        return false;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = nAddress;
    // Address and port are taken as already in network byte order, so they are not converted here.
    address.sin_port = nPort;
    // Every failure after the socket exists closes the descriptor here, because m_nSocket is set
    // only on success.
    const auto fail = [&](const char* pWhat, int nError) {
        ::close(nSocket);
        m_env.setResultErrMsg(pWhat, nError);
        return false;
    };
    if (::connect(nSocket, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        if (errno != EINPROGRESS) {
            return fail("cannot connect to the server: ", errno);
        }
        short nRevents = 0;
        const int nWaitError = WaitPollOut(m_env.taskScheduler(), nSocket, deadline, nRevents);
        if (nWaitError == ECANCELED) {
            return fail("connection attempt cancelled: ", ECANCELED);
        }
        if (nWaitError != 0) {
            return fail("cannot connect to the server: ", nWaitError);
        }
        int nError = 0;
        socklen_t nLength = sizeof(nError);
        // Writability alone does not mean success: a refused connection also wakes poll, and
        // SO_ERROR holds the outcome.
        if (::getsockopt(nSocket, SOL_SOCKET, SO_ERROR, &nError, &nLength) != 0) {
            nError = errno;
        }
        if (nError != 0) {
            return fail("cannot connect to the server: ", nError);
        }
    }
    const int nOne = 1;
    ::setsockopt(nSocket, IPPROTO_TCP, TCP_NODELAY, &nOne, sizeof(nOne));
    m_nSocket = nSocket;
    m_nPeerAddress = nAddress;
    // The scheduler hands this pointer back to ReadHandler, so the registration must be removed
    // (Close does it) before the object goes away.
    m_env.taskScheduler().turnOnBackgroundReadHandling(m_nSocket, &RtspConnection::ReadHandler, this);
    return true;
}

bool RtspConnection::WaitWritable(Clock::time_point deadline)
{
    short nRevents = 0;
    // POLLHUP alone still counts as writable here; the next send then reports the failure.
    return m_nSocket >= 0 && WaitPollOut(m_env.taskScheduler(), m_nSocket, deadline, nRevents) == 0 &&
           (nRevents & (POLLERR | POLLNVAL)) == 0;
}

bool RtspConnection::SendAll(std::string_view bytes, Clock::time_point deadline)
{
    size_t nSent = 0;
    while (nSent < bytes.size()) {
        if (m_nSocket < 0) {
            return false;
        }
        // MSG_NOSIGNAL turns a broken connection into EPIPE instead of SIGPIPE, and MSG_DONTWAIT
        // keeps each call non-blocking.
        const ssize_t n = ::send(m_nSocket, bytes.data() + nSent, bytes.size() - nSent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            nSent += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // A full send buffer is waited out until the deadline; a timeout or stop closes the
        // connection, since part of the message may already be out.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (WaitWritable(deadline)) {
                continue;
            }
            m_env.setResultMsg("cannot send the request: ", "the connection does not take data");
            CloseOnFailure("send failed");
            return false;
        }
        // A zero return with bytes still left is treated as a broken pipe.
        const int nError = n < 0 ? errno : EPIPE;
        m_env.setResultErrMsg("cannot send the request: ", nError);
        CloseOnFailure("send failed");
        return false;
    }
    return true;
}

bool RtspConnection::SendInterleaved(uint8_t nChannel, const uint8_t* pData, size_t nLength)
{
    if (m_nSocket < 0 || nLength > 0xFFFF) {
        return false;
    }
    std::string frame;
    // For channel 0 and 1500 bytes the header is '$', 0x00, 0x05, 0xDC, followed by the data.
    frame.reserve(4 + nLength);
    frame.push_back('$');
    frame.push_back(static_cast<char>(nChannel));
    frame.push_back(static_cast<char>(nLength >> 8));
    frame.push_back(static_cast<char>(nLength & 0xFF));
    frame.append(reinterpret_cast<const char*>(pData), nLength);
    const ssize_t n = ::send(m_nSocket, frame.data(), frame.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n == static_cast<ssize_t>(frame.size())) {
        return true;
    }
    if (n <= 0) {
        // Nothing was sent, so dropping the frame keeps the stream in step; any other error closes
        // the connection.
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
            return false;
        }
        CloseOnFailure("send failed");
        return false;
    }
    // Part of the frame is on its way: the rest must follow, or the stream is broken.
    const std::string_view rest = std::string_view(frame).substr(static_cast<size_t>(n));
    return SendAll(rest, Clock::now() + kInterleavedFinishBound);
}

void RtspConnection::AwaitResponse(uint32_t nCSeq)
{
    // Clearing the held response keeps a reply to an earlier request from being taken for this
    // one.
    m_nAwaitedCSeq = nCSeq;
    m_response.reset();
}

std::optional<RtspMessage> RtspConnection::TakeResponse()
{
    std::optional<RtspMessage> response = std::move(m_response);
    m_response.reset();
    if (response) {
        // The awaited CSeq is cleared only once a response is taken, so later responses are
        // dropped until the next AwaitResponse, while an empty take leaves the wait in place.
        m_nAwaitedCSeq.reset();
    }
    return response;
}

void RtspConnection::SetChannelHandler(uint8_t nChannel, const void* pOwner, FrameHandler handler)
{
    // Each channel has one binding; a new one replaces the earlier one, whatever its owner.
    m_channels[nChannel] = Binding{pOwner, std::move(handler)};
}

void RtspConnection::RemoveChannelHandlers(const void* pOwner)
{
    // Removes every channel bound by this owner, whichever channels they are.
    std::erase_if(m_channels, [pOwner](const auto& entry) { return entry.second.pOwner == pOwner; });
}

void RtspConnection::ReadHandler(void* pClientData, int32_t)
{
    // pClientData is the pointer registered in Connect.
    static_cast<RtspConnection*>(pClientData)->ReadAvailable();
}

void RtspConnection::ReadAvailable()
{
    // A frame handler may drop the last owner of this connection.
    const std::shared_ptr<RtspConnection> self = shared_from_this();
    // shared_from_this needs the connection to be owned by a shared_ptr; self keeps it alive until
    // this method returns.
    size_t nReadNow = 0;
    bool bEnded = false;
    std::string strReason;
    // Four full 64 KiB chunks reach the cap; any bytes still unread stay in the socket.
    while (m_nSocket >= 0 && nReadNow < kMaxReadPerCall) {
        const size_t nOld = m_input.size();
        // recv writes straight into the grown tail, and the next line trims it to the bytes
        // received, none on error or end.
        m_input.resize(nOld + kReadChunkBytes);
        const ssize_t n = ::recv(m_nSocket, m_input.data() + nOld, kReadChunkBytes, MSG_DONTWAIT);
        m_input.resize(nOld + static_cast<size_t>(std::max<ssize_t>(n, 0)));
        if (n > 0) {
            nReadNow += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            break;
        }
        // n == 0 is an orderly close by the server; any other error also ends the connection.
        bEnded = true;
        strReason = n == 0 ? "the server closed the connection" : "connection error: " + ErrnoText(errno);
        break;
    }
    // Parsing before closing delivers everything that arrived before the end of the stream.
    ProcessInput();
    // ProcessInput or a handler may already have closed the connection; the closed handler must
    // not run twice.
    if (bEnded && m_nSocket >= 0) {
        CloseOnFailure(strReason);
    }
}

void RtspConnection::ProcessInput()
{
    // Items are consumed by offset and erased in one step at the end, so the buffer is not shifted
    // for every frame.
    size_t nOffset = 0;
    // Rechecked each round because a frame or closed handler may close the connection, which also
    // clears m_input.
    while (m_nSocket >= 0) {
        RtspStreamItem item;
        std::string strError;
        const RtspParseResult result = ParseRtspStreamItem(std::string_view(m_input).substr(nOffset), item, strError);
        if (result == RtspParseResult::NeedMore) {
            break;
        }
        if (result == RtspParseResult::Error) {
            // Set before the closed handler runs, so the handler can see the cause through
            // ClosedByMalformedInput.
            m_bMalformed = true;
            CloseOnFailure("malformed data from the server: " + strError);
            return;
        }
        nOffset += item.nConsumed;
        if (item.kind == RtspStreamItem::Kind::Interleaved) {
            const auto found = m_channels.find(item.nChannel);
            if (found != m_channels.end()) {
                // The handler may change the bindings; it runs on its own copy.
                const FrameHandler handler = found->second.handler;
                // item.data points into m_input, which a handler can clear by closing; the copy
                // keeps the bytes valid during the call.
                const std::string frame(item.data);
                handler(reinterpret_cast<const uint8_t*>(frame.data()), frame.size());
            }
        } else if (item.kind == RtspStreamItem::Kind::Message && item.message.bIsResponse && m_nAwaitedCSeq) {
            const std::string* pCSeq = item.message.Header("CSeq");
            const std::optional<uint32_t> nCSeq = pCSeq != nullptr ? rtsp_text::ParseDecimal(*pCSeq, UINT32_MAX)
                                                                   : std::nullopt;
            // A response without CSeq is kept; one whose CSeq is unreadable or different is
            // dropped. A later match replaces one not yet taken.
            if (pCSeq == nullptr || nCSeq == m_nAwaitedCSeq) {
                m_response = std::move(item.message);
            }
        }
    }
    if (m_nSocket >= 0) {
        // Only complete items are removed; a partial one stays at the front for the next read.
        m_input.erase(0, nOffset);
    }
}
