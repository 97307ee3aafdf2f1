// Ring writes, reads and skips across the wrap, and the drops in steps of 188 (never of more than
// is stored).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rtsp_client/fifo_buffer.h"

namespace {

// The byte written as the i-th byte of a case's stream: not periodic over the sizes used.
uint8_t StreamByte(uint32_t i) { return static_cast<uint8_t>((i * 2654435761u) >> 13); }

std::vector<uint8_t> StreamBytes(uint32_t nFrom, uint32_t nTo)
{
    std::vector<uint8_t> bytes;
    for (uint32_t i = nFrom; i < nTo; ++i)
        bytes.push_back(StreamByte(i));
    return bytes;
}

struct Op {
    enum Kind { Write, Read, Skip } kind;
    uint32_t nCount;
    bool bExpected = true; // result of a read or skip
};

struct RingCase {
    std::string name;
    int32_t nCapacity;
    std::vector<Op> ops;
    uint32_t nKeptFrom, nKeptTo; // stream bytes left, oldest first
};

void PrintTo(const RingCase& c, std::ostream* os) { *os << c.name; }

class FifoRing : public testing::TestWithParam<RingCase> {};

TEST_P(FifoRing, KeepsTheExpectedBytes)
{
    const RingCase& c = GetParam();
    CFifoBuffer fifo;
    ASSERT_TRUE(fifo.Allocate(c.nCapacity));
    uint32_t nWritten = 0;
    uint32_t nConsumed = 0;
    for (const Op& op : c.ops) {
        if (op.kind == Op::Write) {
            const auto data = StreamBytes(nWritten, nWritten + op.nCount);
            ASSERT_TRUE(fifo.Write(data.data(), op.nCount));
            nWritten += op.nCount;
        } else {
            std::vector<uint8_t> out(op.nCount + 1, 0xA5);
            const int32_t nBefore = fifo.GetDataSize();
            const bool bResult = op.kind == Op::Read ? fifo.Read(out.data(), op.nCount) : fifo.Skip(op.nCount);
            ASSERT_EQ(bResult, op.bExpected);
            if (!bResult) {
                EXPECT_EQ(fifo.GetDataSize(), nBefore);
                continue;
            }
            // Reads and skips in these cases follow every drop, so the first stored byte is known.
            nConsumed = nWritten - static_cast<uint32_t>(nBefore);
            if (op.kind == Op::Read) {
                out.pop_back();
                EXPECT_EQ(out, StreamBytes(nConsumed, nConsumed + op.nCount));
            }
        }
    }
    const auto nKept = static_cast<int32_t>(c.nKeptTo - c.nKeptFrom);
    EXPECT_EQ(fifo.GetDataSize(), nKept);
    EXPECT_EQ(fifo.GetFreeSize(), c.nCapacity - nKept);
    if (nKept > 0) {
        std::vector<uint8_t> out(static_cast<size_t>(nKept));
        ASSERT_TRUE(fifo.Read(out.data(), static_cast<uint32_t>(nKept)));
        EXPECT_EQ(out, StreamBytes(c.nKeptFrom, c.nKeptTo));
    }
    EXPECT_EQ(fifo.GetDataSize(), 0);
    EXPECT_EQ(fifo.GetFreeSize(), c.nCapacity);
}

using K = Op::Kind;
INSTANTIATE_TEST_SUITE_P(
    FifoRingCases, FifoRing,
    testing::Values(
        RingCase{"WriteReadWithinStorage", 200, {{K::Write, 120}, {K::Read, 50}}, 50, 120},
        RingCase{"WriteWrapsAroundTheEnd", 200, {{K::Write, 150}, {K::Read, 100}, {K::Write, 100}}, 100, 250},
        RingCase{
            "ReadWrapsAroundTheEnd", 200, {{K::Write, 150}, {K::Skip, 100}, {K::Write, 120}, {K::Read, 130}}, 230, 270},
        RingCase{
            "SkipWrapsAroundTheEnd", 200, {{K::Write, 150}, {K::Skip, 100}, {K::Write, 120}, {K::Skip, 100}}, 200, 270},
        RingCase{"ExactFreeSpaceFills", 200, {{K::Write, 120}, {K::Write, 80}}, 0, 200},
        RingCase{"FullThenAnyReadSucceeds", 200, {{K::Write, 200}, {K::Read, 1}}, 1, 200},
        RingCase{"CapacityIntoNonEmpty", 200, {{K::Write, 50}, {K::Write, 200}}, 50, 250},
        RingCase{"MoreThanCapacityKeepsItsTail", 200, {{K::Write, 50}, {K::Write, 450}}, 300, 500},
        RingCase{"OverflowDropsOneStep", 400, {{K::Write, 300}, {K::Write, 200}}, 188, 500},
        RingCase{"OverflowDropsTwoSteps", 1000, {{K::Write, 900}, {K::Write, 300}}, 376, 1200},
        // A drop step larger than what is stored takes only what is stored, never new bytes.
        RingCase{"OverflowNeverDropsNewData", 1000, {{K::Write, 10}, {K::Write, 995}}, 10, 1005},
        RingCase{"WriteWithinOneStepOfTheCapacity", 1000, {{K::Write, 100}, {K::Write, 950}}, 100, 1050},
        RingCase{"WriteWithinOneStepAcrossTheWrap",
                 1000,
                 {{K::Write, 700}, {K::Skip, 650}, {K::Write, 120}, {K::Write, 960}},
                 820,
                 1780},
        RingCase{"OverflowAcrossTheWrap",
                 400,
                 {{K::Write, 300}, {K::Skip, 250}, {K::Write, 300}, {K::Write, 100}},
                 438,
                 700},
        RingCase{"ReadOfMoreThanStoredFails", 200, {{K::Write, 10}, {K::Read, 11, false}}, 0, 10},
        RingCase{"ZeroCountFails", 200, {{K::Write, 10}, {K::Read, 0, false}, {K::Skip, 0, false}}, 0, 10},
        RingCase{
            "ReadOfAllEmpties", 200, {{K::Write, 150}, {K::Skip, 100}, {K::Write, 120}, {K::Read, 170}}, 270, 270}),
    [](const testing::TestParamInfo<RingCase>& info) { return info.param.name; });

TEST(FifoRingState, ClosedBufferRefusesEverything)
{
    CFifoBuffer fifo;
    CFifoBuffer source;
    uint8_t byte = 1;
    EXPECT_EQ(fifo.GetDataSize(), 0);
    EXPECT_EQ(fifo.GetFreeSize(), 0);
    EXPECT_FALSE(fifo.Write(&byte, 1));
    EXPECT_EQ(fifo.Write(source), 0u);
    EXPECT_FALSE(fifo.Read(&byte, 1));
    EXPECT_FALSE(fifo.Skip(1));

    ASSERT_TRUE(fifo.Allocate(300));
    ASSERT_TRUE(fifo.Write(&byte, 1));
    fifo.Free();
    EXPECT_EQ(fifo.GetDataSize(), 0);
    EXPECT_EQ(fifo.GetFreeSize(), 0);
    EXPECT_FALSE(fifo.Write(&byte, 1));
}

TEST(FifoRingState, CapacityBelowOneDropStepIsRefused)
{
    CFifoBuffer fifo;
    EXPECT_FALSE(fifo.Allocate(187));
    EXPECT_FALSE(fifo.Allocate(0));
    EXPECT_FALSE(fifo.Allocate(-5));
    EXPECT_EQ(fifo.GetFreeSize(), 0);
    EXPECT_TRUE(fifo.Allocate(188));
    EXPECT_EQ(fifo.GetFreeSize(), 188);
}

TEST(FifoRingState, AllocateAndClearEmptyTheBuffer)
{
    CFifoBuffer fifo;
    const auto data = StreamBytes(0, 150);
    ASSERT_TRUE(fifo.Allocate(200));
    ASSERT_TRUE(fifo.Write(data.data(), 150));
    fifo.Clear();
    EXPECT_EQ(fifo.GetDataSize(), 0);
    EXPECT_EQ(fifo.GetFreeSize(), 200);
    ASSERT_TRUE(fifo.Write(data.data(), 150));
    ASSERT_TRUE(fifo.Allocate(500));
    EXPECT_EQ(fifo.GetDataSize(), 0);
    EXPECT_EQ(fifo.GetFreeSize(), 500);
}

TEST(FifoRingState, MovesEveryByteOfAnotherBuffer)
{
    CFifoBuffer source;
    CFifoBuffer fifo;
    ASSERT_TRUE(source.Allocate(1000));
    ASSERT_TRUE(fifo.Allocate(400));
    const auto data = StreamBytes(0, 300);
    ASSERT_TRUE(fifo.Write(data.data(), 300));
    ASSERT_TRUE(fifo.Skip(250)); // write position now near the end: the move wraps
    const auto more = StreamBytes(300, 500);
    ASSERT_TRUE(source.Write(more.data(), 200));

    EXPECT_EQ(fifo.Write(source), 200u);
    EXPECT_EQ(source.GetDataSize(), 0);
    std::vector<uint8_t> out(250);
    ASSERT_TRUE(fifo.Read(out.data(), 250));
    EXPECT_EQ(out, StreamBytes(250, 500));
}

TEST(FifoRingState, MoveWithinOneDropStepOfTheCapacityKeepsEveryMovedByte)
{
    CFifoBuffer source;
    CFifoBuffer fifo;
    ASSERT_TRUE(source.Allocate(1000));
    ASSERT_TRUE(fifo.Allocate(400));
    const auto old = StreamBytes(0, 50);
    ASSERT_TRUE(fifo.Write(old.data(), 50));
    const auto moved = StreamBytes(50, 430);
    ASSERT_TRUE(source.Write(moved.data(), 380));

    EXPECT_EQ(fifo.Write(source), 380u);
    EXPECT_EQ(fifo.GetDataSize(), 380);
    std::vector<uint8_t> out(380);
    ASSERT_TRUE(fifo.Read(out.data(), 380));
    EXPECT_EQ(out, moved);
}

TEST(FifoRingState, MoveOfMoreThanCapacityLeavesAConsistentCount)
{
    CFifoBuffer source;
    CFifoBuffer fifo;
    ASSERT_TRUE(source.Allocate(1000));
    ASSERT_TRUE(fifo.Allocate(200));
    const auto data = StreamBytes(0, 500);
    ASSERT_TRUE(source.Write(data.data(), 500));

    EXPECT_EQ(fifo.Write(source), 200u);
    EXPECT_EQ(source.GetDataSize(), 0);
    EXPECT_EQ(fifo.GetDataSize(), 200);
    ASSERT_TRUE(fifo.Skip(50));
    const auto more = StreamBytes(500, 510);
    ASSERT_TRUE(fifo.Write(more.data(), 10));
    EXPECT_EQ(fifo.GetDataSize(), 160);
    std::vector<uint8_t> out(160);
    ASSERT_TRUE(fifo.Read(out.data(), 160));
    EXPECT_EQ(out, StreamBytes(350, 510));
}

} // namespace
