#pragma once
// The ProductVersion text of a version block as one 32-bit number: comma-separated parts, the
// first in the highest byte ("1, 2, 1, 0" is 0x01020100).

#include "platform/win32/win_types.h"

#include <string_view>

// Spaces and zeros are dropped. Each part before a comma is added shifted left by 24, 16, 8 and 0
// bits in turn; parts past the fourth comma, and the last part, are added unshifted. A part's
// value is the decimal number at its start (optional white space and sign; 0 when there is none),
// clamped to the 32-bit signed range. Arithmetic is unsigned 32-bit, so parts above 255 spill
// into the next byte and negative parts wrap.
ULONG ParseVersionText(std::u16string_view text);
