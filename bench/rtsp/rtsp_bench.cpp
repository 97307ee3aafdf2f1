// rtsp_bench URL SECONDS [--tcp] [--reference]: runs the RTSP session driver, the frame FIFO and
// the codec adapter against an RTSP address for SECONDS, with a decode loop like the control's (the
// first unit initialises the decoder, every later one is decoded into a W x H x 4 buffer), and
// prints whether the session played, whether packets arrived, the units taken, the pictures
// decoded with their size, the pictures per second, the CPU time per picture, the time of the
// colour conversion per picture and how long the session thread took to stop.
//
// --reference runs, at the same time and against the same address, a second process that
// receives with libavformat's RTSP client, decodes with libavcodec on one thread and converts
// with libswscale to B,G,R rows of the same layout, and prints its CPU time per picture and the
// ratio (ours / reference). CPU time per picture is the process's CPU time from its first picture
// to the end of the run, divided by the pictures decoded after the first; the share of the
// decoding thread (ours: the decode loop; the reference: its only thread) is shown beside it.
//
// A server to measure against: GStreamer's RTSP server of the tests, for example
//   /usr/bin/python3 tests/support/gst_rtsp_server.py --width 1280 --height 720 --mpeg4-seconds 120 --ignore-stdin
// which prints "READY <port>" and serves rtsp://127.0.0.1:<port>/h264 and .../mpeg4.

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include "bench/support/cpu_time.h"
#include "decoding/video_decoder.h"
#include "platform/win32/synchronization.h"
#include "rtsp_client/framed_fifo_buffer.h"
#include "rtsp_client/rtsp_client_connection.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t kFifoSize = 1000000;
constexpr uint32_t kUnitBufferSize = 500000;

double SecondsSince(Clock::time_point start, Clock::time_point end)
{
    return std::chrono::duration<double>(end - start).count();
}

size_t RowBytes(int32_t nWidth) { return (static_cast<size_t>(nWidth) * 24 + 31) / 32 * 4; }

// What one road decoded, and the CPU time its process (and its decoding thread) spent from its
// first picture on.
struct Figures {
    uint64_t nPictures = 0;
    int32_t nWidth = 0;
    int32_t nHeight = 0;
    double dFirstPictureSeconds = -1.0;
    double dCpuAtFirstPicture = 0.0;
    double dCpuAtEnd = 0.0;
    double dThreadCpuAtFirstPicture = 0.0;
    double dThreadCpuAtLastPicture = 0.0;

    // On the decoding thread.
    void CountPicture(Clock::time_point start)
    {
        if (nPictures++ == 0) {
            dFirstPictureSeconds = SecondsSince(start, Clock::now());
            dCpuAtFirstPicture = CpuSeconds();
            dThreadCpuAtFirstPicture = ThreadCpuSeconds();
        }
        dThreadCpuAtLastPicture = ThreadCpuSeconds();
    }
    double PerPicture(double dSeconds) const
    {
        return nPictures > 1 ? dSeconds * 1000.0 / static_cast<double>(nPictures - 1) : -1.0;
    }
    // Milliseconds of CPU time per picture after the first; negative without two pictures.
    double CpuMsPerPicture() const { return PerPicture(dCpuAtEnd - dCpuAtFirstPicture); }
    double DecodingThreadMsPerPicture() const { return PerPicture(dThreadCpuAtLastPicture - dThreadCpuAtFirstPicture); }
};

struct DecodeResult {
    uint64_t nUnits = 0;
    uint64_t nUnitBytes = 0;
    bool bIsH264 = false;
    double dConversionSeconds = 0.0; // in the adapter's colour conversion, in total
    Figures figures;
};

