// MPEG-4 Part 2 frames cut from the frame FIFO.
#include <gtest/gtest.h>

#include <string>

#include "rtsp_client/framed_fifo_buffer.h"
#include "tests/rtsp_client/fifo_test_util.h"

namespace {

using namespace fifo_test;

Bytes StartCode(uint8_t nValue, uint32_t nPayload, uint32_t nSeed)
{
    return Cat({kSc3, {nValue}, Payload(nPayload, nSeed)});
}

const Bytes kVos = StartCode(0xB0, 1, 1);
const Bytes kVisualObject = StartCode(0xB5, 2, 2);
const Bytes kVo = StartCode(0x00, 0, 3);
const Bytes kVol = StartCode(0x20, 14, 4);
const Bytes kUserData = StartCode(0xB2, 8, 5);
const Bytes kGov = StartCode(0xB3, 3, 6);
const Bytes kI = StartCode(0xB6, 80, 7);
const Bytes kI2 = StartCode(0xB6, 70, 8);
const Bytes kP1 = StartCode(0xB6, 30, 9);
const Bytes kP2 = StartCode(0xB6, 25, 10);
const Bytes kP3 = StartCode(0xB6, 20, 11);
const Bytes kNotCoded = StartCode(0xB6, 2, 12); // a not-coded VOP: a few bits after its start code
// A VOP with a resynchronisation marker (00 00 8x) inside.
const Bytes kPWithMarker = Cat({StartCode(0xB6, 10, 13), {0x00, 0x00, 0x81}, Payload(12, 14)});

struct Mpeg4Case {
    std::string name;
    std::vector<Bytes> writes;
    std::vector<Bytes> frames;
    int32_t nRemaining;
};

void PrintTo(const Mpeg4Case& c, std::ostream* os) { *os << c.name; }

std::vector<Bytes> TakeFrames(CFramedFifoBuffer& fifo, uint32_t nCapacity = 4096)
{
    return TakeAll(fifo, &CFramedFifoBuffer::GetMpeg4Frame, nCapacity);
}

class FifoMpeg4 : public testing::TestWithParam<std::tuple<Mpeg4Case, Polling>> {};

TEST_P(FifoMpeg4, CutsOneFrameAtATime)
{
    const auto& [c, polling] = GetParam();
    CFramedFifoBuffer fifo;
    ASSERT_TRUE(fifo.Allocate(10000));
    std::vector<Bytes> frames;
    ASSERT_TRUE(WriteAndTakeAll(fifo, c.writes, polling, &CFramedFifoBuffer::GetMpeg4Frame, frames));
    EXPECT_EQ(frames, c.frames);
    EXPECT_EQ(fifo.GetDataSize(), c.nRemaining);
}

const auto kSize = [](const Bytes& b) { return static_cast<int32_t>(b.size()); };

INSTANTIATE_TEST_SUITE_P(
    FifoMpeg4Cases, FifoMpeg4,
    testing::Combine(
        testing::Values(
            Mpeg4Case{"SequenceHeadersOpenTheFirstFrame",
                      {Cat({kVos, kVisualObject, kVo, kVol, kUserData, kI}), kP1, kP2},
                      {Cat({kVos, kVisualObject, kVo, kVol, kUserData, kI}), kP1},
                      kSize(kP2)},
            Mpeg4Case{"ObjectAndLayerHeadersWithoutSequenceHeaderOpenTheFrame",
                      {Cat({kVo, kVol, kI}), kP1, kP2},
                      {Cat({kVo, kVol, kI}), kP1},
                      kSize(kP2)},
            Mpeg4Case{"BytesInFrontOfTheFirstFrameAreDropped", {Cat({Payload(9, 1), kGov, kI}), kP1}, {kI}, kSize(kP1)},
            Mpeg4Case{"HeadersBetweenFramesEndTheEarlierFrame",
                      {Cat({kVos, kVol, kI}), kP1, Cat({kGov, kI2}), kP2, Cat({kVos, kVol, kI2}), kP3},
                      {Cat({kVos, kVol, kI}), Cat({kP1, kGov}), kI2, Cat({kP2, kVos, kVol}), kI2},
                      kSize(kP3)},
            Mpeg4Case{"NotCodedFramesAreFramesToo",
                      {Cat({kVos, kVol, kI}), kNotCoded, kNotCoded, kP1, kNotCoded, kP2},
                      {Cat({kVos, kVol, kI}), kNotCoded, kNotCoded, kP1, kNotCoded},
                      kSize(kP2)},
            Mpeg4Case{"ResynchronisationMarkersArePassedOver",
                      {Cat({kVos, kVol, kI}), kPWithMarker, kPWithMarker, kP1},
                      {Cat({kVos, kVol, kI}), kPWithMarker, kPWithMarker},
                      kSize(kP1)},
            Mpeg4Case{"FrameArrivingInPieces",
                      {Cat({kVos, kVol}), Bytes(kI.begin(), kI.begin() + 2), Bytes(kI.begin() + 2, kI.begin() + 41),
                       Bytes(kI.begin() + 41, kI.end()), Bytes(kP1.begin(), kP1.begin() + 3),
                       Bytes(kP1.begin() + 3, kP1.end()), kP2},
                      {Cat({kVos, kVol, kI}), kP1},
                      kSize(kP2)},
            Mpeg4Case{"HeadersWithoutAnyFrameStartAreDiscarded", {Cat({kUserData, kGov}), kUserData}, {}, 0}),
        testing::Values(Polling::AfterEveryWrite, Polling::AfterAllWrites)),
    [](const auto& info) {
        return std::get<0>(info.param).name +
               (std::get<1>(info.param) == Polling::AfterEveryWrite ? "_Polled" : "_Batched");
    });

TEST(FifoMpeg4Overflow, FrameLongerThanTheDestinationIsDropped)
{
    CFramedFifoBuffer fifo;
    ASSERT_TRUE(fifo.Allocate(10000));
    for (const Bytes& write : {Cat({kVos, kVol, kI}), kP1, kP2, kP3}) {
        ASSERT_TRUE(fifo.WriteFrame(write.data(), static_cast<uint32_t>(write.size())));
    }
    Bytes dest(40);
    uint32_t nLength = 40;
    EXPECT_FALSE(fifo.GetMpeg4Frame(dest.data(), nLength));
    EXPECT_EQ(nLength, 40u);
    EXPECT_EQ(fifo.GetDataSize(), kSize(kP1) + kSize(kP2) + kSize(kP3));
    EXPECT_EQ(TakeFrames(fifo, 40), (std::vector<Bytes>{kP1, kP2}));
}

TEST(FifoMpeg4Overflow, QueueThreeQuartersFullWithoutFrameIsEmptied)
{
    CFramedFifoBuffer fifo;
    ASSERT_TRUE(fifo.Allocate(1000));
    const Bytes big = StartCode(0xB6, 800, 20);
    ASSERT_TRUE(fifo.WriteFrame(big.data(), static_cast<uint32_t>(big.size())));
    EXPECT_TRUE(TakeFrames(fifo).empty());
    EXPECT_EQ(fifo.GetDataSize(), 0);
}

// Oldest bytes dropped under a recorded frame start: the splitter starts over on the bytes that
// are left and never returns bytes that are not a whole written frame.
TEST(FifoMpeg4Overflow, DropsUnderRecordedOffsetsStartTheScanOver)
{
    CFramedFifoBuffer fifo;
    ASSERT_TRUE(fifo.Allocate(400));
    const Bytes first = Cat({kVos, kVol, StartCode(0xB6, 200, 21)});
    const Bytes second = StartCode(0xB6, 196, 22);
    const Bytes third = StartCode(0xB6, 40, 23);
    const Bytes fourth = StartCode(0xB6, 10, 24);
    std::vector<Bytes> frames;
    for (const Bytes* write : {&first, &second, &third, &fourth}) {
        ASSERT_TRUE(fifo.WriteFrame(write->data(), static_cast<uint32_t>(write->size())));
        for (Bytes& frame : TakeFrames(fifo))
            frames.push_back(std::move(frame));
    }
    EXPECT_EQ(frames, (std::vector<Bytes>{second, third}));
    EXPECT_EQ(fifo.GetDataSize(), kSize(fourth));
}

TEST(FifoMpeg4Overflow, WriteAsLargeAsTheFifoStartsTheScanOver)
{
    CFramedFifoBuffer fifo;
    ASSERT_TRUE(fifo.Allocate(300));
    const Bytes first = Cat({kVos, kVol, kP1});
    ASSERT_TRUE(fifo.WriteFrame(first.data(), static_cast<uint32_t>(first.size())));
    EXPECT_TRUE(TakeFrames(fifo).empty());
    const Bytes whole = Cat({Payload(187, 30), kI, kP2});
    ASSERT_EQ(whole.size(), 300u);
    ASSERT_TRUE(fifo.WriteFrame(whole.data(), static_cast<uint32_t>(whole.size())));
    EXPECT_EQ(TakeFrames(fifo), std::vector<Bytes>{kI});
    EXPECT_EQ(fifo.GetDataSize(), kSize(kP2));
}

TEST(FifoMpeg4Abort, AbortStopsTheScanWithoutLosingAFrame)
{
    CFramedFifoBuffer fifo;
    ASSERT_TRUE(fifo.Allocate(10000));
    const Bytes first = Cat({kVos, kVol, kI});
    ASSERT_TRUE(fifo.WriteFrame(first.data(), static_cast<uint32_t>(first.size())));
    ASSERT_TRUE(TakeFrames(fifo).empty());
    ASSERT_TRUE(fifo.WriteFrame(kP1.data(), static_cast<uint32_t>(kP1.size())));
    fifo.m_bAbort = true;
    EXPECT_TRUE(TakeFrames(fifo).empty());
    EXPECT_EQ(fifo.GetDataSize(), kSize(first) + kSize(kP1));
    fifo.m_bAbort = false;
    ASSERT_TRUE(fifo.WriteFrame(kP2.data(), static_cast<uint32_t>(kP2.size())));
    EXPECT_EQ(TakeFrames(fifo), (std::vector<Bytes>{first, kP1}));
}

TEST(FifoMpeg4Abort, NoStorageNoFrame)
{
    CFramedFifoBuffer fifo;
    Bytes dest(100);
    uint32_t nLength = 100;
    EXPECT_FALSE(fifo.GetMpeg4Frame(dest.data(), nLength));
    EXPECT_FALSE(fifo.GetH264Frame(dest.data(), nLength));
}

} // namespace
