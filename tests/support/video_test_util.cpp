/*
 * Builds and checks video streams for the frame FIFO tests. Encode writes an ffmpeg test clip into
 * a TempDir, and ReadFile loads it. SplitH264Nals or SplitMpeg4Vops then cut it into the writes an
 * RTP receiver would make, and CutUnits feeds those to a CFramedFifoBuffer to collect the units it
 * returns. The reference side decodes the same bytes with libavcodec or the ffmpeg tool, so tests
 * can compare pictures and counts against the FIFO's output.
 */
#include "tests/support/video_test_util.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/log.h>
}

#include "rtsp_client/framed_fifo_buffer.h"

namespace video_test {

TempDir::TempDir()
{
    std::string pattern = (std::filesystem::temp_directory_path() / "vormel-video-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in place and creates the folder, so the buffer must
    // stay writable and the string's length unchanged.
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    m_strPath = pattern;
}

TempDir::~TempDir()
{
    // The error_code overload keeps the destructor from throwing when removal fails.
    std::error_code ignored;
    std::filesystem::remove_all(m_strPath, ignored);
}

bool Run(const std::string& command) { return std::system(command.c_str()) == 0; }

Bytes ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened yields an empty result, not an error.
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Encode(const std::string& path, int32_t nWidth, int32_t nHeight, int32_t nFrames, const std::string& options)
{
    // The path is wrapped in single quotes for the shell, while options are inserted bare so they
    // can carry several ffmpeg flags.
    return Run("ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=" + std::to_string(nWidth) + "x" +
               std::to_string(nHeight) + ":rate=25 -frames:v " + std::to_string(nFrames) + " -pix_fmt yuv420p " +
               options + " '" + path + "'");
}

namespace {

// Offsets of every 00 00 01 prefix.
std::vector<size_t> StartCodes(const Bytes& stream)
{
    std::vector<size_t> offsets;
    for (size_t i = 0; i + 3 <= stream.size(); ++i) {
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1) {
            offsets.push_back(i);
            // Together with the loop's ++i, this resumes after the 01 byte, so 00 00 00 01 reports
            // a single offset, at its second zero.
            i += 2;
        }
    }
    return offsets;
}

} // namespace

std::vector<Bytes> SplitH264Nals(const Bytes& stream)
{
    const std::vector<size_t> codes = StartCodes(stream);
    std::vector<Bytes> nals;
    for (size_t k = 0; k < codes.size(); ++k) {
        size_t nEnd = k + 1 < codes.size() ? codes[k + 1] : stream.size();
        // Stops at the byte after the start code, so a unit of only zeros becomes empty.
        while (nEnd > codes[k] + 3 && stream[nEnd - 1] == 0)
            --nEnd; // the next 4-byte code's zero
        nals.emplace_back(stream.begin() + static_cast<ptrdiff_t>(codes[k] + 3),
                          stream.begin() + static_cast<ptrdiff_t>(nEnd));
    }
    return nals;
}

std::vector<Bytes> SplitMpeg4Vops(const Bytes& stream)
{
    const std::vector<size_t> codes = StartCodes(stream);
    std::vector<Bytes> writes;
    size_t nStart = codes.empty() ? 0 : codes[0];
    for (size_t k = 0; k < codes.size(); ++k) {
        // Only a VOP start code (00 00 01 B6) closes a write, so sequence, VOL and GOV headers
        // ride along in front of the next VOP.
        if (codes[k] + 3 >= stream.size() || stream[codes[k] + 3] != 0xB6)
            continue;
        const size_t nEnd = k + 1 < codes.size() ? codes[k + 1] : stream.size();
        writes.emplace_back(stream.begin() + static_cast<ptrdiff_t>(nStart),
                            stream.begin() + static_cast<ptrdiff_t>(nEnd));
        nStart = nEnd;
    }
    return writes;
}

FifoCut CutUnits(const Bytes& stream, bool bH264)
{
    CFramedFifoBuffer fifo;
    fifo.Allocate(1000000);
    // Set before any write, since every later write and read goes through this fifo.
    fifo.m_bIsH264 = bH264;
    FifoCut cut;
    // nLength goes in as the buffer's capacity and comes back as the unit's length, so it is reset
    // before each read.
    Bytes unit(500000);
    for (const Bytes& write : bH264 ? SplitH264Nals(stream) : SplitMpeg4Vops(stream)) {
        // A refused write is counted and the loop goes on, so later writes are still tried.
        if (!fifo.WriteFrame(write.data(), static_cast<uint32_t>(write.size())))
            ++cut.nRefusedWrites;
        uint32_t nLength = static_cast<uint32_t>(unit.size());
        // Drains every unit the write completed before the next write.
        while (bH264 ? fifo.GetH264Frame(unit.data(), nLength) : fifo.GetMpeg4Frame(unit.data(), nLength)) {
            cut.units.emplace_back(unit.begin(), unit.begin() + nLength);
            nLength = static_cast<uint32_t>(unit.size());
        }
    }
    return cut;
}

ReferenceDecode DecodeWithLibavcodec(const Bytes& stream, bool bH264)
{
    av_log_set_level(AV_LOG_QUIET);
    const AVCodecID id = bH264 ? AV_CODEC_ID_H264 : AV_CODEC_ID_MPEG4;
    const AVCodec* pCodec = avcodec_find_decoder(id);
    AVCodecParserContext* pParser = av_parser_init(id);
    AVCodecContext* pContext = avcodec_alloc_context3(pCodec);
    pContext->thread_count = 1;
    AVPacket* pPacket = av_packet_alloc();
    AVFrame* pFrame = av_frame_alloc();
    ReferenceDecode result;
    if (avcodec_open2(pContext, pCodec, nullptr) < 0)
        throw std::runtime_error("avcodec_open2 failed");

    // Pulls frames until the decoder needs input or is finished; a failed receive counts once and
    // ends the drain.
    const auto receive = [&] {
        for (;;) {
            const int nResult = avcodec_receive_frame(pContext, pFrame);
            if (nResult == AVERROR(EAGAIN) || nResult == AVERROR_EOF)
                return;
            if (nResult < 0) {
                ++result.nErrors;
                return;
            }
            if (pFrame->decode_error_flags != 0)
                ++result.nErrors;
            Picture picture;
            picture.nWidth = pFrame->width;
            picture.nHeight = pFrame->height;
            // Zero-filled first, so the row padding that RowBytes adds holds defined bytes.
            picture.pixels.assign(RowBytes(pFrame->width) * static_cast<size_t>(pFrame->height), 0);
            ReferenceYuvToBgr(pFrame->data[0], pFrame->data[1], pFrame->data[2], pFrame->linesize[0],
                              pFrame->linesize[1], pFrame->linesize[2], pFrame->width, pFrame->height,
                              picture.pixels.data());
            result.pictures.push_back(std::move(picture));
            av_frame_unref(pFrame);
        }
    };
    const auto send = [&](uint8_t* pPacketData, int nPacketSize) {
        pPacket->data = pPacketData;
        pPacket->size = nPacketSize;
        if (avcodec_send_packet(pContext, pPacket) < 0)
            ++result.nErrors;
        receive();
    };
    Bytes padded(stream);
    // libavcodec may read past the end of its input, so zero padding follows the data while nLeft
    // excludes it.
    padded.resize(stream.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    const uint8_t* pData = padded.data();
    int nLeft = static_cast<int>(stream.size());
    while (nLeft > 0) {
        uint8_t* pOut = nullptr;
        int nOut = 0;
        // The parser can hold back a frame until it sees the next one start, so nOut is often 0
        // while bytes are still consumed.
        const int nUsed = av_parser_parse2(pParser, pContext, &pOut, &nOut, pData, nLeft, AV_NOPTS_VALUE,
                                           AV_NOPTS_VALUE, 0);
        pData += nUsed;
        nLeft -= nUsed;
        if (nOut > 0)
            send(pOut, nOut);
    }
    uint8_t* pOut = nullptr;
    int nOut = 0;
    // A call with no input flushes the frame the parser still holds.
    av_parser_parse2(pParser, pContext, &pOut, &nOut, nullptr, 0, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
    if (nOut > 0)
        send(pOut, nOut);
    // Read after every packet is sent and before the flush, when the decoder has seen the stream's
    // reordering.
    result.nReorderDelay = pContext->has_b_frames;
    // A null packet starts draining, so receive collects the pictures held back for reordering
    // until AVERROR_EOF.
    avcodec_send_packet(pContext, nullptr);
    receive();

    av_frame_free(&pFrame);
    // data points into memory the packet does not own, so it is cleared before the packet is
    // freed.
    pPacket->data = nullptr;
    pPacket->size = 0;
    av_packet_free(&pPacket);
    avcodec_free_context(&pContext);
    av_parser_close(pParser);
    return result;
}

int32_t CountPicturesOfPackets(const std::vector<Bytes>& packets, bool bH264)
{
    av_log_set_level(AV_LOG_QUIET);
    const AVCodec* pCodec = avcodec_find_decoder(bH264 ? AV_CODEC_ID_H264 : AV_CODEC_ID_MPEG4);
    AVCodecContext* pContext = avcodec_alloc_context3(pCodec);
    pContext->thread_count = 1;
    if (bH264)
        pContext->flags2 |= AV_CODEC_FLAG2_CHUNKS;
    if (avcodec_open2(pContext, pCodec, nullptr) < 0)
        throw std::runtime_error("avcodec_open2 failed");
    AVPacket* pPacket = av_packet_alloc();
    AVFrame* pFrame = av_frame_alloc();
    int32_t nPictures = 0;
    for (const Bytes& packet : packets) {
        Bytes padded(packet);
        padded.resize(packet.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
        pPacket->data = padded.data();
        pPacket->size = static_cast<int>(packet.size());
        // Send errors are ignored, and with no flush at the end, pictures still held for
        // reordering are not counted.
        avcodec_send_packet(pContext, pPacket);
        while (avcodec_receive_frame(pContext, pFrame) == 0) {
            ++nPictures;
            av_frame_unref(pFrame);
        }
    }
    pPacket->data = nullptr;
    pPacket->size = 0;
    av_frame_free(&pFrame);
    av_packet_free(&pPacket);
    avcodec_free_context(&pContext);
    return nPictures;
}

std::vector<Bytes> DecodeWithFfmpegBgr24(const std::string& path, int32_t nWidth, int32_t nHeight)
{
    const std::string out = path + ".bgr";
    std::vector<Bytes> pictures;
    // -fps_mode passthrough writes each decoded frame once, with none duplicated or dropped; a
    // failed run returns no pictures.
    if (!Run("ffmpeg -nostdin -v error -y -i '" + path + "' -fps_mode passthrough -f rawvideo -pix_fmt bgr24 '" + out +
             "'")) {
        return pictures;
    }
    const Bytes all = ReadFile(out);
    // Rows here are 3 × width bytes with no padding, so 320 × 240 gives 230400 bytes a picture,
    // and a trailing partial picture is dropped.
    const size_t nSize = static_cast<size_t>(nWidth) * static_cast<size_t>(nHeight) * 3;
    for (size_t nPos = 0; nPos + nSize <= all.size(); nPos += nSize) {
        pictures.emplace_back(all.begin() + static_cast<ptrdiff_t>(nPos),
                              all.begin() + static_cast<ptrdiff_t>(nPos + nSize));
    }
    return pictures;
}

} // namespace video_test