// The control's decode loop, without its 10 ms pause after a unit, for the given time; with no
// unit it waits up to 100 ms for the next frame.
void DecodeLoop(CFramedFifoBuffer& fifo, const std::atomic<bool>& bRunning, Clock::time_point start,
                DecodeResult& result)
{
    CUmcVideoDecoder decoder;
    std::vector<uint8_t> unit(kUnitBufferSize);
    std::vector<uint8_t> picture;
    Figures& figures = result.figures;
    while (bRunning.load()) {
        uint32_t nLength = kUnitBufferSize;
        const bool bIsH264 = fifo.m_bIsH264.load();
        const bool bTaken = bIsH264 ? fifo.GetH264Frame(unit.data(), nLength)
                                    : fifo.GetMpeg4Frame(unit.data(), nLength);
        if (!bTaken) {
            fifo.WaitForFrame(100);
            continue;
        }
        ++result.nUnits;
        result.nUnitBytes += nLength;
        if (!decoder.m_bInitialized) {
            if (decoder.Init(bIsH264, unit.data(), nLength)) {
                result.bIsH264 = bIsH264;
                figures.nWidth = decoder.m_params.m_info.m_nWidth;
                figures.nHeight = decoder.m_params.m_info.m_nHeight;
                picture.assign(static_cast<size_t>(figures.nWidth) * static_cast<size_t>(std::abs(figures.nHeight)) * 4,
                               0);
            }
            continue;
        }
        if (decoder.Decode(figures.nWidth, figures.nHeight, unit.data(), nLength, picture.data(),
                           static_cast<uint32_t>(picture.size())) == CUmcVideoDecoder::DECODE_OK) {
            figures.CountPicture(start);
        }
    }
    if (decoder.m_pColorConverter)
        result.dConversionSeconds = decoder.m_pColorConverter->m_dConversionTime;
    decoder.Close();
}

// The reference road: libavformat's RTSP client, libavcodec on one thread, libswscale to B,G,R
// rows of the DecodedFrame layout. Runs until the deadline; false when the stream cannot be opened.
bool ReferenceRoad(const std::string& strUrl, bool bTcp, Clock::time_point start, Clock::time_point end,
                   Figures& figures)
{
    av_log_set_level(AV_LOG_QUIET);
    avformat_network_init();
    AVDictionary* pOptions = nullptr;
    av_dict_set(&pOptions, "rtsp_transport", bTcp ? "tcp" : "udp", 0);
    av_dict_set(&pOptions, "timeout", "5000000", 0);
    AVFormatContext* pFormat = nullptr;
    const int nOpened = avformat_open_input(&pFormat, strUrl.c_str(), nullptr, &pOptions);
    av_dict_free(&pOptions);
    if (nOpened < 0)
        return false;
    const AVCodec* pCodec = nullptr;
    const int nStream = avformat_find_stream_info(pFormat, nullptr) < 0
                            ? -1
                            : av_find_best_stream(pFormat, AVMEDIA_TYPE_VIDEO, -1, -1, &pCodec, 0);
    AVCodecContext* pContext = nStream < 0 ? nullptr : avcodec_alloc_context3(pCodec);
    if (pContext == nullptr || avcodec_parameters_to_context(pContext, pFormat->streams[nStream]->codecpar) < 0) {
        avcodec_free_context(&pContext);
        avformat_close_input(&pFormat);
        return false;
    }
    pContext->thread_count = 1;
    if (avcodec_open2(pContext, pCodec, nullptr) < 0) {
        avcodec_free_context(&pContext);
        avformat_close_input(&pFormat);
        return false;
    }
    AVPacket* pPacket = av_packet_alloc();
    AVFrame* pFrame = av_frame_alloc();
    SwsContext* pSws = nullptr;
    std::vector<uint8_t> picture;
    const auto receive = [&] {
        while (avcodec_receive_frame(pContext, pFrame) == 0) {
            pSws = sws_getCachedContext(pSws, pFrame->width, pFrame->height, static_cast<AVPixelFormat>(pFrame->format),
                                        pFrame->width, pFrame->height, AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr, nullptr,
                                        nullptr);
            const size_t nRow = RowBytes(pFrame->width);
            picture.resize(nRow * static_cast<size_t>(pFrame->height));
            uint8_t* planes[4] = {picture.data(), nullptr, nullptr, nullptr};
            const int pitches[4] = {static_cast<int>(nRow), 0, 0, 0};
            if (pSws != nullptr &&
                sws_scale(pSws, pFrame->data, pFrame->linesize, 0, pFrame->height, planes, pitches) == pFrame->height) {
                figures.nWidth = pFrame->width;
                figures.nHeight = pFrame->height;
                figures.CountPicture(start);
            }
            av_frame_unref(pFrame);
        }
    };
    while (Clock::now() < end && av_read_frame(pFormat, pPacket) >= 0) {
        if (pPacket->stream_index == nStream && avcodec_send_packet(pContext, pPacket) >= 0)
            receive();
        av_packet_unref(pPacket);
    }
    figures.dCpuAtEnd = CpuSeconds();
    sws_freeContext(pSws);
    av_frame_free(&pFrame);
    av_packet_free(&pPacket);
    avcodec_free_context(&pContext);
    avformat_close_input(&pFormat);
    avformat_network_deinit();
    return true;
}

