#pragma once
// The ring buffer's writing side: a write that does not fit makes room by dropping the oldest
// bytes, in steps of 188 bytes but never more than are stored, so that a write smaller than the
// capacity keeps all its bytes.

#include "rtsp_client/buffer.h"

class CFifoBuffer : public CBuffer {
public:
    uint32_t Write(CBuffer& source) override;
    bool Write(const uint8_t* pData, uint32_t nLength) override;

    static constexpr int32_t DROP_STEP = 188;

private:
    // Makes room for n new bytes (n below the capacity) by the drop rule.
    void MakeRoomNoLock(int32_t nCount);
};
