// rtsp_bench URL SECONDS [--tcp]: runs the RTSP session driver, the frame FIFO and the codec
// adapter against an RTSP address for SECONDS, with a decode loop like the control's (the first
// unit initialises the decoder, every later one is decoded into a W x H x 4 buffer), and prints
// whether the session played, whether packets arrived, the units taken, the pictures decoded with
// their size, the pictures per second, and how long the session thread took to stop.

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "decoding/video_decoder.h"
#include "platform/win32/synchronization.h"
#include "rtsp_client/framed_fifo_buffer.h"
#include "rtsp_client/rtsp_client_connection.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int32_t kFifoSize = 1000000;
constexpr uint32_t kUnitBufferSize = 500000;

double SecondsSince(Clock::time_point start, Clock::time_point end) {
    return std::chrono::duration<double>(end - start).count();
}

double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
}

struct DecodeResult {
    uint64_t nUnits = 0;
    uint64_t nUnitBytes = 0;
    uint64_t nPictures = 0;
    int32_t nWidth = 0;
    int32_t nHeight = 0;
    bool bIsH264 = false;
    double dFirstPictureSeconds = -1.0;
};

// The control's decode loop, without its 10 ms pause after a unit, for the given time.
void DecodeLoop(CFramedFifoBuffer& fifo, const std::atomic<bool>& bRunning, Clock::time_point start,
                DecodeResult& result) {
    CUmcVideoDecoder decoder;
    std::vector<uint8_t> unit(kUnitBufferSize);
    std::vector<uint8_t> picture;
    while (bRunning.load()) {
        uint32_t nLength = kUnitBufferSize;
        const bool bIsH264 = fifo.m_bIsH264.load();
        const bool bTaken = bIsH264 ? fifo.GetH264Frame(unit.data(), nLength)
                                    : fifo.GetMpeg4Frame(unit.data(), nLength);
        if (!bTaken) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        ++result.nUnits;
        result.nUnitBytes += nLength;
        if (!decoder.m_bInitialized) {
            if (decoder.Init(bIsH264, unit.data(), nLength)) {
                result.bIsH264 = bIsH264;
                result.nWidth = decoder.m_params.m_info.m_nWidth;
                result.nHeight = decoder.m_params.m_info.m_nHeight;
                picture.assign(static_cast<size_t>(result.nWidth) *
                                   static_cast<size_t>(std::abs(result.nHeight)) * 4,
                               0);
            }
            continue;
        }
        if (decoder.Decode(result.nWidth, result.nHeight, unit.data(), nLength, picture.data(),
                           static_cast<uint32_t>(picture.size())) == CUmcVideoDecoder::DECODE_OK) {
            if (result.nPictures++ == 0) {
                result.dFirstPictureSeconds = SecondsSince(start, Clock::now());
            }
        }
    }
    decoder.Close();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4 || (argc == 4 && std::strcmp(argv[3], "--tcp") != 0)) {
        std::fprintf(stderr, "usage: rtsp_bench URL SECONDS [--tcp]\n");
        return 2;
    }
    const std::string strUrl = argv[1];
    char* pEnd = nullptr;
    const double dSeconds = std::strtod(argv[2], &pEnd);
    if (pEnd == argv[2] || *pEnd != '\0' || !(dSeconds > 0.0) || dSeconds > 86400.0) {
        std::fprintf(stderr, "rtsp_bench: SECONDS must be a positive number of seconds\n");
        return 2;
    }
    const bool bTcp = argc == 4;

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
    std::thread decodeThread(DecodeLoop, std::ref(fifo), std::cref(bRunning), start,
                             std::ref(result));

    double dPlayingSeconds = -1.0;
    double dPacketsSeconds = -1.0;
    const Clock::time_point end = start + std::chrono::duration_cast<Clock::duration>(
                                              std::chrono::duration<double>(dSeconds));
    while (Clock::now() < end) {
        if (dPlayingSeconds < 0.0 && pConnection->m_bPlaying.load() != 0) {
            dPlayingSeconds = SecondsSince(start, Clock::now());
        }
        if (dPacketsSeconds < 0.0 && pConnection->m_bPacketsArrived.load() != 0) {
            dPacketsSeconds = SecondsSince(start, Clock::now());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const bool bPlayed = pConnection->m_bPlaying.load() != 0;
    const bool bPacketsArrived = pConnection->m_bPacketsArrived.load() != 0;

    // Stop as the control does: the stop flag, then a wait of at most 3,000 ms.
    const Clock::time_point stopStart = Clock::now();
    pConnection->m_cStopFlag.store(1);
    const DWORD dwWait =
        WaitForSingleObject(reinterpret_cast<HANDLE>(pConnection->m_hThread), 3000);
    const double dStopMs = SecondsSince(stopStart, Clock::now()) * 1000.0;
    bRunning.store(false);
    fifo.m_bAbort.store(true);
    decodeThread.join();
    const Clock::time_point finish = Clock::now();
    const double dCpu = CpuSeconds() - dCpuStart;
    pConnection.reset();

    const double dDecodeSeconds =
        result.dFirstPictureSeconds >= 0.0 ? SecondsSince(start, finish) - result.dFirstPictureSeconds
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
    std::printf("\ncodec              %s\n", result.nWidth == 0 ? "-" : result.bIsH264 ? "H.264" : "MPEG-4 Part 2");
    std::printf("units taken        %llu (%llu bytes)\n", static_cast<unsigned long long>(result.nUnits),
                static_cast<unsigned long long>(result.nUnitBytes));
    std::printf("pictures decoded   %llu", static_cast<unsigned long long>(result.nPictures));
    if (result.nWidth != 0) {
        std::printf(" of %d x %d", result.nWidth, result.nHeight);
    }
    if (result.dFirstPictureSeconds >= 0.0) {
        std::printf(" (first after %.0f ms)", result.dFirstPictureSeconds * 1000.0);
    }
    std::printf("\npictures/second    %.2f over the run, %.2f since the first picture\n",
                static_cast<double>(result.nPictures) / SecondsSince(start, finish),
                dDecodeSeconds > 0.0 ? static_cast<double>(result.nPictures - 1) / dDecodeSeconds : 0.0);
    std::printf("cpu                %.2f s (%.1f %% of one core)\n", dCpu,
                dCpu / SecondsSince(start, finish) * 100.0);
    std::printf("session stop       %.1f ms%s\n", dStopMs, dwWait == WAIT_OBJECT_0 ? "" : " (not ended within 3,000 ms)");
    return bPlayed ? 0 : 1;
}