// Starts the reference road in a child process, before this process has any thread; its figures
// come back through a pipe. Returns the child's id, or -1.
pid_t StartReference(const std::string& strUrl, bool bTcp, double dSeconds, int& nReadEnd)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    const pid_t child = fork();
    if (child != 0) {
        close(fds[1]);
        nReadEnd = fds[0];
        if (child < 0)
            close(fds[0]);
        return child;
    }
    close(fds[0]);
    const Clock::time_point start = Clock::now();
    const Clock::time_point end = start +
                                  std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(dSeconds));
    Figures figures;
    const bool bOpened = ReferenceRoad(strUrl, bTcp, start, end, figures);
    const ssize_t nWritten = bOpened ? write(fds[1], &figures, sizeof(figures)) : 0;
    close(fds[1]);
    _exit(nWritten == static_cast<ssize_t>(sizeof(figures)) ? 0 : 1);
}

bool FinishReference(pid_t child, int nReadEnd, Figures& figures)
{
    ssize_t nRead = 0;
    while (nRead < static_cast<ssize_t>(sizeof(figures))) {
        const ssize_t n = read(nReadEnd, reinterpret_cast<char*>(&figures) + nRead,
                               sizeof(figures) - static_cast<size_t>(nRead));
        if (n <= 0)
            break;
        nRead += n;
    }
    close(nReadEnd);
    int status = 0;
    waitpid(child, &status, 0);
    return nRead == static_cast<ssize_t>(sizeof(figures));
}

void PrintCpu(const char* pszName, const Figures& figures)
{
    std::printf("%-18s", pszName);
    if (figures.CpuMsPerPicture() < 0.0) {
        std::printf("- (fewer than two pictures)\n");
        return;
    }
    std::printf("%.3f ms per picture, %.3f ms of them on the decoding thread (%llu pictures of %d x %d)\n",
                figures.CpuMsPerPicture(), figures.DecodingThreadMsPerPicture(),
                static_cast<unsigned long long>(figures.nPictures), figures.nWidth, figures.nHeight);
}

} // namespace

