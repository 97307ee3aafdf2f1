#include "control/version_text.h"

#include <cstdint>
#include <limits>
#include <string>

namespace {

bool IsWhiteSpace(char16_t c) { return c == u' ' || (c >= u'\t' && c <= u'\r'); }

// The decimal number at the start of a part, as the C runtime's wide-text conversion reads it,
// with the result clamped instead of overflowing.
int32_t PartValue(std::u16string_view part)
{
    size_t i = 0;
    while (i < part.size() && IsWhiteSpace(part[i]))
        ++i;
    const bool bNegative = i < part.size() && part[i] == u'-';
    if (i < part.size() && (part[i] == u'-' || part[i] == u'+'))
        ++i;
    // The magnitude stops growing once it is beyond the 32-bit range.
    constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;
    int64_t nMagnitude = 0;
    for (; i < part.size() && part[i] >= u'0' && part[i] <= u'9'; ++i) {
        if (nMagnitude <= kLimit)
            nMagnitude = nMagnitude * 10 + (part[i] - u'0');
    }
    if (bNegative)
        return nMagnitude >= kLimit ? std::numeric_limits<int32_t>::min() : static_cast<int32_t>(-nMagnitude);
    return nMagnitude >= kLimit ? std::numeric_limits<int32_t>::max() : static_cast<int32_t>(nMagnitude);
}

} // namespace

ULONG ParseVersionText(std::u16string_view text)
{
    uint32_t nValue = 0;
    int nShift = 24;
    std::u16string part;
    for (const char16_t c : text) {
        if (c == u' ' || c == u'\0')
            continue;
        if (c != u',') {
            part += c;
            continue;
        }
        const uint32_t nPart = static_cast<uint32_t>(PartValue(part));
        if (nShift >= 0) {
            nValue += nPart << nShift;
            nShift -= 8;
        } else {
            nValue += nPart;
        }
        part.clear();
    }
    return nValue + static_cast<uint32_t>(PartValue(part));
}
