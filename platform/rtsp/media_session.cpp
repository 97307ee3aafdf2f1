/*
 * Turns an SDP description into a MediaSession holding one MediaSubsession per media section, and
 * sets up a subsession's receiving side when asked. initiate binds an even RTP port with RTCP on
 * the next port, then creates an RTP source picked by codec name and an RTCP instance on those
 * sockets; the subsession keeps the descriptors, and its destructor closes the media objects
 * before them. UniqueSocket closes descriptors on every early return during setup. The file also
 * decodes SDP payload parameters: hex config strings and comma-separated Base64 parameter sets.
 */
#include "platform/rtsp/media_session.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/rtsp/rtcp_instance.h"
#include "platform/rtsp/rtp_source.h"
#include "platform/rtsp/rtsp_text.h"
#include "platform/rtsp/sdp_description.h"

namespace {

// Attempts to find an even port whose odd neighbour is free as well.
constexpr int kMaxPortPairAttempts = 32;
// The receive buffer size asked for with SO_RCVBUF, 2 MiB.
constexpr int kReceiveBufferSize = 2 * 1024 * 1024;

// A socket descriptor that closes itself.
class UniqueSocket {
public:
    UniqueSocket() = default;
    explicit UniqueSocket(int32_t nSocket) : m_nSocket(nSocket) {}
    ~UniqueSocket() { Reset(); }
    // Moving hands the descriptor over and leaves -1 behind, so only one object ever closes it.
    UniqueSocket(UniqueSocket&& other) noexcept : m_nSocket(other.Release()) {}
    UniqueSocket& operator=(UniqueSocket&& other) noexcept
    {
        if (this != &other) {
            // Any descriptor held here is closed before the other's is taken.
            Reset();
            m_nSocket = other.Release();
        }
        return *this;
    }
    UniqueSocket(const UniqueSocket&) = delete;
    UniqueSocket& operator=(const UniqueSocket&) = delete;

    int32_t Get() const { return m_nSocket; }
    bool Valid() const { return m_nSocket >= 0; }
    int32_t Release() { return std::exchange(m_nSocket, -1); }
    void Reset()
    {
        if (m_nSocket >= 0) {
            ::close(m_nSocket);
        }
        m_nSocket = -1;
    }

private:
    int32_t m_nSocket = -1;
};

// A non-blocking, close-on-exec IPv4 UDP socket bound to nPort (0: any); sets errno on failure.
UniqueSocket BindUdpSocket(uint16_t nPort)
{
    UniqueSocket sock(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!sock.Valid()) {
        return sock;
    }
    const int nBufferSize = kReceiveBufferSize;
    // A smaller buffer than asked for only costs packets under load; not a failure.
    setsockopt(sock.Get(), SOL_SOCKET, SO_RCVBUF, &nBufferSize, sizeof(nBufferSize));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    address.sin_port = htons(nPort);
    // A failed bind gives back an invalid socket, which callers detect with Valid().
    if (::bind(sock.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        sock.Reset();
    }
    return sock;
}

// Reads the port the kernel picked for a socket bound to port 0, in host byte order.
std::optional<uint16_t> LocalPort(int32_t nSocket)
{
    sockaddr_in address{};
    socklen_t nLength = sizeof(address);
    if (getsockname(nSocket, reinterpret_cast<sockaddr*>(&address), &nLength) != 0) {
        return std::nullopt;
    }
    return ntohs(address.sin_port);
}

std::string HostCName()
{
    char name[256] = {};
    // Passing one less than the size of a zeroed array keeps the name terminated even if it is
    // cut; a failed or empty lookup falls back to "localhost".
    if (gethostname(name, sizeof(name) - 1) != 0 || name[0] == '\0') {
        return "localhost";
    }
    return name;
}

// Maps a character to its 6-bit value in the standard alphabet and gives -1 for anything else, '='
// included.
int Base64Value(char c)
{
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == '+') {
        return 62;
    }
    if (c == '/') {
        return 63;
    }
    return -1;
}

// Standard Base64 (RFC 4648); the padding may be left out. Null when malformed.
std::optional<std::vector<uint8_t>> DecodeBase64(std::string_view text)
{
    size_t nPadding = 0;
    // At most two '=' are stripped; a third is left in the text and fails later as an invalid
    // character.
    while (!text.empty() && text.back() == '=' && nPadding < 2) {
        text.remove_suffix(1);
        ++nPadding;
    }
    // One leftover character carries only 6 bits, too few for a byte, so a length of 1 mod 4 is
    // refused; with padding the full length must be a multiple of 4. "QQ==" strips to "QQ" and 2 +
    // 2 = 4 passes, while "QQ=" gives 2 + 1 = 3 and fails.
    if (text.size() % 4 == 1 || (nPadding > 0 && (text.size() + nPadding) % 4 != 0)) {
        return std::nullopt;
    }
    std::vector<uint8_t> bytes;
    bytes.reserve(text.size() * 3 / 4);
    uint32_t nBits = 0;
    int nBitCount = 0;
    for (char c : text) {
        const int nValue = Base64Value(c);
        if (nValue < 0) {
            return std::nullopt;
        }
        // Bits are added six at a time; once eight are available the top byte is emitted and only
        // the remainder kept, so nBits never holds more than 12 bits.
        nBits = (nBits << 6) | static_cast<uint32_t>(nValue);
        nBitCount += 6;
        if (nBitCount >= 8) {
            nBitCount -= 8;
            bytes.push_back(static_cast<uint8_t>(nBits >> nBitCount));
            nBits &= (1u << nBitCount) - 1;
        }
    }
    // The bits left over must be zero in canonical Base64.
    if (nBits != 0) {
        return std::nullopt;
    }
    return bytes;
}

} // namespace

