#pragma once
// Byte-stream building blocks for the frame FIFO tests, and taking units out with either splitter.

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "rtsp_client/framed_fifo_buffer.h"

namespace fifo_test {

using Bytes = std::vector<uint8_t>;

inline Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}

// Payload bytes that never form 00 00 or a start code.
inline Bytes Payload(uint32_t nSize, uint32_t nSeed)
{
    Bytes out;
    for (uint32_t i = 0; i < nSize; ++i)
        out.push_back(static_cast<uint8_t>(0x10 + (i * 7 + nSeed * 13) % 0xE0));
    return out;
}

inline const Bytes kSc3 = {0, 0, 1};
inline const Bytes kSc4 = {0, 0, 0, 1};
inline const Bytes kZero = {0};

// One of the FIFO's splitters: GetH264Frame or GetMpeg4Frame.
using Splitter = bool (CFramedFifoBuffer::*)(uint8_t* pDest, uint32_t& nLength);

// Every unit the splitter hands out now (at most 100), each taken into nCapacity bytes.
inline std::vector<Bytes> TakeAll(CFramedFifoBuffer& fifo, Splitter split, uint32_t nCapacity = 4096)
{
    std::vector<Bytes> units;
    Bytes dest(nCapacity);
    for (int i = 0; i < 100; ++i) {
        uint32_t nLength = nCapacity;
        if (!(fifo.*split)(dest.data(), nLength))
            break;
        units.emplace_back(dest.begin(), dest.begin() + nLength);
    }
    return units;
}

enum class Polling { AfterEveryWrite, AfterAllWrites };

// Writes every frame with WriteFrame and appends the units taken after each write (when polled)
// and after the last one; fails at the first refused write.
inline testing::AssertionResult WriteAndTakeAll(CFramedFifoBuffer& fifo, const std::vector<Bytes>& writes,
                                                Polling polling, Splitter split, std::vector<Bytes>& units)
{
    for (size_t i = 0; i < writes.size(); ++i) {
        if (!fifo.WriteFrame(writes[i].data(), static_cast<uint32_t>(writes[i].size()))) {
            return testing::AssertionFailure() << "write " << i << " refused";
        }
        if (polling == Polling::AfterEveryWrite) {
            for (Bytes& unit : TakeAll(fifo, split))
                units.push_back(std::move(unit));
        }
    }
    for (Bytes& unit : TakeAll(fifo, split))
        units.push_back(std::move(unit));
    return testing::AssertionSuccess();
}

} // namespace fifo_test
