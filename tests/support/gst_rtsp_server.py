#!/usr/bin/python3
"""A real RTSP server for peer tests, built on GStreamer's RTSP server library.

Serves on 127.0.0.1 only:
  /h264   live H.264 (videotestsrc, x264enc tune=zerolatency)
  /mpeg4  MPEG-4 Part 2 from a file made with ffmpeg; its end ends the stream (RTCP BYE)
Both mounts accept RTP over UDP and RTP interleaved on the RTSP connection.
  /h264tcp  the same as /h264, RTP interleaved only: a SETUP over UDP is refused (461)

Prints "READY <port>" on stdout once it listens, then nothing more there. Ends on SIGTERM,
SIGINT or end of file on stdin. Run it with /usr/bin/python3 (Debian's, which has python3-gi).
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile

FFMPEG_TIME_LIMIT_SECONDS = 15
SESSION_CLEANUP_SECONDS = 2


def parse_arguments():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--port", type=int, default=0, help="TCP port for RTSP (0: any free port)")
    parser.add_argument("--width", type=int, default=320)
    parser.add_argument("--height", type=int, default=240)
    parser.add_argument("--fps", type=int, default=25, help="frames per second of both streams")
    parser.add_argument("--key-interval", type=int, default=25, help="frames between key frames")
    parser.add_argument("--slices", type=int, default=1, help="H.264 slices per picture")
    parser.add_argument("--pattern", default="ball",
                        help="videotestsrc pattern of the H.264 stream (busier ones, such as snow, cost the "
                             "decoder more)")
    parser.add_argument("--scroll", type=int, default=0,
                        help="pixels the H.264 picture moves left every frame (the whole picture in motion)")
    parser.add_argument("--bitrate", type=int, default=2048, help="H.264 bit rate in kbit/s")
    parser.add_argument("--no-inband-parameter-sets", action="store_true",
                        help="H.264 SPS/PPS and the MPEG-4 VOL header only in the SDP, never in the RTP stream")
    parser.add_argument("--mpeg4-seconds", type=float, default=10.0, help="duration of the MPEG-4 file")
    parser.add_argument("--mpeg4-source", default="testsrc",
                        help="ffmpeg lavfi source of the MPEG-4 file (smptebars: still colour bars)")
    parser.add_argument("--ignore-stdin", action="store_true",
                        help="do not end on end of file on stdin (for runs by hand in the background)")
    arguments = parser.parse_args()
    if not 0 <= arguments.port <= 65535:
        parser.error("--port must be 0..65535")
    for name in ("width", "height", "fps", "key_interval", "slices", "bitrate"):
        if getattr(arguments, name) <= 0:
            parser.error("--%s must be positive" % name.replace("_", "-"))
    if not arguments.pattern.replace("-", "").isalnum():
        parser.error("--pattern must be a videotestsrc pattern name")
    if not arguments.mpeg4_source.isalnum():
        parser.error("--mpeg4-source must be an ffmpeg lavfi source name")
    if arguments.width % 2 or arguments.height % 2:
        parser.error("--width and --height must be even")
    if arguments.mpeg4_seconds <= 0:
        parser.error("--mpeg4-seconds must be positive")
    return arguments


def fail(message, status=2):
    sys.stderr.write("gst_rtsp_server: " + message + "\n")
    sys.stdout.write("ERROR " + message + "\n")
    sys.stdout.flush()
    sys.exit(status)


def load_gstreamer():
    try:
        import gi
        gi.require_version("Gst", "1.0")
        gi.require_version("GstRtsp", "1.0")
        gi.require_version("GstRtspServer", "1.0")
        from gi.repository import GLib, Gst, GstRtsp, GstRtspServer
    except (ImportError, ValueError) as error:
        fail("Python GStreamer RTSP server bindings missing (%s); install python3-gi and "
             "gir1.2-gst-rtsp-server-1.0" % error)
    Gst.init(None)
    missing = [name for name in ("videotestsrc", "x264enc", "rtph264pay", "filesrc", "qtdemux",
                                 "mpeg4videoparse", "rtpmp4vpay")
               if Gst.ElementFactory.find(name) is None]
    if missing:
        fail("GStreamer elements missing: %s; install gstreamer1.0-plugins-base, -good, -ugly "
             "and gstreamer1.0-libav" % " ".join(missing))
    return GLib, Gst, GstRtsp, GstRtspServer


def make_mpeg4_file(directory, arguments):
    path = os.path.join(directory, "stream.mp4")
    command = ["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi",
               "-i", "%s=size=%dx%d:rate=%d" % (arguments.mpeg4_source, arguments.width, arguments.height,
                                                arguments.fps),
               "-t", "%g" % arguments.mpeg4_seconds, "-c:v", "mpeg4", "-g", str(arguments.key_interval),
               "-q:v", "5", "-an", path]
    try:
        subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, check=True,
                       timeout=FFMPEG_TIME_LIMIT_SECONDS)
    except FileNotFoundError:
        fail("ffmpeg not found")
    except subprocess.TimeoutExpired:
        fail("ffmpeg took longer than %d s to make the MPEG-4 file" % FFMPEG_TIME_LIMIT_SECONDS)
    except subprocess.CalledProcessError as error:
        fail("ffmpeg failed with status %d making the MPEG-4 file" % error.returncode)
    return path


def h264_launch(arguments):
    inband = not arguments.no_inband_parameter_sets
    # In-band: the encoder writes SPS/PPS before every key frame (so the payloader adds none).
    # Otherwise it writes them once, into the "avc" caps, from which the payloader takes
    # sprop-parameter-sets for the SDP.
    # One encoder thread, so that the number of slices per picture is the one asked for on any
    # machine (zerolatency's sliced threads would otherwise make one slice per CPU).
    x264_options = ["slices=%d" % arguments.slices]
    if not inband:
        x264_options.append("repeat-headers=0")
    stream_format = "byte-stream" if inband else "avc"
    return ("( videotestsrc is-live=true pattern=%s horizontal-speed=%d "
            "! video/x-raw,format=I420,width=%d,height=%d,framerate=%d/1 "
            "! x264enc tune=zerolatency speed-preset=ultrafast threads=1 bitrate=%d key-int-max=%d option-string=%s "
            "! video/x-h264,profile=constrained-baseline,stream-format=%s,alignment=au "
            "! rtph264pay name=pay0 pt=96 config-interval=0 )"
            % (arguments.pattern, arguments.scroll, arguments.width, arguments.height, arguments.fps, arguments.bitrate,
               arguments.key_interval, ":".join(x264_options), stream_format))


def mpeg4_launch(path, arguments):
    inband = not arguments.no_inband_parameter_sets
    location = path.replace("\\", "\\\\").replace('"', '\\"')
    # Left alone the payloader packs several small VOPs into one packet; a short max-ptime makes it
    # send each VOP on its own (split at the MTU when large), as cameras do.
    max_ptime = 1000000000 // (2 * arguments.fps)
    return ('( filesrc location="%s" ! qtdemux ! mpeg4videoparse config-interval=%d '
            "! rtpmp4vpay name=pay0 pt=96 config-interval=%d max-ptime=%d )"
            % (location, -1 if inband else 0, -1 if inband else 0, max_ptime))


def main():
    arguments = parse_arguments()
    GLib, Gst, GstRtsp, GstRtspServer = load_gstreamer()
    directory = tempfile.mkdtemp(prefix="vormel_gst_rtsp_")
    try:
        mpeg4_path = make_mpeg4_file(directory, arguments)

        server = GstRtspServer.RTSPServer()
        server.set_address("127.0.0.1")
        server.set_service(str(arguments.port))
        mounts = server.get_mount_points()
        both = GstRtsp.RTSPLowerTrans.UDP | GstRtsp.RTSPLowerTrans.TCP
        for mount, launch, transports in (("/h264", h264_launch(arguments), both),
                                          ("/mpeg4", mpeg4_launch(mpeg4_path, arguments), both),
                                          ("/h264tcp", h264_launch(arguments), GstRtsp.RTSPLowerTrans.TCP)):
            factory = GstRtspServer.RTSPMediaFactory()
            factory.set_launch(launch)
            factory.set_protocols(transports)
            # Every client gets its own pipeline: the file plays from its start, the live source
            # starts with a key frame.
            factory.set_shared(False)
            mounts.add_factory(mount, factory)

        if server.attach(None) == 0:
            fail("cannot listen on 127.0.0.1:%d" % arguments.port)
        # The server itself never expires sessions; without this a UDP client that sends no RTCP
        # would be served forever instead of being dropped after the session time-out (60 s).
        pool = server.get_session_pool()
        GLib.timeout_add_seconds(SESSION_CLEANUP_SECONDS, lambda: pool.cleanup() >= 0)

        loop = GLib.MainLoop()
        for number in (signal.SIGTERM, signal.SIGINT):
            GLib.unix_signal_add(GLib.PRIORITY_HIGH, number, lambda *unused: loop.quit() or False)
        if not arguments.ignore_stdin:
            def on_stdin(channel, condition):
                try:
                    data = os.read(channel.unix_get_fd(), 4096)
                except OSError:
                    data = b""
                if not data:
                    loop.quit()
                    return False
                return True
            GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.PRIORITY_DEFAULT,
                              GLib.IOCondition.IN | GLib.IOCondition.HUP | GLib.IOCondition.ERR, on_stdin)

        sys.stdout.write("READY %d\n" % server.get_bound_port())
        sys.stdout.flush()
        # Nothing more goes to stdout: the reader may stop reading once it has the port.
        null = os.open(os.devnull, os.O_WRONLY)
        os.dup2(null, sys.stdout.fileno())
        os.close(null)
        loop.run()
    finally:
        shutil.rmtree(directory, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