MediaSubsession::MediaSubsession(MediaSession& parent, SdpMediaDescription description)
    : m_parent(parent), m_description(std::move(description))
{
}

MediaSubsession::~MediaSubsession()
{
    // The RTCP instance first: its BYE goes out while the sockets are still open.
    Medium::close(m_pRtcpInstance);
    m_pRtcpInstance = nullptr;
    Medium::close(m_pRtpSource);
    m_pRtpSource = nullptr;
    // Wrapping the descriptors closes them as the destructor ends, after both media objects are
    // gone.
    UniqueSocket rtp(m_nRtpSocket);
    UniqueSocket rtcp(m_nRtcpSocket);
    m_nRtpSocket = -1;
    m_nRtcpSocket = -1;
}

FramedSource* MediaSubsession::readSource() const { return m_pRtpSource; }

Boolean MediaSubsession::initiate(int32_t nUseSpecialRTPoffset)
{
    UsageEnvironment& env = m_parent.envir();
    // A subsession that already has a source answers True and keeps its existing sockets.
    if (m_pRtpSource != nullptr) {
        return True;
    }
    const std::string_view protocol = m_description.strProtocol;
    // Accepts exactly "RTP/AVP" or any profile that starts with "RTP/AVP/".
    if (protocol != "RTP/AVP" && protocol.substr(0, 8) != "RTP/AVP/") {
        env.setResultMsg("Unsupported protocol \"", protocolName(), "\"");
        return False;
    }

    UniqueSocket rtpSocket;
    UniqueSocket rtcpSocket;
    uint16_t nRtpPort = 0;
    int nLastErrno = 0;
    // Each round lets the kernel pick a port; an odd pick moves RTP to the even port above, and
    // RTCP takes the port after RTP. A pick of 50001 gives RTP 50002 and RTCP 50003; a pick of
    // 50000 gives RTP 50000 and RTCP 50001. The loop stops as soon as the RTCP socket binds.
    for (int nAttempt = 0; nAttempt < kMaxPortPairAttempts && !rtcpSocket.Valid(); ++nAttempt) {
        rtpSocket = BindUdpSocket(0);
        // Failing to create a socket at all ends setup at once, while a busy port only uses up one
        // attempt.
        if (!rtpSocket.Valid()) {
            env.setResultErrMsg("Unable to create an RTP socket: ", errno);
            return False;
        }
        const auto port = LocalPort(rtpSocket.Get());
        if (!port) {
            env.setResultErrMsg("Unable to read the RTP socket's port: ", errno);
            return False;
        }
        nRtpPort = *port;
        if ((nRtpPort & 1) != 0) {
            // Odd: try the even port above it (the pair must not wrap past 65535).
            rtpSocket.Reset();
            // Only 65535 reaches this test, as one more would not fit in a uint16_t; the attempt
            // is spent and a new port is drawn.
            if (nRtpPort >= 65534) {
                continue;
            }
            ++nRtpPort;
            rtpSocket = BindUdpSocket(nRtpPort);
            if (!rtpSocket.Valid()) {
                nLastErrno = errno;
                continue;
            }
        }
        // If the port after RTP is taken, both sockets are dropped and a fresh pair is tried;
        // nLastErrno keeps the last bind error for the final message.
        rtcpSocket = BindUdpSocket(static_cast<uint16_t>(nRtpPort + 1));
        if (!rtcpSocket.Valid()) {
            nLastErrno = errno;
            rtpSocket.Reset();
        }
    }
    if (!rtcpSocket.Valid()) {
        env.setResultErrMsg("Unable to find a free pair of RTP/RTCP ports: ",
                            nLastErrno != 0 ? nLastErrno : EADDRINUSE);
        return False;
    }

    RTPSource* pSource = nullptr;
    // Codec names are compared without case; anything but H264 and MP4V-ES gets a SimpleRTPSource.
    if (rtsp_text::EqualsNoCase(m_description.strCodecName, "H264")) {
        pSource = H264VideoRTPSource::createNew(env, rtpSocket.Get(), rtpPayloadFormat(), rtpTimestampFrequency());
    } else if (rtsp_text::EqualsNoCase(m_description.strCodecName, "MP4V-ES")) {
        pSource = MPEG4ESVideoRTPSource::createNew(env, rtpSocket.Get(), rtpPayloadFormat(), rtpTimestampFrequency());
    } else {
        pSource = SimpleRTPSource::createNew(env, rtpSocket.Get(), rtpPayloadFormat(), rtpTimestampFrequency());
    }
    m_pRtpSource = pSource;
    m_pRtcpInstance = RTCPInstance::createNew(env, rtcpSocket.Get(), HostCName(), pSource);
    // The source and RTCP instance were given the raw descriptors; Release moves ownership to the
    // subsession, so they are closed in its destructor rather than when this function returns.
    m_nRtpSocket = rtpSocket.Release();
    m_nRtcpSocket = rtcpSocket.Release();
    // The client port is the even RTP port; RTCP is on the port after it.
    m_nClientPortNum = nRtpPort;
    return True;
}

