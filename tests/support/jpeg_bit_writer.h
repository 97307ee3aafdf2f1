#pragma once
// Entropy-coded JPEG data for the tests: bits written MSB first, a zero byte stuffed after every 0xFF.

#include <cstdint>
#include <vector>

class JpegBitWriter {
public:
    void Put(uint32_t value, int32_t nCount)
    {
        for (int32_t i = nCount - 1; i >= 0; --i) {
            m_acc = (m_acc << 1) | ((value >> i) & 1u);
            if (++m_nBits == 8) {
                Emit();
            }
        }
    }

    // Fills the last byte with 1 bits.
    void Pad()
    {
        while (m_nBits != 0) {
            Put(1, 1);
        }
    }

    // Pads, then appends the marker FF code.
    void Marker(uint8_t code)
    {
        Pad();
        bytes.push_back(0xFF);
        bytes.push_back(code);
    }

    std::vector<uint8_t> bytes;

private:
    void Emit()
    {
        bytes.push_back(static_cast<uint8_t>(m_acc));
        if (m_acc == 0xFF) {
            bytes.push_back(0);
        }
        m_acc = 0;
        m_nBits = 0;
    }

    uint32_t m_acc = 0;
    int32_t m_nBits = 0;
};
