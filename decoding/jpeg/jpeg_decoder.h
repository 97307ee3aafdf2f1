#pragma once
// The one door to the JPEG decoder: header query and whole-picture decoding to 24-bit B,G,R rows
// (3 bytes a pixel, rows padded to a multiple of 4 bytes, top row first).

#include <atomic>
#include <cstdint>

#include "platform/win32/win_types.h"

class CJpegDecoder {
public:
    // Results of Decode.
    static constexpr int32_t DECODE_OK = 1;
    static constexpr int32_t DECODE_FAILED = 0;

    CJpegDecoder() = default;
    virtual ~CJpegDecoder() = default;

    // Reads the header of one complete picture. The three out-parameters are 0 after a failure.
    bool GetInfo(const BYTE* pData, int32_t nLength, int32_t& nWidth, int32_t& nHeight, int32_t& nComponents);

    // Decodes one complete picture into pBuffer, which holds nCapacity bytes. A picture whose
    // rows (row step x height) do not fit is refused before anything is written. Returns DECODE_OK
    // when the picture was decoded to its end-of-image marker, DECODE_FAILED on any failure.
    int32_t Decode(const BYTE* pData, int32_t nLength, BYTE*& pBuffer, uint64_t nCapacity);

    // Row step of the B,G,R layout for a picture nWidth pixels wide.
    static uint32_t RowStep(int32_t nWidth);

    // From now on Decode gives up (returns 0) soon after *pnStopWatch no longer holds nValue: its
    // owner's stop, seen within a row of blocks. Null: never.
    void WatchForStop(const std::atomic<uint32_t>* pnStopWatch, uint32_t nValue)
    {
        m_pnStopWatch = pnStopWatch;
        m_nStopWatchValue = nValue;
    }

private:
    const std::atomic<uint32_t>* m_pnStopWatch = nullptr;
    uint32_t m_nStopWatchValue = 0;
};
