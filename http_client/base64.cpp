/*
 * Encodes bytes three at a time into four characters, padding a short last group with "=", and
 * inserts CR LF after every 19 groups, that is every 76 characters. EncodedLength64 counts the
 * same layout plus a terminating zero. Base64Encode zeroes that whole area first, so the text ends
 * in zero without an explicit write.
 */
#include "http_client/base64.h"

#include <cstring>
#include <limits>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr uint32_t kGroupsPerLine = 19;

uint64_t EncodedLength64(uint64_t n)
{
    const uint64_t text = 4 * ((n + 2) / 3);
    // For 57 bytes this gives 76 characters, one line break of 2 and the zero, so 79; the encoder
    // also writes the CR LF after a final full line.
    return text + 2 * (text / 76) + 1;
}

} // namespace

int32_t Base64EncodedLength(int32_t n)
{
    if (n < 0)
        return -1;
    const uint64_t length = EncodedLength64(static_cast<uint64_t>(n));
    if (length > static_cast<uint64_t>(std::numeric_limits<int32_t>::max()))
        return -1;
    return static_cast<int32_t>(length);
}

void Base64EncodeGroup(uint8_t* destination, const uint8_t* source, int32_t count)
{
    if (count < 1 || count > 3)
        return;
    // Missing bytes count as zero, so a single byte carries data only in the first two characters.
    const uint32_t value = (uint32_t{source[0]} << 16) | (count > 1 ? uint32_t{source[1]} << 8 : 0u) |
                           (count > 2 ? uint32_t{source[2]} : 0u);
    destination[0] = static_cast<uint8_t>(kAlphabet[(value >> 18) & 0x3F]);
    destination[1] = static_cast<uint8_t>(kAlphabet[(value >> 12) & 0x3F]);
    destination[2] = count > 1 ? static_cast<uint8_t>(kAlphabet[(value >> 6) & 0x3F]) : uint8_t{'='};
    destination[3] = count > 2 ? static_cast<uint8_t>(kAlphabet[value & 0x3F]) : uint8_t{'='};
}

void Base64Encode(uint8_t* destination, const uint8_t* source, uint32_t n)
{
    std::memset(destination, 0, EncodedLength64(n));
    uint64_t in = 0;
    uint64_t out = 0;
    uint32_t groups = 0;
    while (in < n) {
        const uint64_t left = n - in;
        if (left <= 2) {
            Base64EncodeGroup(destination + out, source + in, static_cast<int32_t>(left));
            return;
        }
        Base64EncodeGroup(destination + out, source + in, 3);
        in += 3;
        out += 4;
        if (++groups == kGroupsPerLine) {
            destination[out++] = '\r';
            destination[out++] = '\n';
            groups = 0;
        }
    }
}
