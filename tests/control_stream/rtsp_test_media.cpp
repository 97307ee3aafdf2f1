/*
 * Builds the RTSP fixtures of the stream tests: a one-track H.264 session description,
 * ffmpeg-encoded H.264 as NAL units or as one RTP packet per unit, an SPS rewritten to another
 * picture size, a handler that accepts a SETUP over UDP, and counters over the server's logged
 * requests. The SPS rewrite goes through Bits, which strips emulation prevention bytes on the way
 * in, reads and writes Exp-Golomb codes bit by bit, and puts prevention bytes back on the way out.
 */
#include "tests/control_stream/rtsp_test_media.h"

#include "tests/support/rtp_test_packet.h"
#include "tests/video/video_test_util.h"

namespace stream_test {

std::string H264Sdp()
{
    // Payload type 96 on a 90 kHz clock, packetization mode 1, track "track1".
    return "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=Camera\r\nc=IN IP4 0.0.0.0\r\nt=0 0\r\na=control:*\r\n"
           "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=fmtp:96 packetization-mode=1\r\n"
           "a=control:track1\r\n";
}

fake_rtsp::Media EncodedH264(int nWidth, int nHeight, int nFrames, int nIntervalMs)
{
    video_test::TempDir dir;
    const std::string path = dir.Path("stream.h264");
    // Raw H.264 with no B-frames and a key frame every 25 pictures; empty media when encoding
    // fails.
    if (!video_test::Encode(path, nWidth, nHeight, nFrames, "-c:v libx264 -preset ultrafast -bf 0 -g 25 -f h264"))
        return {};
    return AsRtpMedia(video_test::SplitH264Nals(video_test::ReadFile(path)), nIntervalMs);
}

std::vector<Nal> EncodeH264Nals(const std::string& source, int nFrames)
{
    video_test::TempDir dir;
    const std::string path = dir.Path("stream.h264");
    // Baseline profile is forced, as WithPictureSize needs; an empty vector comes back on failure.
    if (!video_test::Run("ffmpeg -nostdin -v error -y -f lavfi -i '" + source + "' -frames:v " +
                         std::to_string(nFrames) +
                         " -pix_fmt yuv420p -c:v libx264 -preset ultrafast -profile:v baseline -bf 0 -g 25 -f h264 '" +
                         path + "'"))
        return {};
    return video_test::SplitH264Nals(video_test::ReadFile(path));
}

fake_rtsp::Media AsRtpMedia(const std::vector<Nal>& nals, int nIntervalMs)
{
    fake_rtsp::Media media;
    uint16_t nSeq = 1;
    uint32_t nTimestamp = 0;
    for (const Nal& nal : nals) {
        // The low five bits of the first byte are the NAL type; an empty unit counts as type 0.
        const uint8_t nType = nal.empty() ? 0 : nal[0] & 0x1F;
        const bool bSlice = nType == 1 || nType == 5;
        const std::vector<uint8_t> packet = BuildRtpPacket({nSeq++, nTimestamp, 0x11223344, 96, bSlice, nal});
        media.rtpPackets.emplace_back(packet.begin(), packet.end());
        // Only slices (types 1 and 5) move the timestamp on, by 3600 ticks at 90 kHz, i.e. 40 ms,
        // so parameter sets share the next slice's timestamp.
        if (bSlice)
            nTimestamp += 3600;
    }
    media.intervalMs = nIntervalMs;
    return media;
}

namespace {

// The bits of an RBSP (emulation prevention bytes removed), read and written one at a time.
class Bits {
public:
    Bits() = default;
    // Drops each 3 that follows two zero bytes and restarts the zero count, so 00 00 03 01 reads
    // as 00 00 01.
    explicit Bits(const Nal& payload)
    {
        int nZeros = 0;
        for (const uint8_t byte : payload) {
            if (nZeros >= 2 && byte == 3) {
                nZeros = 0;
                continue;
            }
            nZeros = byte == 0 ? nZeros + 1 : 0;
            for (int nBit = 7; nBit >= 0; --nBit)
                m_bits.push_back(((byte >> nBit) & 1) != 0);
        }
    }

    // Past the end every read yields a 0 bit rather than failing.
    bool Read() { return m_nPos < m_bits.size() && m_bits[m_nPos++]; }
    uint32_t Read(int nCount)
    {
        uint32_t nValue = 0;
        for (int i = 0; i < nCount; ++i)
            nValue = (nValue << 1) | (Read() ? 1 : 0);
        return nValue;
    }
    // Counts zeros up to the first 1, which is consumed, then adds that many bits: 00111 gives 2
    // zeros and suffix 3, so 2^2 - 1 + 3 = 6.
    uint32_t ReadUe()
    {
        int nZeros = 0;
        while (!Read() && nZeros < 32)
            ++nZeros;
        return (1u << nZeros) - 1 + Read(nZeros);
    }
    int32_t ReadSe()
    {
        const uint32_t nCode = ReadUe();
        return (nCode & 1) != 0 ? static_cast<int32_t>((nCode + 1) / 2) : -static_cast<int32_t>(nCode / 2);
    }
    size_t Position() const { return m_nPos; }
    bool At(size_t nPos) const { return m_bits[nPos]; }
    // One past the last set bit, 0 when no bit is set; WithPictureSize copies the input from its
    // read position up to here, leaving out that bit and the zeros after it.
    size_t LastOne() const
    {
        size_t nLast = m_bits.size();
        while (nLast > 0 && !m_bits[nLast - 1])
            --nLast;
        return nLast;
    }

