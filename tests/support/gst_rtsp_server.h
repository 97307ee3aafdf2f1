#pragma once
// GStreamer's RTSP server as a real peer for tests: runs tests/support/gst_rtsp_server.py with
// /usr/bin/python3 as a child process serving on 127.0.0.1, with
//   /h264   live H.264 from a test source
//   /mpeg4  MPEG-4 Part 2 from a file; its end ends the stream with an RTCP BYE
// over RTP/UDP and RTP interleaved on the RTSP connection, and
//   /h264tcp  the H.264 stream over RTP interleaved only (a SETUP over UDP gets 461).
// The child ends with the object (and, through end of file on its stdin, with the test process).

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace gst_rtsp {

struct ServerOptions {
    int width = 320;
    int height = 240;
    int fps = 25;
    int keyInterval = 25;
    int h264Slices = 1;
    // When false, H.264 SPS/PPS and the MPEG-4 configuration travel only in the SDP.
    bool inbandParameterSets = true;
    double mpeg4Seconds = 10.0;
    // videotestsrc pattern of the H.264 stream ("smpte": still colour bars).
    std::string pattern = "ball";
    // ffmpeg lavfi source of the MPEG-4 file ("smptebars": still colour bars).
    std::string mpeg4Source = "testsrc";
};

class GstRtspServer {
public:
    explicit GstRtspServer(ServerOptions options = {});
    ~GstRtspServer();

    GstRtspServer(const GstRtspServer&) = delete;
    GstRtspServer& operator=(const GstRtspServer&) = delete;

    // Starts the server and waits until it listens. On failure Error() says why (missing Python
    // GStreamer bindings, missing elements, time-out, ...).
    bool Start(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Starts a stopped server again on the port of its last run, as a restarted camera comes back.
    bool StartAgain(std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // SIGTERM, then SIGKILL when the child has not ended within the grace time; reaps it.
    void Stop();

    const std::string& Error() const { return m_strError; }
    uint16_t Port() const { return m_nPort; }
    // "rtsp://127.0.0.1:<port><mount>", mount starting with '/'.
    std::string Url(const std::string& mount) const;

    static std::string ScriptPath();

private:
    bool Fail(std::string message);
    bool Launch(uint16_t port, std::chrono::milliseconds timeout);
    bool WaitForExit(std::chrono::milliseconds timeout, int* status);

    ServerOptions m_options;
    pid_t m_hChild = -1;
    int m_nStdin = -1;
    uint16_t m_nPort = 0;
    uint16_t m_nLastPort = 0;
    std::string m_strError;
};

} // namespace gst_rtsp
