/*
 * Builds the RTSP fixtures of the stream tests: a one-track H.264 session description,
 * ffmpeg-encoded H.264 split into NAL units and wrapped one unit per RTP packet for the fake
 * server, an SPS rewritten to a new picture size, two scripted handlers, and counters over the
 * requests the server logged. EncodedH264 and EncodeH264Nals write into a temporary directory and
 * return an empty result when the encoder fails, so a caller gets no packets rather than an error.
 */
#include "tests/control/stream/rtsp_test_media.h"

#include "tests/support/h264_bits.h"
#include "tests/support/rtp_test_packet.h"
#include "tests/support/video_test_util.h"

namespace stream_test {

std::string H264Sdp()
{
    // The media section offers payload type 96 on a 90 kHz clock with packetization mode 1, and
    // names its track "track1" for SETUP.
    return "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=Camera\r\nc=IN IP4 0.0.0.0\r\nt=0 0\r\na=control:*\r\n"
           "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=fmtp:96 packetization-mode=1\r\n"
           "a=control:track1\r\n";
}

fake_rtsp::Media EncodedH264(int nWidth, int nHeight, int nFrames, int nIntervalMs)
{
    video_test::TempDir dir;
    const std::string path = dir.Path("stream.h264");
    // Size, frame count and picture are left to video_test::Encode; these options ask for raw
    // H.264 with no B-frames and a key frame every 25 pictures.
    if (!video_test::Encode(path, nWidth, nHeight, nFrames, "-c:v libx264 -preset ultrafast -bf 0 -g 25 -f h264"))
        return {};
    return AsRtpMedia(video_test::SplitH264Nals(video_test::ReadFile(path)), nIntervalMs);
}

std::vector<Nal> EncodeH264Nals(const std::string& source, int nFrames)
{
    video_test::TempDir dir;
    const std::string path = dir.Path("stream.h264");
    // The caller picks the lavfi source, and the profile is forced to baseline, which
    // WithPictureSize needs.
    if (!video_test::Run(
            "ffmpeg -nostdin -v error -y -f lavfi -i '" + source + "' -frames:v " + std::to_string(nFrames) +
            " -pix_fmt yuv420p -c:v libx264 -preset ultrafast -profile:v baseline -bf 0 -g 25 -f h264 '" + path + "'"))
        return {};
    return video_test::SplitH264Nals(video_test::ReadFile(path));
}

fake_rtsp::Media AsRtpMedia(const std::vector<Nal>& nals, int nIntervalMs)
{
    fake_rtsp::Media media;
    uint16_t nSeq = 1;
    uint32_t nTimestamp = 0;
    for (const Nal& nal : nals) {
        // The low five bits of the first byte are the NAL unit type; an empty unit counts as type
        // 0, so it is not a slice.
        const uint8_t nType = nal.empty() ? 0 : nal[0] & 0x1F;
        // Types 1 and 5 are coded slices (non-IDR and IDR); parameter sets and other units share
        // the timestamp of the slice that follows them.
        const bool bSlice = nType == 1 || nType == 5;
        const std::vector<uint8_t> packet = BuildRtpPacket({nSeq++, nTimestamp, 0x11223344, 96, bSlice, nal});
        media.rtpPackets.emplace_back(packet.begin(), packet.end());
        // Only a slice moves the timestamp on, by 3600 ticks of the 90 kHz clock, which is 40 ms;
        // sequence numbers start at 1 and rise with every packet.
        if (bSlice)
            nTimestamp += 3600;
    }
    media.intervalMs = nIntervalMs;
    return media;
}

Nal WithPictureSize(const Nal& sps, int nWidth, int nHeight)
{
    // Skips the one-byte NAL header, which is copied back unchanged as the result's first byte.
    h264_test::BitReader in(sps.data() + 1, sps.size() - 1);
    h264_test::BitWriter out;
    const auto copyUe = [&] { out.Ue(in.Ue()); };
    // In baseline profile no chroma or bit-depth fields follow the level, so seq_parameter_set_id
    // comes next.
    out.Bits(in.Bits(24), 24); // profile, constraint flags, level
    copyUe();                  // seq_parameter_set_id
    copyUe();                  // log2_max_frame_num_minus4
    const uint64_t nPocType = in.Ue();
    out.Ue(nPocType);
    // Only type 0 has an extra field here, log2_max_pic_order_cnt_lsb_minus4; type 2 has none.
    if (nPocType == 0)
        copyUe();
    copyUe();                // max_num_ref_frames
    out.Bits(in.Bits(1), 1); // gaps_in_frame_num_value_allowed_flag
    // Reads past the old pic_width_in_mbs_minus1 and pic_height_in_map_units_minus1 without
    // writing them.
    in.Ue();
    in.Ue();
    // Sizes are written in 16-pixel macroblocks minus one: 640 x 480 gives 39 and 29.
    out.Ue(static_cast<uint64_t>(nWidth / 16 - 1));
    out.Ue(static_cast<uint64_t>(nHeight / 16 - 1));
    // The rest as it was, up to the stop bit, which Finish writes on the new byte boundary.
    while (in.BeforeStopBit())
        out.Bits(in.Bits(1), 1);
    Nal result{sps[0]};
    const Nal payload = out.Finish();
    result.insert(result.end(), payload.begin(), payload.end());
    return result;
}

fake_rtsp::FakeRtspServer::Handler NoUdp()
{
    return [](const fake_rtsp::Request& request) -> std::optional<fake_rtsp::Reply> {
        const std::string transport = request.Header("Transport");
        // Any request other than a SETUP over UDP gets nullopt and is left to the server's usual
        // handling.
        if (request.method != "SETUP" || transport.find("RTP/AVP/TCP") != std::string::npos)
            return std::nullopt;
        // Accepts the UDP SETUP with the client's own Transport plus fixed server ports, and the
        // server's session id with a 60 s timeout.
        return fake_rtsp::Answer(200, "OK",
                                 {{"Transport", transport + ";server_port=9-10"},
                                  {"Session", std::string(fake_rtsp::FakeRtspServer::kSessionId) + ";timeout=60"}});
    };
}

fake_rtsp::FakeRtspServer::Handler Refusing()
{
    // Every request, whatever its method, is answered by closing the connection.
    return [](const fake_rtsp::Request&) -> std::optional<fake_rtsp::Reply> { return fake_rtsp::CloseConnection(); };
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