int main(int argc, char** argv)
{
    bool bTcp = false;
    bool bReference = false;
    std::vector<const char*> positional;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--tcp") == 0) {
            bTcp = true;
        } else if (std::strcmp(argv[i], "--reference") == 0) {
            bReference = true;
        } else {
            positional.push_back(argv[i]);
        }
    }
    if (positional.size() != 2) {
        std::fprintf(stderr, "usage: rtsp_bench URL SECONDS [--tcp] [--reference]\n");
        return 2;
    }
    const std::string strUrl = positional[0];
    char* pEnd = nullptr;
    const double dSeconds = std::strtod(positional[1], &pEnd);
    if (pEnd == positional[1] || *pEnd != '\0' || !(dSeconds > 0.0) || dSeconds > 86400.0) {
        std::fprintf(stderr, "rtsp_bench: SECONDS must be a positive number of seconds\n");
        return 2;
    }

    int nReferenceOutput = -1;
    const pid_t reference = bReference ? StartReference(strUrl, bTcp, dSeconds, nReferenceOutput) : -1;
    if (bReference && reference < 0) {
        std::fprintf(stderr, "rtsp_bench: cannot start the reference process\n");
        return 1;
    }

    CFramedFifoBuffer fifo;
    fifo.Allocate(kFifoSize);
    auto pConnection = std::make_unique<CRTSPClientConnection>();
    pConnection->m_pFifo = &fifo;
    pConnection->m_bStreamUsingTCP = bTcp ? 1 : 0;

    const double dCpuStart = CpuSeconds();
    const Clock::time_point start = Clock::now();
    pConnection->Connect(strUrl, "", "");

    std::atomic<bool> bRunning{true};
    DecodeResult result;
    std::thread decodeThread(DecodeLoop, std::ref(fifo), std::cref(bRunning), start, std::ref(result));

    double dPlayingSeconds = -1.0;
    double dPacketsSeconds = -1.0;
    const Clock::time_point end = start +
                                  std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(dSeconds));
    // The start is timed in steps of 5 ms; then this thread sleeps until the end.
    while (Clock::now() < end && (dPlayingSeconds < 0.0 || dPacketsSeconds < 0.0)) {
        if (dPlayingSeconds < 0.0 && pConnection->m_bPlaying.load() != 0) {
            dPlayingSeconds = SecondsSince(start, Clock::now());
        }
        if (dPacketsSeconds < 0.0 && pConnection->m_bPacketsArrived.load() != 0) {
            dPacketsSeconds = SecondsSince(start, Clock::now());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::this_thread::sleep_until(end);
    const bool bPlayed = pConnection->m_bPlaying.load() != 0;
    const bool bPacketsArrived = pConnection->m_bPacketsArrived.load() != 0;
    result.figures.dCpuAtEnd = CpuSeconds();

    // Stop as the control does: the stop flag, then a wait of at most 3,000 ms.
    const Clock::time_point stopStart = Clock::now();
    pConnection->m_cStopFlag.store(1);
    const DWORD dwWait = WaitForSingleObject(reinterpret_cast<HANDLE>(pConnection->m_hThread), 3000);
    const double dStopMs = SecondsSince(stopStart, Clock::now()) * 1000.0;
    bRunning.store(false);
    fifo.m_bAbort.store(true);
    decodeThread.join();
    const Clock::time_point finish = Clock::now();
    const double dCpu = CpuSeconds() - dCpuStart;
    pConnection.reset();

    const Figures& figures = result.figures;
    const double dDecodeSeconds = figures.dFirstPictureSeconds >= 0.0
                                      ? SecondsSince(start, finish) - figures.dFirstPictureSeconds
                                      : 0.0;
    std::printf("url                %s%s\n", strUrl.c_str(), bTcp ? " (RTP over TCP)" : " (RTP over UDP)");
    std::printf("played             %s", bPlayed ? "yes" : "no");
    if (dPlayingSeconds >= 0.0) {
        std::printf(" (after %.0f ms)", dPlayingSeconds * 1000.0);
    }
    std::printf("\npackets arrived    %s", bPacketsArrived ? "yes" : "no");
    if (dPacketsSeconds >= 0.0) {
        std::printf(" (after %.0f ms)", dPacketsSeconds * 1000.0);
    }
    std::printf("\ncodec              %s\n", figures.nWidth == 0 ? "-" : result.bIsH264 ? "H.264" : "MPEG-4 Part 2");
    std::printf("units taken        %llu (%llu bytes)\n", static_cast<unsigned long long>(result.nUnits),
                static_cast<unsigned long long>(result.nUnitBytes));
    std::printf("pictures decoded   %llu", static_cast<unsigned long long>(figures.nPictures));
    if (figures.nWidth != 0) {
        std::printf(" of %d x %d", figures.nWidth, figures.nHeight);
    }
    if (figures.dFirstPictureSeconds >= 0.0) {
        std::printf(" (first after %.0f ms)", figures.dFirstPictureSeconds * 1000.0);
    }
    std::printf("\npictures/second    %.2f over the run, %.2f since the first picture\n",
                static_cast<double>(figures.nPictures) / SecondsSince(start, finish),
                dDecodeSeconds > 0.0 ? static_cast<double>(figures.nPictures - 1) / dDecodeSeconds : 0.0);
    std::printf("cpu                %.2f s (%.1f %% of one core)\n", dCpu, dCpu / SecondsSince(start, finish) * 100.0);
    PrintCpu("cpu, ours", figures);
    if (figures.nPictures > 0) {
        std::printf("colour conversion  %.3f ms per picture (wall time in the adapter's converter)\n",
                    result.dConversionSeconds * 1000.0 / static_cast<double>(figures.nPictures));
    }
    std::printf("session stop       %.1f ms%s\n", dStopMs,
                dwWait == WAIT_OBJECT_0 ? "" : " (not ended within 3,000 ms)");

    if (bReference) {
        Figures referenceFigures;
        if (!FinishReference(reference, nReferenceOutput, referenceFigures)) {
            std::printf("cpu, reference    - (libavformat could not open the stream)\n");
            return 1;
        }
        PrintCpu("cpu, reference", referenceFigures);
        if (figures.CpuMsPerPicture() > 0.0 && referenceFigures.CpuMsPerPicture() > 0.0) {
            std::printf("cpu ratio          %.3f (ours / reference)\n",
                        figures.CpuMsPerPicture() / referenceFigures.CpuMsPerPicture());
        }
    }
    return bPlayed ? 0 : 1;
}
