// H.264 decoding units cut from the frame FIFO.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "rtsp_client/framed_fifo_buffer.h"
#include "tests/rtsp_client/fifo_test_util.h"

namespace {

using namespace fifo_test;

// One NAL unit without start code: header byte (nal_ref_idc 3) and payload.
Bytes Nal(uint8_t nType, uint32_t nSize, uint32_t nSeed)
{
    return Cat({{static_cast<uint8_t>(0x60 | nType)}, Payload(nSize, nSeed)});
}

const Bytes kSps = Nal(7, 12, 1);
const Bytes kPps = Nal(8, 5, 2);
const Bytes kSei = Nal(6, 9, 3);
const Bytes kAud = Nal(9, 1, 4);
const Bytes kIdr = Nal(5, 60, 5);
const Bytes kIdr1 = Nal(5, 50, 6);
const Bytes kIdr2 = Nal(5, 40, 7);
const Bytes kP1 = Nal(1, 30, 8);
const Bytes kP2 = Nal(1, 25, 9);
const Bytes kP3 = Nal(1, 20, 10);
const Bytes kSpsExt = Nal(13, 4, 11);

struct H264Case {
    std::string name;
    std::vector<Bytes> frames; // each written with WriteFrame (4-byte start code added)
    std::vector<Bytes> units;  // expected units, in order
    int32_t nRemaining;        // bytes left queued at the end
};

void PrintTo(const H264Case& c, std::ostream* os) { *os << c.name; }

class FifoH264 : public testing::TestWithParam<std::tuple<H264Case, Polling>> {};

std::vector<Bytes> TakeUnits(CFramedFifoBuffer& fifo, uint32_t nCapacity = 4096)
{
    return TakeAll(fifo, &CFramedFifoBuffer::GetH264Frame, nCapacity);
}

TEST_P(FifoH264, CutsOneSliceAUnit)
{
    const auto& [c, polling] = GetParam();
    CFramedFifoBuffer fifo;
    ASSERT_TRUE(fifo.Allocate(10000));
    fifo.m_bIsH264 = true;
    std::vector<Bytes> units;
    ASSERT_TRUE(WriteAndTakeAll(fifo, c.frames, polling, &CFramedFifoBuffer::GetH264Frame, units));
    EXPECT_EQ(units, c.units);
    EXPECT_EQ(fifo.GetDataSize(), c.nRemaining);
}

INSTANTIATE_TEST_SUITE_P(
    FifoH264Cases, FifoH264,
    testing::Combine(
        testing::Values(
            H264Case{"ParameterSetsAndIdrWaitForTheNextSlice", {kSps, kPps, kIdr}, {}, 3 + 13 + 4 + 6 + 4 + 61},
            H264Case{"ParameterSetsTravelWithTheFirstSlice",
                     {kSps, kPps, kIdr, kP1},
                     {Cat({kSc3, kSps, kSc4, kPps, kSc4, kIdr, kZero})},
                     3 + 31},
            H264Case{"SlicesOnly", {kP1, kP2, kP3}, {Cat({kSc3, kP1, kZero}), Cat({kSc3, kP2, kZero})}, 3 + 21},
            H264Case{"SeiAndDelimiterBeforeTheParameterSetsAreDropped",
                     {kAud, kSei, kSps, kPps, kIdr, kP1},
                     {Cat({kSc3, kSps, kSc4, kPps, kSc4, kIdr, kZero})},
                     3 + 31},
            H264Case{"SeiAndDelimiterAfterASliceStayInItsUnit",
                     {kIdr, kAud, kSei, kP1},
                     {Cat({kSc3, kIdr, kSc4, kAud, kSc4, kSei, kZero})},
                     3 + 31},
            H264Case{"ParameterSetsAfterASliceStayInItsUnit",
                     {kP1, kSps, kSpsExt, kPps, kP2},
                     {Cat({kSc3, kP1, kSc4, kSps, kSc4, kSpsExt, kSc4, kPps, kZero})},
                     3 + 26},
            H264Case{"SeveralSlicesPerPicture",
                     {kSps, kPps, kIdr, kIdr1, kIdr2, kP1, kP2},
                     {Cat({kSc3, kSps, kSc4, kPps, kSc4, kIdr, kZero}), Cat({kSc3, kIdr1, kZero}),
                      Cat({kSc3, kIdr2, kZero}), Cat({kSc3, kP1, kZero})},
                     3 + 26},
            H264Case{"OnlySeiAndDelimitersAreDiscarded", {kAud, kSei, kAud}, {}, 0}),
        testing::Values(Polling::AfterEveryWrite, Polling::AfterAllWrites)),
    [](const auto& info) {
        return std::get<0>(info.param).name +
               (std::get<1>(info.param) == Polling::AfterEveryWrite ? "_Polled" : "_Batched");
    });

// Raw byte streams written in pieces of every size from 1 to 9 bytes and polled after every
// write: start codes split across writes, 3- and 4-byte start codes, leading bytes dropped. The
// first write carries the first start code whole: a queue without any start code is discarded.
TEST(FifoH264Raw, StartCodesSplitAcrossWrites)
{
    const Bytes stream = Cat({Payload(5, 20), kSc3, kSps, kSc4, kPps, kSc3, kIdr, kSc4, kP1, kSc3, kP2});
    const std::vector<Bytes> expected = {Cat({kSc3, kSps, kSc4, kPps, kSc3, kIdr, kZero}), Cat({kSc3, kP1})};
    const size_t nFirst = 5 + 3 + 1;
    for (size_t nPiece = 1; nPiece <= 9; ++nPiece) {
        SCOPED_TRACE(nPiece);
        CFramedFifoBuffer fifo;
        ASSERT_TRUE(fifo.Allocate(4096));
        std::vector<Bytes> units;
        for (size_t nPos = 0; nPos < stream.size();) {
            const size_t nCount = nPos == 0 ? nFirst : std::min(nPiece, stream.size() - nPos);
            ASSERT_TRUE(fifo.WriteFrame(stream.data() + nPos, static_cast<uint32_t>(nCount)));
            nPos += nCount;
            for (Bytes& unit : TakeUnits(fifo))
                units.push_back(std::move(unit));
        }
        EXPECT_EQ(units, expected);
        EXPECT_EQ(fifo.GetDataSize(), static_cast<int32_t>(3 + kP2.size()));
    }
}

// Slices of every length from 10 to 70 bytes through a ring of 200: the start codes, and the
// parts of a unit, fall across the end of the storage at every offset.
TEST(FifoH264Raw, StartCodesAcrossTheWrap)
{
    CFramedFifoBuffer fifo;
    ASSERT_TRUE(fifo.Allocate(200));
    fifo.m_bIsH264 = true;
    std::vector<Bytes> units;
    std::vector<Bytes> expected;
    for (uint32_t i = 0; i <= 60; ++i) {
        const Bytes slice = Nal(1, 10 + i, i);
        ASSERT_TRUE(fifo.WriteFrame(slice.data(), static_cast<uint32_t>(slice.size())));
        if (i > 0)
            expected.push_back(Cat({kSc3, Nal(1, 10 + i - 1, i - 1), kZero}));
        for (Bytes& unit : TakeUnits(fifo))
            units.push_back(std::move(unit));
    }
    EXPECT_EQ(units, expected);
}

TEST(FifoH264Raw, BytesWithoutStartCodeAreDiscarded)
{
    CFramedFifoBuffer fifo;
    ASSERT_TRUE(fifo.Allocate(1000));
    const Bytes junk = Cat({Payload(40, 1), {0, 0}, Payload(3, 2), {0, 0, 0}});
    ASSERT_TRUE(fifo.WriteFrame(junk.data(), static_cast<uint32_t>(junk.size())));
    EXPECT_TRUE(TakeUnits(fifo).empty());
    EXPECT_EQ(fifo.GetDataSize(), 0);
}

TEST(FifoH264Oversized, UnitLongerThanTheDestinationIsDropped)
{
    CFramedFifoBuffer fifo;
    ASSERT_TRUE(fifo.Allocate(4096));
    fifo.m_bIsH264 = true;
    const Bytes big = Nal(5, 600, 30);
    for (const Bytes* frame : {&kSps, &kPps, &big, &kP1, &kP2}) {
        ASSERT_TRUE(fifo.WriteFrame(frame->data(), static_cast<uint32_t>(frame->size())));
    }
    Bytes dest(100);
    uint32_t nLength = 100;
    EXPECT_FALSE(fifo.GetH264Frame(dest.data(), nLength));
    EXPECT_EQ(nLength, 100u);
    EXPECT_EQ(fifo.GetDataSize(), static_cast<int32_t>(3 + 31 + 4 + 26));
    EXPECT_EQ(TakeUnits(fifo, 100), std::vector<Bytes>{Cat({kSc3, kP1, kZero})});
}

TEST(FifoH264Oversized, FullQueueWithoutCompleteUnitIsEmptied)
{
    CFramedFifoBuffer fifo;
    ASSERT_TRUE(fifo.Allocate(1000));
    fifo.m_bIsH264 = true;
    const Bytes big = Nal(5, 800, 31);
    for (const Bytes* frame : {&kSps, &kPps, &big}) {
        ASSERT_TRUE(fifo.WriteFrame(frame->data(), static_cast<uint32_t>(frame->size())));
    }
    EXPECT_TRUE(TakeUnits(fifo).empty());
    EXPECT_EQ(fifo.GetDataSize(), 0);
    for (const Bytes* frame : {&kP1, &kP2}) {
        ASSERT_TRUE(fifo.WriteFrame(frame->data(), static_cast<uint32_t>(frame->size())));
    }
    EXPECT_EQ(TakeUnits(fifo), std::vector<Bytes>{Cat({kSc3, kP1, kZero})});
}

TEST(FifoH264Write, FrameThatDoesNotFitWholeIsRefused)
{
    CFramedFifoBuffer fifo;
    ASSERT_TRUE(fifo.Allocate(200));
    fifo.m_bIsH264 = true;
    const Bytes first = Nal(1, 99, 1); // 104 bytes with its start code: 96 left free
    ASSERT_TRUE(fifo.WriteFrame(first.data(), static_cast<uint32_t>(first.size())));
    const Bytes tooBig = Nal(1, 92, 2); // needs 97
    EXPECT_FALSE(fifo.WriteFrame(tooBig.data(), static_cast<uint32_t>(tooBig.size())));
    EXPECT_EQ(fifo.GetDataSize(), 104);
    const Bytes fits = Nal(1, 91, 3); // needs exactly 96
    EXPECT_TRUE(fifo.WriteFrame(fits.data(), static_cast<uint32_t>(fits.size())));
    EXPECT_EQ(fifo.GetDataSize(), 200);
    EXPECT_EQ(fifo.GetFreeSize(), 0);
    uint8_t byte = 0;
    EXPECT_FALSE(fifo.WriteFrame(&byte, 0));
}

TEST(FifoH264Write, ResetForgetsModeAndBytes)
{
    CFramedFifoBuffer fifo;
    ASSERT_TRUE(fifo.Allocate(1000));
    fifo.m_bIsH264 = true;
    fifo.m_bAbort = true;
    ASSERT_TRUE(fifo.WriteFrame(kP1.data(), static_cast<uint32_t>(kP1.size())));
    fifo.Reset();
    EXPECT_FALSE(fifo.m_bIsH264);
    EXPECT_FALSE(fifo.m_bAbort);
    EXPECT_EQ(fifo.GetDataSize(), 0);
    EXPECT_EQ(fifo.GetFreeSize(), 1000);
}

// The decode thread's wait: it ends when a slice arrives (a unit may be complete), not for
// parameter sets, and at once when such a slice came after the last splitter call.
TEST(FifoH264Wait, WakesForASliceWrittenAfterTheLastTake)
{
    CFramedFifoBuffer fifo;
    ASSERT_TRUE(fifo.Allocate(1000));
    fifo.m_bIsH264 = true;
    Bytes dest(1000);
    uint32_t nLength = 1000;
    EXPECT_FALSE(fifo.GetH264Frame(dest.data(), nLength));
    EXPECT_FALSE(fifo.WaitForFrame(5));
    ASSERT_TRUE(fifo.WriteFrame(kSps.data(), static_cast<uint32_t>(kSps.size())));
    EXPECT_FALSE(fifo.WaitForFrame(5));
    ASSERT_TRUE(fifo.WriteFrame(kIdr.data(), static_cast<uint32_t>(kIdr.size())));
    EXPECT_TRUE(fifo.WaitForFrame(0));
    EXPECT_FALSE(fifo.GetH264Frame(dest.data(), nLength));
    EXPECT_FALSE(fifo.WaitForFrame(5));

    std::thread writer([&] {
        // Written once the reader waits, or (if it is late) before: either way it must see it.
        std::this_thread::yield();
        fifo.WriteFrame(kP1.data(), static_cast<uint32_t>(kP1.size()));
    });
    const bool bWoken = fifo.WaitForFrame(10000);
    writer.join();
    EXPECT_TRUE(bWoken);
    nLength = 1000;
    EXPECT_TRUE(fifo.GetH264Frame(dest.data(), nLength));
}

// A writer thread and a reader thread: every unit arrives whole, in order.
TEST(FifoH264Threads, ReaderNeverSeesAStartCodeWithoutItsUnit)
{
    CFramedFifoBuffer fifo;
    ASSERT_TRUE(fifo.Allocate(8192));
    fifo.m_bIsH264 = true;
    constexpr uint32_t kFrames = 2000;
    std::atomic<bool> bWriterDone{false};
    std::atomic<bool> bStopWriter{false};
    std::thread writer([&] {
        for (uint32_t i = 0; i < kFrames && !bStopWriter; ++i) {
            const Bytes slice = Nal(1, 10 + i % 50, i);
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (!fifo.WriteFrame(slice.data(), static_cast<uint32_t>(slice.size())) && !bStopWriter &&
                   std::chrono::steady_clock::now() < deadline) {
                std::this_thread::yield();
            }
        }
        bWriterDone = true;
    });
    Bytes dest(500000);
    uint32_t nReceived = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (nReceived + 1 < kFrames && std::chrono::steady_clock::now() < deadline) {
        uint32_t nLength = static_cast<uint32_t>(dest.size());
        if (!fifo.GetH264Frame(dest.data(), nLength)) {
            std::this_thread::yield();
            continue;
        }
        const Bytes expected = Cat({kSc3, Nal(1, 10 + nReceived % 50, nReceived), kZero});
        // No ASSERT here: the writer must be joined before the test's frame ends.
        if (Bytes(dest.begin(), dest.begin() + nLength) != expected) {
            ADD_FAILURE() << "unit " << nReceived << " differs";
            break;
        }
        ++nReceived;
    }
    bStopWriter = true;
    writer.join();
    EXPECT_TRUE(bWriterDone);
    EXPECT_EQ(nReceived + 1, kFrames);
}

} // namespace
