#pragma once
// Payload formats: turn the payloads of one RTP stream, in sequence order, into frames.

#include <cstddef>
#include <cstdint>
#include <vector>

class RtpDepacketizer {
public:
    // Frames longer than this are dropped while they are put together.
    static constexpr size_t kMaxFrameSize = 8 * 1024 * 1024;

    virtual ~RtpDepacketizer() = default;
    // One payload; bLossBefore: packets were lost just before it. Complete frames are appended
    // to frames.
    virtual void Process(const uint8_t* pPayload, size_t nLength, bool bMarker, uint32_t nTimestamp, bool bLossBefore,
                         std::vector<std::vector<uint8_t>>& frames) = 0;
};

// Each non-empty payload is one frame.
class SimpleDepacketizer final : public RtpDepacketizer {
public:
    void Process(const uint8_t* pPayload, size_t nLength, bool bMarker, uint32_t nTimestamp, bool bLossBefore,
                 std::vector<std::vector<uint8_t>>& frames) override;
};

// H.264 (RFC 6184, non-interleaved mode): single NAL units, STAP-A and FU-A. Each frame is one
// NAL unit without a start code.
class H264Depacketizer final : public RtpDepacketizer {
public:
    void Process(const uint8_t* pPayload, size_t nLength, bool bMarker, uint32_t nTimestamp, bool bLossBefore,
                 std::vector<std::vector<uint8_t>>& frames) override;

private:
    void ProcessFragment(const uint8_t* pPayload, size_t nLength, uint32_t nTimestamp,
                         std::vector<std::vector<uint8_t>>& frames);
    void DropPartial()
    {
        m_partial.clear();
        m_bInFragment = false;
    }

    std::vector<uint8_t> m_partial;
    bool m_bInFragment = false;
    uint32_t m_nFragmentTimestamp = 0;
};

// MPEG-4 visual (RFC 3016): payloads are concatenated until the packet with the marker bit. After
// a loss the partial frame is dropped, and so is the rest of a frame whose beginning was lost.
class Mpeg4Depacketizer final : public RtpDepacketizer {
public:
    void Process(const uint8_t* pPayload, size_t nLength, bool bMarker, uint32_t nTimestamp, bool bLossBefore,
                 std::vector<std::vector<uint8_t>>& frames) override;

private:
    std::vector<uint8_t> m_partial;
    bool m_bDiscarding = false;
    // The stream may begin in the middle of a frame, as after a loss.
    bool m_bAtStreamStart = true;
    uint32_t m_nTimestamp = 0;
};
