// 1920x1080 H.264 and MPEG-4 Part 2 streams through the frame FIFO and the codec adapter, against
// plain libavcodec decoding with libswscale's conversion to BGR24, both on one decoding thread.
// Prints pictures per second of each and their ratio (adapter / reference); with repetitions, of
// the medians.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include "decoding/video_decoder.h"
#include "platform/umc/color_convert.h"
#include "rtsp_client/framed_fifo_buffer.h"
#include "tests/support/video_test_util.h"

namespace {

using video_test::Bytes;

// The streams are encoded at this size, and the conversion benchmarks use it for their synthetic
// picture.
constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFrames = 60;
// Each BGR24 row is rounded up to a multiple of 4 bytes: 1920 * 3 = 5760, and (5760 + 3) & ~3 =
// 5760, so rows at this width carry no padding bytes.
constexpr int kRowBytes = (kWidth * 3 + 3) & ~3; // B,G,R rows padded to 4 bytes

// One encoded file cut two ways: BM_Adapter feeds writes to the FIFO, and BM_Reference sends
// packets to libavcodec.
struct Stream {
    bool bH264 = false;
    std::vector<Bytes> writes;  // as an RTP receiver writes them: one NAL unit or one VOP each
    std::vector<Bytes> packets; // as libavcodec's parser cuts the file
};

// MakeStream fills this in main before any benchmark is registered, under the keys "h264" and
// "mpeg4"; the benchmarks only read it.
std::map<std::string, Stream> g_streams;

// Feeds the whole file to the parser, advancing by the bytes it consumes, then makes one call with
// no data so the parser gives up the packet it still holds.
std::vector<Bytes> ParsePackets(const Bytes& s, bool bH264)
{
    const AVCodecID id = bH264 ? AV_CODEC_ID_H264 : AV_CODEC_ID_MPEG4;
    AVCodecParserContext* pParser = av_parser_init(id);
    AVCodecContext* pContext = avcodec_alloc_context3(avcodec_find_decoder(id));
    std::vector<Bytes> packets;
    Bytes padded(s);
    // libavcodec requires zeroed padding after the input. nLeft counts only the real bytes, so the
    // padding is never parsed as stream data.
    padded.resize(s.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    const uint8_t* pData = padded.data();
    int nLeft = static_cast<int>(s.size());
    for (bool bFlush = false;;) {
        uint8_t* pOut = nullptr;
        int nOut = 0;
        const int nUsed = av_parser_parse2(pParser, pContext, &pOut, &nOut, bFlush ? nullptr : pData,
                                           bFlush ? 0 : nLeft, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
        if (nOut > 0)
            packets.emplace_back(pOut, pOut + nOut);
        if (bFlush)
            break;
        pData += nUsed;
        nLeft -= nUsed;
        // After the last real bytes, the next pass is the flush call, and the loop ends once its
        // output is collected.
        bFlush = nLeft <= 0;
    }
    avcodec_free_context(&pContext);
    av_parser_close(pParser);
    return packets;
}

// Every iteration builds a new FIFO and decoder, so each one decodes the stream from its first
// unit. The unit on which Init succeeds is not passed to Decode and is not counted as a picture.
void BM_Adapter(benchmark::State& state, const std::string& name)
{
    const Stream& stream = g_streams.at(name);
    // Each unit must fit this buffer. nLength goes in as the capacity and comes back as the unit's
    // length, which Init and Decode then use.
    constexpr uint32_t kUnitCapacity = 500000;
    Bytes unit(kUnitCapacity);
    Bytes output;
    int64_t nPictures = 0;
    double dConversion = 0.0;
    for (auto _ : state) {
        CFramedFifoBuffer fifo;
        fifo.Allocate(1000000);
        fifo.m_bIsH264 = stream.bH264;
        CUmcVideoDecoder decoder;
        int32_t nWidth = 0;
        int32_t nHeight = 0;
        for (const Bytes& write : stream.writes) {
            fifo.WriteFrame(write.data(), static_cast<uint32_t>(write.size()));
            uint32_t nLength = kUnitCapacity;
            while (stream.bH264 ? fifo.GetH264Frame(unit.data(), nLength) : fifo.GetMpeg4Frame(unit.data(), nLength)) {
                if (!decoder.m_bInitialized) {
                    if (decoder.Init(stream.bH264, unit.data(), nLength)) {
                        nWidth = decoder.m_params.m_info.m_nWidth;
                        nHeight = decoder.m_params.m_info.m_nHeight;
                        // Four bytes per pixel; for 1920x1080 this is 8,294,400 bytes.
                        output.assign(static_cast<size_t>(nWidth) * static_cast<size_t>(nHeight) * 4, 0);
                    }
                } else if (decoder.Decode(nWidth, nHeight, unit.data(), nLength, output.data(),
                                          static_cast<uint32_t>(output.size())) == 0) {
                    ++nPictures;
                }
                // The length was overwritten by the last unit, so the capacity is restored before
                // the next Get call.
                nLength = kUnitCapacity;
            }
        }
        // The conversion time is taken from the decoder's color converter; an iteration whose
        // decoder never created one adds nothing.
        if (decoder.m_pColorConverter)
            dConversion += decoder.m_pColorConverter->m_dConversionTime;
        benchmark::DoNotOptimize(output.data());
    }
    // The count spans all iterations, so items_per_second comes out as pictures per second.
    state.SetItemsProcessed(nPictures);
    // Average conversion milliseconds per picture; 0 when no picture was decoded, which avoids
    // dividing by zero.
    state.counters["convert_ms"] = nPictures ? 1000.0 * dConversion / static_cast<double>(nPictures) : 0.0;
}

void BM_Reference(benchmark::State& state, const std::string& name)
{
    const Stream& stream = g_streams.at(name);
    const AVCodec* pCodec = avcodec_find_decoder(stream.bH264 ? AV_CODEC_ID_H264 : AV_CODEC_ID_MPEG4);
    AVPacket* pPacket = av_packet_alloc();
    AVFrame* pFrame = av_frame_alloc();
    SwsContext* pSws = nullptr;
    // A single BGR24 plane of kHeight rows of kRowBytes each: 5760 * 1080 = 6,220,800 bytes,
    // enough for the 1920x1080 pictures the streams hold.
    Bytes output(static_cast<size_t>(kRowBytes) * kHeight);
    // Padded copies are made once, outside the timed loop. Each packet's size below is still the
    // unpadded length.
    std::vector<Bytes> padded;
    for (const Bytes& packet : stream.packets) {
        padded.push_back(packet);
        padded.back().resize(packet.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    }
    int64_t nPictures = 0;
    double dConversion = 0.0;
    for (auto _ : state) {
        AVCodecContext* pContext = avcodec_alloc_context3(pCodec);
        // One decoding thread, the same condition as the adapter runs under.
        pContext->thread_count = 1;
        avcodec_open2(pContext, pCodec, nullptr);
        // Drains every frame the decoder has ready. The cached context is reused while the size
        // and pixel format stay the same.
        const auto receive = [&] {
            while (avcodec_receive_frame(pContext, pFrame) == 0) {
                pSws = sws_getCachedContext(pSws, pFrame->width, pFrame->height,
                                            static_cast<AVPixelFormat>(pFrame->format), pFrame->width, pFrame->height,
                                            AV_PIX_FMT_BGR24, SWS_BILINEAR, nullptr, nullptr, nullptr);
                uint8_t* planes[4] = {output.data(), nullptr, nullptr, nullptr};
                const int pitches[4] = {kRowBytes, 0, 0, 0};
                const auto start = std::chrono::steady_clock::now();
                sws_scale(pSws, pFrame->data, pFrame->linesize, 0, pFrame->height, planes, pitches);
                dConversion += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                ++nPictures;
                av_frame_unref(pFrame);
            }
        };
        for (size_t i = 0; i < stream.packets.size(); ++i) {
            pPacket->data = padded[i].data();
            pPacket->size = static_cast<int>(stream.packets[i].size());
            avcodec_send_packet(pContext, pPacket);
            receive();
        }
        // A null packet puts the decoder into draining mode, so the receive that follows collects
        // the frames still held back.
        avcodec_send_packet(pContext, nullptr);
        receive();
        avcodec_free_context(&pContext);
        benchmark::DoNotOptimize(output.data());
    }
    state.SetItemsProcessed(nPictures);
    state.counters["convert_ms"] = nPictures ? 1000.0 * dConversion / static_cast<double>(nPictures) : 0.0;
    // data pointed into padded, which this function owns; it is cleared before the packet is
    // freed.
    pPacket->data = nullptr;
    pPacket->size = 0;
    av_packet_free(&pPacket);
    av_frame_free(&pFrame);
    sws_freeContext(pSws);
}

// One planar YUV 4:2:0 picture of scattered values.
Bytes MakeYuv()
{
    // Y plane of 2,073,600 bytes, followed by U and V planes of 518,400 bytes each, for 3,110,400
    // bytes in all.
    Bytes yuv(static_cast<size_t>(kWidth) * kHeight * 3 / 2);
    for (size_t i = 0; i < yuv.size(); ++i)
        yuv[i] = static_cast<uint8_t>(i * 2654435761u >> 11);
    return yuv;
}

// The conversion alone on one 1920x1080 picture: ours against libswscale's.
void BM_ConvertOurs(benchmark::State& state)
{
    const Bytes yuv = MakeYuv();
    Bytes output(static_cast<size_t>(kRowBytes) * kHeight);
    // U starts at offset 2,073,600 and V at 2,592,000; both chroma planes have a pitch of 960.
    const UMC::Yuv420Planes planes{
        yuv.data(), yuv.data() + kWidth * kHeight, yuv.data() + kWidth * kHeight * 5 / 4, kWidth, kWidth / 2,
        kWidth / 2};
    for (auto _ : state) {
        UMC::ConvertYuv420ToBgr24(planes, kWidth, kHeight, output.data(), kRowBytes);
        benchmark::DoNotOptimize(output.data());
    }
    // One picture per iteration, so items_per_second is pictures per second.
    state.SetItemsProcessed(state.iterations());
}

void BM_ConvertSwscale(benchmark::State& state)
{
    const Bytes yuv = MakeYuv();
    Bytes output(static_cast<size_t>(kRowBytes) * kHeight);
    SwsContext* pSws = sws_getContext(kWidth, kHeight, AV_PIX_FMT_YUV420P, kWidth, kHeight, AV_PIX_FMT_BGR24,
                                      SWS_BILINEAR, nullptr, nullptr, nullptr);
    // The same plane layout as BM_ConvertOurs, so both conversions read identical input.
    const uint8_t* src[4] = {yuv.data(), yuv.data() + kWidth * kHeight, yuv.data() + kWidth * kHeight * 5 / 4, nullptr};
    const int srcPitch[4] = {kWidth, kWidth / 2, kWidth / 2, 0};
    uint8_t* dst[4] = {output.data(), nullptr, nullptr, nullptr};
    const int dstPitch[4] = {kRowBytes, 0, 0, 0};
    for (auto _ : state) {
        sws_scale(pSws, src, srcPitch, 0, kHeight, dst, dstPitch);
        benchmark::DoNotOptimize(output.data());
    }
    state.SetItemsProcessed(state.iterations());
    sws_freeContext(pSws);
}

// Collects pictures per second of every run to print the ratios at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        // With repetitions the median stands for the benchmark.
        for (const Run& run : runs) {
            // Every other aggregate (mean, stddev and so on) is skipped. A later run of the same
            // name overwrites the stored rate.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median")
                continue;
            // Only runs that called SetItemsProcessed carry this counter; runs without it are left
            // out of the ratios.
            const auto it = run.counters.find("items_per_second");
            if (it != run.counters.end())
                m_rates[run.run_name.str()] = it->second.value;
        }
        // Rates are recorded first, then the runs are printed as the console reporter normally
        // prints them.
        ConsoleReporter::ReportRuns(runs);
    }

    void PrintRatios() const
    {
        // A ratio above 1 means the adapter is faster: for example, 120 against 100 pictures/s
        // prints 1.200.
        const auto ours = m_rates.find("adapter/convert");
        const auto theirs = m_rates.find("reference/convert");
        if (ours != m_rates.end() && theirs != m_rates.end()) {
            std::printf("convert adapter %7.1f pictures/s, libswscale %7.1f pictures/s, ratio %.3f\n", ours->second,
                        theirs->second, ours->second / theirs->second);
        }
        // Lines follow the map's key order, h264 before mpeg4. A stream missing either rate is
        // skipped.
        for (const auto& [name, stream] : g_streams) {
            const auto adapter = m_rates.find("adapter/" + name);
            const auto reference = m_rates.find("reference/" + name);
            if (adapter == m_rates.end() || reference == m_rates.end())
                continue;
            std::printf("%-6s adapter %7.1f pictures/s, libavcodec + libswscale %7.1f pictures/s, ratio %.3f\n",
                        name.c_str(), adapter->second, reference->second, adapter->second / reference->second);
        }
    }

private:
    std::map<std::string, double> m_rates;
};

// Returns false when encoding fails; in that case no g_streams entry is created for the name.
bool MakeStream(const video_test::TempDir& dir, const std::string& name, bool bH264, const std::string& options)
{
    const std::string path = dir.Path(name + (bH264 ? ".h264" : ".m4v"));
    if (!video_test::Encode(path, kWidth, kHeight, kFrames, options))
        return false;
    const Bytes bytes = video_test::ReadFile(path);
    Stream& stream = g_streams[name];
    stream.bH264 = bH264;
    stream.writes = bH264 ? video_test::SplitH264Nals(bytes) : video_test::SplitMpeg4Vops(bytes);
    stream.packets = ParsePackets(bytes, bH264);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // Silences libavcodec's log so its messages do not mix into the benchmark output.
    av_log_set_level(AV_LOG_QUIET);
    benchmark::Initialize(&argc, argv);
    // The directory lives only while the streams are made; the benchmarks use the bytes kept in
    // g_streams. Because of &&, mpeg4 is not encoded if h264 fails.
    const bool bMade = [] {
        const video_test::TempDir dir;
        return MakeStream(dir, "h264", true, "-c:v libx264 -preset veryfast -bf 0 -g 30 -f h264") &&
               MakeStream(dir, "mpeg4", false, "-c:v mpeg4 -bf 0 -g 30 -q:v 3 -f m4v");
    }();
    if (!bMade) {
        std::fprintf(stderr, "ffmpeg could not make the streams\n");
        return 1;
    }
    for (const auto& [name, stream] : g_streams) {
        // The stream's name is passed as an extra argument, which the benchmark uses to look up
        // its Stream.
        benchmark::RegisterBenchmark(("adapter/" + name).c_str(), BM_Adapter, name)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("reference/" + name).c_str(), BM_Reference, name)->Unit(benchmark::kMillisecond);
    }
    benchmark::RegisterBenchmark("adapter/convert", BM_ConvertOurs)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("reference/convert", BM_ConvertSwscale)->Unit(benchmark::kMillisecond);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Runs after every benchmark has been reported, so all of the rates are in place.
    reporter.PrintRatios();
    benchmark::Shutdown();
    return 0;
}
