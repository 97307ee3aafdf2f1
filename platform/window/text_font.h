#pragma once
// The font that DCs draw text with. DCs never select another font: every DC draws in DejaVu Sans
// (fonts-dejavu-core) at 14 pixels to the em, which makes a 16-pixel cell (ascent 13, descent 3)
// like the classic system font. Glyphs are rendered monochrome, without anti-aliasing.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/window/window_types.h"

inline constexpr const char* kDefaultTextFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Which font file text is drawn with from now on (kDefaultTextFontFile until changed). A file that
// cannot be loaded makes TextOutW fail.
void SetTextFontFile(std::string path);

namespace gdi_text {

// One rendered glyph: a 1-bit mask, most significant bit first, rows of (width + 7) / 8 bytes; left
// and top place it against the pen position on the baseline (top counts upwards).
struct Glyph {
    int32_t nLeft = 0;
    int32_t nTop = 0;
    int32_t nWidth = 0;
    int32_t nRows = 0;
    int32_t nAdvance = 0;
    std::vector<uint8_t> bits;

    int32_t RowBytes() const { return (nWidth + 7) / 8; }
    bool IsSet(int32_t x, int32_t y) const { return (bits[y * RowBytes() + x / 8] >> (7 - x % 8)) & 1; }
};

// A line of text laid out from its UTF-16 units (surrogate pairs as one character, a lone surrogate
// as U+FFFD): the glyphs in order, their summed advance and the font's ascent and descent.
struct TextRun {
    std::vector<std::shared_ptr<const Glyph>> glyphs;
    int64_t nAdvance = 0;
    int32_t nAscent = 0;
    int32_t nDescent = 0;
};

// False when the font cannot be loaded.
bool LayOut(std::u16string_view text, TextRun* pRun);

} // namespace gdi_text