    void Write(bool bBit) { m_bits.push_back(bBit); }
    void Write(uint32_t nValue, int nCount)
    {
        for (int nBit = nCount - 1; nBit >= 0; --nBit)
            Write(((nValue >> nBit) & 1) != 0);
    }
    // nLength is floor(log2(value + 1)): 39 gives 40 = 101000, so five zeros and then the six bits
    // 101000.
    void WriteUe(uint32_t nValue)
    {
        int nLength = 0;
        while (((nValue + 1) >> (nLength + 1)) != 0)
            ++nLength;
        Write(0, nLength);
        Write(nValue + 1, nLength + 1);
    }
    // The bits as bytes, zero-padded, with emulation prevention bytes put back.
    Nal Payload() const
    {
        Nal out;
        int nZeros = 0;
        // A last partial byte is padded with zero bits.
        for (size_t i = 0; i < m_bits.size(); i += 8) {
            uint8_t byte = 0;
            for (size_t k = 0; k < 8; ++k)
                byte = static_cast<uint8_t>((byte << 1) | (i + k < m_bits.size() && m_bits[i + k] ? 1 : 0));
            // A 3 goes before any byte of 0 to 3 that follows two zero bytes, so the output cannot
            // form a start code.
            if (nZeros >= 2 && byte <= 3) {
                out.push_back(3);
                nZeros = 0;
            }
            out.push_back(byte);
            nZeros = byte == 0 ? nZeros + 1 : 0;
        }
        return out;
    }

private:
    std::vector<bool> m_bits;
    size_t m_nPos = 0;
};

} // namespace

Nal WithPictureSize(const Nal& sps, int nWidth, int nHeight)
{
    // The NAL header byte is left out of the bit stream and put back unchanged as the result's
    // first byte.
    Bits in(Nal(sps.begin() + 1, sps.end()));
    Bits out;
    const auto copyUe = [&] { out.WriteUe(in.ReadUe()); };
    const uint32_t nProfile = in.Read(8);
    out.Write(nProfile, 8);
    // Baseline profile has no chroma or bit-depth fields, so seq_parameter_set_id follows the
    // level.
    out.Write(in.Read(16), 16); // constraint flags, level
    copyUe();                   // seq_parameter_set_id
    copyUe();                   // log2_max_frame_num_minus4
    const uint32_t nPocType = in.ReadUe();
    out.WriteUe(nPocType);
    // Only type 0 has an extra field here; type 2 has none.
    if (nPocType == 0)
        copyUe();
    copyUe();                   // max_num_ref_frames
    out.Write(in.Read());       // gaps_in_frame_num_value_allowed_flag
    // Skips the old width and height fields without copying them.
    in.ReadUe();
    in.ReadUe();
    // In 16-pixel macroblocks minus one: 640 x 480 gives 39 and 29.
    out.WriteUe(static_cast<uint32_t>(nWidth / 16 - 1));
    out.WriteUe(static_cast<uint32_t>(nHeight / 16 - 1));
    // The rest up to the stop bit, which then ends on the new byte boundary.
    for (size_t nPos = in.Position(); nPos < in.LastOne(); ++nPos)
        out.Write(in.At(nPos));
    Nal result{sps[0]};
    const Nal payload = out.Payload();
    result.insert(result.end(), payload.begin(), payload.end());
    return result;
}

fake_rtsp::FakeRtspServer::Handler NoUdp()
{
    return [](const fake_rtsp::Request& request) -> std::optional<fake_rtsp::Reply> {
        const std::string transport = request.Header("Transport");
        // Anything but a SETUP over UDP gets nullopt and is left to the server's usual handling.
        if (request.method != "SETUP" || transport.find("RTP/AVP/TCP") != std::string::npos)
            return std::nullopt;
        // Accepts the UDP SETUP with the client's Transport plus fixed server ports, and the
        // server's session id with a 60 s timeout.
        return fake_rtsp::Answer(200, "OK",
                                 {{"Transport", transport + ";server_port=9-10"},
                                  {"Session", std::string(fake_rtsp::FakeRtspServer::kSessionId) + ";timeout=60"}});
    };
}

int TcpSetups(fake_rtsp::FakeRtspServer& server)
{
    int nCount = 0;
    for (const fake_rtsp::Request& request : server.Requests())
        nCount += request.method == "SETUP" && request.Header("Transport").find("RTP/AVP/TCP") != std::string::npos;
    return nCount;
}

// Counts every SETUP, over UDP and TCP alike.
int Setups(fake_rtsp::FakeRtspServer& server) { return CountRequests(server, "SETUP"); }

int CountRequests(fake_rtsp::FakeRtspServer& server, const std::string& method)
{
    int nCount = 0;
    for (const fake_rtsp::Request& request : server.Requests())
        nCount += request.method == method;
    return nCount;
}

} // namespace stream_test
