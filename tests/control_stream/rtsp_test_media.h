#pragma once
// RTSP material for the stream tests: the session description of one video track, a real H.264
// stream (made with ffmpeg) as RTP packets for the scripted server, and a server that answers a
// SETUP over UDP but never sends to it.

#include <string>

#include "tests/support/fake_rtsp_server.h"

namespace stream_test {

// One H.264 video track, "track1", payload type 96.
std::string H264Sdp();

// nFrames pictures of ffmpeg's moving test picture, one NAL unit a packet, a picture every
// nIntervalMs. Empty when ffmpeg cannot make them.
fake_rtsp::Media EncodedH264(int nWidth, int nHeight, int nFrames, int nIntervalMs);

// SETUP over UDP is answered, but nothing is ever sent to the client's ports; interleaved TCP is
// served as usual. The session plays without packets, as behind a firewall that drops UDP.
fake_rtsp::FakeRtspServer::Handler NoUdp();

// The server's SETUP requests that asked for interleaved TCP.
int TcpSetups(fake_rtsp::FakeRtspServer& server);
int Setups(fake_rtsp::FakeRtspServer& server);

} // namespace stream_test
