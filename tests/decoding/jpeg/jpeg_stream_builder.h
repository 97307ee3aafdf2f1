/*
 * Builds JPEG byte streams by hand for the decoder tests. Each builder packs its fields big-endian
 * into a payload and passes it to MakeSegment, which adds the FF marker and the two-byte length.
 * Callers join the results with kSoi, kEoi and raw scan bytes through Concat, producing whole
 * pictures or deliberately malformed ones. No field is checked, and every value is narrowed to a
 * byte exactly as given.
 */
#pragma once
// Hand-made JPEG segments for the decoder tests.

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace jpeg_test {

using Bytes = std::vector<uint8_t>;

// One frame-header component entry: its id, its horizontal and vertical sampling factors (Sof
// packs them into one byte as H<<4|V) and its quantisation table slot.
struct FrameComponent {
    int32_t nId;
    int32_t nH;
    int32_t nV;
    int32_t nTq;
};

// One scan-header component entry: its id and its DC and AC Huffman table selectors, which Sos
// packs as Td<<4|Ta.
struct ScanComponent {
    int32_t nId;
    int32_t nTd;
    int32_t nTa;
};

// The length field counts its own two bytes but not the marker. A 65-byte DQT payload gives length
// 67, written 00 43. Payloads above 65533 bytes do not fit the two length bytes.
inline Bytes MakeSegment(int32_t nMarker, const Bytes& payload)
{
    // Sized once: GCC 12 warns of bounds errors that are none when inserts grow a short vector.
    Bytes bytes(4 + payload.size());
    bytes[0] = 0xFF;
    bytes[1] = static_cast<uint8_t>(nMarker);
    bytes[2] = static_cast<uint8_t>((payload.size() + 2) >> 8);
    bytes[3] = static_cast<uint8_t>((payload.size() + 2) & 0xFF);
    std::copy(payload.begin(), payload.end(), bytes.begin() + 4);
    return bytes;
}

// Writes precision, height, width and component count, with height before width, then three bytes
// per component. For example, {1, 2, 2, 0} becomes 01 22 00.
inline Bytes Sof(int32_t nMarker, int32_t nPrecision, int32_t nHeight, int32_t nWidth,
                 std::initializer_list<FrameComponent> components)
{
    Bytes payload = {static_cast<uint8_t>(nPrecision),     static_cast<uint8_t>(nHeight >> 8),
                     static_cast<uint8_t>(nHeight & 0xFF), static_cast<uint8_t>(nWidth >> 8),
                     static_cast<uint8_t>(nWidth & 0xFF),  static_cast<uint8_t>(components.size())};
    for (const FrameComponent& c : components) {
        payload.push_back(static_cast<uint8_t>(c.nId));
        payload.push_back(static_cast<uint8_t>((c.nH << 4) | c.nV));
        payload.push_back(static_cast<uint8_t>(c.nTq));
    }
    return MakeSegment(nMarker, payload);
}

// Builds only the scan header. The defaults Ss 0, Se 63, Ah 0, Al 0 describe a full sequential
// scan, and the caller appends the entropy-coded bytes through Concat.
inline Bytes Sos(std::initializer_list<ScanComponent> components, int32_t nSs = 0, int32_t nSe = 63, int32_t nAh = 0,
                 int32_t nAl = 0)
{
    Bytes payload = {static_cast<uint8_t>(components.size())};
    for (const ScanComponent& c : components) {
        payload.push_back(static_cast<uint8_t>(c.nId));
        payload.push_back(static_cast<uint8_t>((c.nTd << 4) | c.nTa));
    }
    payload.push_back(static_cast<uint8_t>(nSs));
    payload.push_back(static_cast<uint8_t>(nSe));
    payload.push_back(static_cast<uint8_t>((nAh << 4) | nAl));
    return MakeSegment(0xDA, payload);
}

// One 8-bit table (Pq 0) with every value nValue.
inline Bytes Dqt(int32_t nId, int32_t nValue = 1)
{
    // The Pq nibble is 0, so nId forms the whole precision and slot byte.
    Bytes payload = {static_cast<uint8_t>(nId)};
    payload.insert(payload.end(), 64, static_cast<uint8_t>(nValue));
    return MakeSegment(0xDB, payload);
}

// One table: class, id, 16 counts and values.
inline Bytes DhtTable(int32_t nClass, int32_t nId, const Bytes& bits, const Bytes& vals)
{
    Bytes table(1 + bits.size() + vals.size());
    table[0] = static_cast<uint8_t>((nClass << 4) | nId);
    // The inner copy returns the position just past the 16 counts, which is where the values
    // begin.
    std::copy(vals.begin(), vals.end(), std::copy(bits.begin(), bits.end(), table.begin() + 1));
    return table;
}

inline Bytes Concat(std::initializer_list<Bytes> parts)
{
    Bytes bytes;
    for (const Bytes& part : parts)
        bytes.insert(bytes.end(), part.begin(), part.end());
    return bytes;
}

// SOI and EOI have no length field, so they are written directly rather than through MakeSegment.
inline const Bytes kSoi = {0xFF, 0xD8};
inline const Bytes kEoi = {0xFF, 0xD9};

} // namespace jpeg_test
