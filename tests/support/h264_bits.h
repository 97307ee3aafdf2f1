#pragma once
// The bits of H.264 NAL unit payloads for tests: a writer (most significant bit first; Finish adds
// the stop bit, the alignment and the emulation prevention bytes) and a reader of a payload as
// received (emulation prevention bytes taken out).

#include <cstddef>
#include <cstdint>
#include <vector>

namespace h264_test {

class BitWriter {
public:
    void Bits(uint64_t nValue, int32_t nCount)
    {
        for (int32_t i = nCount - 1; i >= 0; --i)
            m_bits.push_back(static_cast<uint8_t>(nValue >> i & 1));
    }
    void Ue(uint64_t nValue)
    {
        int32_t nLength = 0;
        while ((nValue + 1) >> (nLength + 1) != 0)
            ++nLength;
        Bits(0, nLength);
        Bits(nValue + 1, nLength + 1);
    }
    std::vector<uint8_t> Finish()
    {
        Bits(1, 1);
        while (m_bits.size() % 8 != 0)
            m_bits.push_back(0);
        std::vector<uint8_t> out;
        int32_t nZeros = 0;
        for (size_t i = 0; i < m_bits.size(); i += 8) {
            uint8_t nByte = 0;
            for (size_t j = 0; j < 8; ++j)
                nByte = static_cast<uint8_t>(nByte << 1 | m_bits[i + j]);
            if (nZeros >= 2 && nByte <= 3) {
                out.push_back(3);
                nZeros = 0;
            }
            out.push_back(nByte);
            nZeros = nByte == 0 ? nZeros + 1 : 0;
        }
        return out;
    }

private:
    std::vector<uint8_t> m_bits;
};

class BitReader {
public:
    BitReader(const uint8_t* pPayload, size_t nSize)
    {
        int32_t nZeros = 0;
        for (size_t i = 0; i < nSize; ++i) {
            if (nZeros >= 2 && pPayload[i] == 3) {
                nZeros = 0;
                continue;
            }
            nZeros = pPayload[i] == 0 ? nZeros + 1 : 0;
            for (int32_t nBit = 7; nBit >= 0; --nBit)
                m_bits.push_back(static_cast<uint8_t>(pPayload[i] >> nBit & 1));
        }
        m_nStopBit = m_bits.size();
        while (m_nStopBit > 0 && m_bits[m_nStopBit - 1] == 0)
            --m_nStopBit;
        if (m_nStopBit > 0)
            --m_nStopBit;
    }
    // Past the end every bit reads 0.
    uint64_t Bits(int32_t nCount)
    {
        uint64_t nValue = 0;
        for (int32_t i = 0; i < nCount; ++i) {
            nValue = nValue << 1 | (m_nPos < m_bits.size() ? m_bits[m_nPos] : 0);
            ++m_nPos;
        }
        return nValue;
    }
    uint64_t Ue()
    {
        int32_t nZeros = 0;
        while (Bits(1) == 0 && nZeros < 32)
            ++nZeros;
        return (uint64_t{1} << nZeros) - 1 + Bits(nZeros);
    }
    // Whether bits of the payload are left in front of its stop bit.
    bool BeforeStopBit() const { return m_nPos < m_nStopBit; }

private:
    std::vector<uint8_t> m_bits;
    size_t m_nPos = 0;
    size_t m_nStopBit = 0;
};

} // namespace h264_test
