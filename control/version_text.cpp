#include "control/version_text.h"

#include <cstdint>
#include <string>

#include "platform/win32/text_conversion.h"

namespace {

// The decimal number at the start of a part, as the C runtime's wide-text conversion reads it,
// clamped to the 32-bit signed range; the part holds no zero unit.
uint32_t PartValue(const std::u16string& part)
{
    return static_cast<uint32_t>(wcstol32(part.c_str(), nullptr, nullptr));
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
        const uint32_t nPart = PartValue(part);
        if (nShift >= 0) {
            nValue += nPart << nShift;
            nShift -= 8;
        } else {
            nValue += nPart;
        }
        part.clear();
    }
    return nValue + PartValue(part);
}
