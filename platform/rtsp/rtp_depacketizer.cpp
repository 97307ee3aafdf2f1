#include "platform/rtsp/rtp_depacketizer.h"

namespace {

constexpr uint8_t kNalTypeStapA = 24;
constexpr uint8_t kNalTypeFuA = 28;

} // namespace

void SimpleDepacketizer::Process(const uint8_t* pPayload, size_t nLength, bool bMarker, uint32_t nTimestamp,
                                 bool bLossBefore, std::vector<std::vector<uint8_t>>& frames)
{
    if (nLength > 0) {
        frames.emplace_back(pPayload, pPayload + nLength);
    }
}

void H264Depacketizer::Process(const uint8_t* pPayload, size_t nLength, bool bMarker, uint32_t nTimestamp,
                               bool bLossBefore, std::vector<std::vector<uint8_t>>& frames)
{
    if (bLossBefore) {
        DropPartial();
    }
    if (nLength == 0) {
        return;
    }
    const uint8_t nType = pPayload[0] & 0x1F;
    if (nType == kNalTypeFuA) {
        ProcessFragment(pPayload, nLength, nTimestamp, frames);
        return;
    }
    // Any other unit ends a fragmented one that never saw its end.
    DropPartial();
    if (nType >= 1 && nType <= 23) {
        frames.emplace_back(pPayload, pPayload + nLength);
        return;
    }
    if (nType == kNalTypeStapA) {
        // Check every size first, so that a damaged packet gives no units at all.
        const uint64_t nEnd = nLength;
        uint64_t nOffset = 1;
        size_t nUnits = 0;
        while (nOffset < nEnd) {
            if (nOffset + 2 > nEnd) {
                return;
            }
            const uint64_t nSize = (uint64_t{pPayload[nOffset]} << 8) | pPayload[nOffset + 1];
            if (nSize == 0 || nOffset + 2 + nSize > nEnd) {
                return;
            }
            nOffset += 2 + nSize;
            ++nUnits;
        }
        if (nUnits == 0) {
            return;
        }
        nOffset = 1;
        while (nOffset < nEnd) {
            const size_t nSize = (size_t{pPayload[nOffset]} << 8) | pPayload[nOffset + 1];
            const uint8_t* pUnit = pPayload + nOffset + 2;
            frames.emplace_back(pUnit, pUnit + nSize);
            nOffset += 2 + nSize;
        }
    }
    // Types 0, 25-27 (STAP-B, MTAP), 29 (FU-B, interleaved mode only), 30 and 31 are dropped.
}

void H264Depacketizer::ProcessFragment(const uint8_t* pPayload, size_t nLength, uint32_t nTimestamp,
                                       std::vector<std::vector<uint8_t>>& frames)
{
    if (nLength < 3) {
        DropPartial();
        return;
    }
    const uint8_t nIndicator = pPayload[0];
    const uint8_t nHeader = pPayload[1];
    const bool bStart = (nHeader & 0x80) != 0;
    const bool bEnd = (nHeader & 0x40) != 0;
    const uint8_t nUnitType = nHeader & 0x1F;
    if (bStart) {
        DropPartial();
        m_partial.reserve(nLength);
        m_partial.push_back(static_cast<uint8_t>((nIndicator & 0xE0) | nUnitType));
        m_partial.insert(m_partial.end(), pPayload + 2, pPayload + nLength);
        if (bEnd) {
            // Senders should not fragment a unit into one piece, but some cameras do; the unit is
            // whole all the same.
            frames.push_back(std::move(m_partial));
            DropPartial();
            return;
        }
        m_bInFragment = true;
        m_nFragmentTimestamp = nTimestamp;
        return;
    }
    if (!m_bInFragment || nTimestamp != m_nFragmentTimestamp || nUnitType != (m_partial[0] & 0x1F)) {
        DropPartial();
        return;
    }
    if (uint64_t{m_partial.size()} + (nLength - 2) > kMaxFrameSize) {
        DropPartial();
        return;
    }
    m_partial.insert(m_partial.end(), pPayload + 2, pPayload + nLength);
    if (bEnd) {
        frames.push_back(std::move(m_partial));
        DropPartial();
    }
}

void Mpeg4Depacketizer::Process(const uint8_t* pPayload, size_t nLength, bool bMarker, uint32_t nTimestamp,
                                bool bLossBefore, std::vector<std::vector<uint8_t>>& frames)
{
    if (bLossBefore || m_bAtStreamStart) {
        m_bAtStreamStart = false;
        m_partial.clear();
        // A payload that begins with a start code begins a frame; anything else is the rest of
        // a frame whose beginning was lost.
        const bool bBeginsFrame = nLength >= 3 && pPayload[0] == 0 && pPayload[1] == 0 && pPayload[2] == 1;
        m_bDiscarding = !bBeginsFrame;
    } else if (!m_partial.empty() && nTimestamp != m_nTimestamp) {
        // The previous frame ended without a marker bit: it is complete all the same.
        frames.push_back(std::move(m_partial));
        m_partial.clear();
    }
    if (m_bDiscarding) {
        if (bMarker) {
            m_bDiscarding = false;
        }
        return;
    }
    if (uint64_t{m_partial.size()} + nLength > kMaxFrameSize) {
        m_partial.clear();
        m_bDiscarding = !bMarker;
        return;
    }
    m_nTimestamp = nTimestamp;
    m_partial.insert(m_partial.end(), pPayload, pPayload + nLength);
    if (bMarker) {
        if (!m_partial.empty()) {
            frames.push_back(std::move(m_partial));
        }
        m_partial.clear();
    }
}
