#pragma once
// RTSP material for the stream tests: the session description of one video track, real H.264
// streams (made with ffmpeg) as RTP packets for the scripted server, a sequence parameter set
// rewritten to declare another picture size, a server that answers a SETUP over UDP but never
// sends to it, and one that closes every connection at once.

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/fake_rtsp_server.h"

namespace stream_test {

using Nal = std::vector<uint8_t>;

// One H.264 video track, "track1", payload type 96.
std::string H264Sdp();

// nFrames pictures of ffmpeg's moving test picture, one NAL unit a packet, a picture every
// nIntervalMs. Empty when ffmpeg cannot make them.
fake_rtsp::Media EncodedH264(int nWidth, int nHeight, int nFrames, int nIntervalMs);

// The NAL units (without start codes) of nFrames pictures of an ffmpeg lavfi source such as
// "color=c=red:s=640x480:r=25", in baseline profile with a key frame every 25. Empty on failure.
std::vector<Nal> EncodeH264Nals(const std::string& source, int nFrames);
// One NAL unit a packet, nIntervalMs apart, the timestamp moving on after every slice.
fake_rtsp::Media AsRtpMedia(const std::vector<Nal>& nals, int nIntervalMs);
// The baseline-profile sequence parameter set sps (NAL header included) declaring nWidth x nHeight
// pictures, both multiples of 16; sps must declare a size without cropping and a picture order
// count of type 0 or 2. The rest of it is kept.
Nal WithPictureSize(const Nal& sps, int nWidth, int nHeight);

// SETUP over UDP is answered, but nothing is ever sent to the client's ports; interleaved TCP is
// served as usual. The session plays without packets, as behind a firewall that drops UDP.
fake_rtsp::FakeRtspServer::Handler NoUdp();
// Accepts every connection and closes it at the first request, as a camera that is starting up.
fake_rtsp::FakeRtspServer::Handler Refusing();

// The server's SETUP requests that asked for interleaved TCP.
int TcpSetups(fake_rtsp::FakeRtspServer& server);
int Setups(fake_rtsp::FakeRtspServer& server);
// Requests of a method the server has had.
int CountRequests(fake_rtsp::FakeRtspServer& server, const std::string& method);

} // namespace stream_test