MediaSession* MediaSession::createNew(UsageEnvironment& env, const char* pSdpDescription)
{
    if (pSdpDescription == nullptr) {
        env.setResultMsg("No SDP description");
        return nullptr;
    }
    std::string strError;
    // A parse failure leaves its reason in strError, which becomes the environment's result
    // message.
    std::optional<SdpDescription> sdp = ParseSdpDescription(std::string_view(pSdpDescription), strError);
    if (!sdp) {
        env.setResultMsg(strError.c_str());
        return nullptr;
    }
    auto* pSession = new MediaSession(env);
    pSession->m_strSessionName = sdp->strSessionName;
    pSession->m_strControlPath = sdp->strControl;
    pSession->m_fPlayStartTime = sdp->fPlayStartTime;
    pSession->m_fPlayEndTime = sdp->fPlayEndTime;
    for (SdpMediaDescription& media : sdp->media) {
        // A media-level play range extends the session's.
        pSession->m_fPlayEndTime = std::max(pSession->m_fPlayEndTime, media.fPlayEndTime);
        // Each subsession keeps a reference to the session that owns it, and the media description
        // is moved out of sdp.
        pSession->m_subsessions.push_back(std::make_unique<MediaSubsession>(*pSession, std::move(media)));
    }
    return pSession;
}

MediaSession::MediaSession(UsageEnvironment& env) : Medium(env) {}

MediaSession::~MediaSession() = default;

MediaSubsession* MediaSubsessionIterator::next()
{
    // Subsessions come back in SDP order, then null once past the last one.
    if (m_nNext >= m_session.m_subsessions.size()) {
        return nullptr;
    }
    return m_session.m_subsessions[m_nNext++].get();
}

std::vector<uint8_t> parseGeneralConfigStr(const char* pConfigStr)
{
    if (pConfigStr == nullptr) {
        return {};
    }
    const std::string_view text(pConfigStr);
    // Two hex digits make one byte: "1210" gives 0x12 0x10, while "121" or "12G0" give an empty
    // vector.
    if (text.size() % 2 != 0) {
        return {};
    }
    std::vector<uint8_t> bytes;
    bytes.reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); i += 2) {
        const int nHigh = rtsp_text::HexValue(text[i]);
        const int nLow = rtsp_text::HexValue(text[i + 1]);
        if (nHigh < 0 || nLow < 0) {
            return {};
        }
        bytes.push_back(static_cast<uint8_t>((nHigh << 4) | nLow));
    }
    return bytes;
}

std::vector<std::vector<uint8_t>> parseSPropParameterSets(const char* pSPropStr)
{
    std::vector<std::vector<uint8_t>> units;
    if (pSPropStr == nullptr) {
        return units;
    }
    std::string_view text(pSPropStr);
    // Entries are split at commas, trimmed and Base64-decoded one by one; an entry that fails to
    // decode or decodes to nothing is skipped instead of failing the list, so "Z0IA,,aM4=" gives
    // two units.
    while (!text.empty()) {
        const size_t nComma = text.find(',');
        const std::string_view entry = text.substr(0, nComma);
        text = nComma == std::string_view::npos ? std::string_view() : text.substr(nComma + 1);
        auto unit = DecodeBase64(rtsp_text::Trim(entry));
        if (unit && !unit->empty()) {
            units.push_back(std::move(*unit));
        }
    }
    return units;
}
