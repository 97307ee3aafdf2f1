/*
 * Splits an SDP parameter-set value at its commas and decodes each piece as Base64, keeping only
 * the non-empty results, in order. DecodeBase64 strips trailing padding and rejects a length that
 * would leave a lone 6-bit group. It then shifts each character's 6 bits into an accumulator and
 * emits a byte whenever 8 or more bits are held.
 */
#include "rtsp_client/sprop_parameter_sets.h"

#include <optional>
#include <string_view>

namespace {

int32_t Base64Value(char c) {
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == '+') {
        return 62;
    }
    if (c == '/') {
        return 63;
    }
    return -1;
}

// Standard Base64 with optional "=" padding; nothing for any other character or a dangling 6 bits.
std::optional<std::vector<uint8_t>> DecodeBase64(std::string_view text) {
    while (!text.empty() && text.back() == '=') {
        text.remove_suffix(1);
    }
    // A length of 1 modulo 4 leaves 6 bits, which is too few for a byte; for example, 5 characters
    // give 30 bits.
    if (text.size() % 4 == 1) {
        return std::nullopt;
    }
    std::vector<uint8_t> bytes;
    bytes.reserve(text.size() / 4 * 3 + 2);
    uint32_t nBits = 0;
    int32_t nBitCount = 0;
    for (const char c : text) {
        const int32_t nValue = Base64Value(c);
        if (nValue < 0) {
            return std::nullopt;
        }
        nBits = (nBits << 6) | static_cast<uint32_t>(nValue);
        nBitCount += 6;
        // Example: three characters give 18 bits. A byte is emitted at 12 bits and another at 10,
        // so 2 bits stay unused.
        if (nBitCount >= 8) {
            nBitCount -= 8;
            bytes.push_back(static_cast<uint8_t>(nBits >> nBitCount));
            nBits &= (1u << nBitCount) - 1;
        }
    }
    return bytes;
}

}  // namespace

std::vector<std::vector<uint8_t>> DecodeSpropParameterSets(const char* pValue) {
    std::vector<std::vector<uint8_t>> units;
    if (pValue == nullptr) {
        return units;
    }
    std::string_view rest(pValue);
    while (!rest.empty()) {
        const size_t nComma = rest.find(',');
        const std::string_view item = rest.substr(0, nComma);
        rest = nComma == std::string_view::npos ? std::string_view() : rest.substr(nComma + 1);
        // An empty item, as between two adjacent commas, decodes to an empty vector and is
        // skipped. A trailing comma ends the loop.
        if (auto unit = DecodeBase64(item); unit && !unit->empty()) {
            units.push_back(std::move(*unit));
        }
    }
    return units;
}
