/*
 * Insert places each packet against m_nNextExtSeq, the 64-bit extended number expected next. The
 * expected packet goes to m_ready and pulls after it any waiting packets that are now contiguous.
 * Later packets wait in m_waiting, keyed by extended number, and earlier ones and duplicates are
 * refused. PopReady hands m_ready out in order; when m_ready is empty and the earliest-arrived
 * waiter has waited the threshold, it skips one gap. Every skipped gap or restart sets bLossBefore
 * on the next released packet.
 */
#include "platform/rtsp/rtp_reorder_buffer.h"

#include <algorithm>
#include <cstdint>
#include <utility>

// The threshold is clamped to non-negative, and at least one packet may always wait.
RtpReorderBuffer::RtpReorderBuffer(int64_t nThresholdUs, size_t nMaxPackets, size_t nMaxBytes)
    : m_nThresholdUs(nThresholdUs < 0 ? 0 : nThresholdUs), m_nMaxPackets(std::max<size_t>(nMaxPackets, 1)),
      m_nMaxBytes(nMaxBytes)
{
}

bool RtpReorderBuffer::Insert(Packet packet, int64_t nNowUs)
{
    const uint16_t nSeq = packet.nSequenceNumber;
    if (!m_bStarted) {
        m_bStarted = true;
        m_nNextExtSeq = nSeq;
    }
    // If the expected number is 0x1FFFE and 1 arrives, the delta is 3 and the extended number is
    // 0x20001.
    const auto nDelta = static_cast<int16_t>(static_cast<uint16_t>(nSeq - static_cast<uint16_t>(m_nNextExtSeq)));
    const RtpSequenceJump::Verdict verdict = m_sequenceJump.Check(nSeq, nDelta);
    if (verdict == RtpSequenceJump::Verdict::Unconfirmed) {
        return false;
    }
    if (verdict == RtpSequenceJump::Verdict::Confirmed) {
        // The packet after a jump confirmed it: restart the sequence there.
        while (!m_waiting.empty()) {
            SkipGap();
        }
        m_arrivalOrder.clear();
        // Extended numbers keep growing across a restart, so that none is used twice.
        int64_t nRestart = (m_nNextExtSeq & ~int64_t{0xFFFF}) | nSeq;
        if (nRestart < m_nNextExtSeq) {
            nRestart += 0x10000;
        }
        m_nNextExtSeq = nRestart;
        m_bNextHasLossBefore = true;
        // After the restart the delta is 0, which is in range, so the recursion goes one level
        // deep.
        return Insert(std::move(packet), nNowUs);
    }
    // The packet is within the misorder window but behind the expected one, so it is too old.
    if (nDelta < 0) {
        return false;
    }
    const int64_t nExtSeq = m_nNextExtSeq + nDelta;
    if (m_waiting.count(nExtSeq) != 0) {
        return false;
    }
    if (nDelta == 0) {
        m_ready.push_back(Released{std::move(packet), m_bNextHasLossBefore});
        m_bNextHasLossBefore = false;
        ++m_nNextExtSeq;
        MoveInOrderToReady();
        return true;
    }
    // Out of order: make room first by giving up the oldest gaps.
    const size_t nSize = packet.payload.size();
    // Skipping gaps can move the expected number up to or past this packet, hence the checks after
    // the loop.
    while (!m_waiting.empty() && (m_waiting.size() + 1 > m_nMaxPackets || m_nWaitingBytes + nSize > m_nMaxBytes)) {
        SkipGap();
    }
    if (nExtSeq < m_nNextExtSeq) {
        return false;
    }
    if (nExtSeq == m_nNextExtSeq) {
        m_ready.push_back(Released{std::move(packet), m_bNextHasLossBefore});
        m_bNextHasLossBefore = false;
        ++m_nNextExtSeq;
        MoveInOrderToReady();
        return true;
    }
    // A single payload larger than the byte limit can never wait.
    if (nSize > m_nMaxBytes) {
        return false;
    }
    m_nWaitingBytes += nSize;
    m_waiting.emplace(nExtSeq, Waiting{std::move(packet), nNowUs});
    m_arrivalOrder.push_back(nExtSeq);
    return true;
}

void RtpReorderBuffer::MoveInOrderToReady()
{
    // begin() is re-read after each erase, and the loop stops at the first number still missing.
    for (auto it = m_waiting.begin(); it != m_waiting.end() && it->first == m_nNextExtSeq; it = m_waiting.begin()) {
        m_nWaitingBytes -= it->second.packet.payload.size();
        m_ready.push_back(Released{std::move(it->second.packet), m_bNextHasLossBefore});
        m_bNextHasLossBefore = false;
        m_waiting.erase(it);
        ++m_nNextExtSeq;
    }
}

void RtpReorderBuffer::SkipGap()
{
    if (m_waiting.empty()) {
        return;
    }
    // Moving straight to the lowest waiting number declares everything before it lost.
    m_nNextExtSeq = m_waiting.begin()->first;
    m_bNextHasLossBefore = true;
    MoveInOrderToReady();
}

std::optional<RtpReorderBuffer::Released> RtpReorderBuffer::PopReady(int64_t nNowUs)
{
    if (m_ready.empty()) {
        const auto deadline = NextDeadlineUs();
        if (deadline && nNowUs >= *deadline) {
            // Only one gap is given up per expired deadline, but SkipGap releases the whole
            // contiguous run behind it.
            SkipGap();
        }
    }
    if (m_ready.empty()) {
        return std::nullopt;
    }
    Released released = std::move(m_ready.front());
    m_ready.pop_front();
    return released;
}

std::optional<int64_t> RtpReorderBuffer::NextDeadlineUs() const
{
    if (m_waiting.empty()) {
        // With nothing waiting, every recorded entry is stale.
        m_arrivalOrder.clear();
        return std::nullopt;
    }
    // Extended numbers are never used twice, so an entry whose number waits is that packet's.
    while (m_waiting.count(m_arrivalOrder.front()) == 0) {
        m_arrivalOrder.pop_front();
    }
    // The deadline comes from the earliest-arrived waiter, which need not be the lowest number.
    return m_waiting.at(m_arrivalOrder.front()).nArrivalUs + m_nThresholdUs;
}
