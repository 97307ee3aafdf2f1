// FreeType behind the DCs' one font: the face is loaded on first use and glyphs are rendered once and
// kept. One lock serialises the face, which FreeType does not share between threads.

#include "platform/window/text_font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <cmath>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "platform/registry/utf8_text.h"

namespace {

// The header states 14 pixels to the em. This value feeds both FT_Set_Pixel_Sizes and the scaling
// of the OS/2 ascent and descent.
constexpr FT_UInt kPixelsPerEm = 14;
// Rendered glyphs kept; the cache starts again when it is full.
constexpr size_t kMaxCachedGlyphs = 4096;

class Font {
public:
    void SetFile(std::string path)
    {
        // Unload drops the face and every cached glyph. Clearing m_bFailed lets the next LayOut
        // try the new path. Nothing is loaded here: loading waits until text is laid out.
        std::lock_guard lock(m_mutex);
        Unload();
        m_strPath = std::move(path);
        m_bFailed = false;
    }

    bool LayOut(std::u16string_view text, gdi_text::TextRun* pRun)
    {
        std::lock_guard lock(m_mutex);
        if (!Load()) {
            return false;
        }
        // The run's metrics are overwritten, but its advance and glyph list are added to, so a
        // caller should pass an empty run. Empty text still succeeds, giving only the font's
        // ascent and descent.
        pRun->nAscent = m_nAscent;
        pRun->nDescent = m_nDescent;
        for (size_t i = 0; i < text.size(); ++i) {
            // NextCodePoint may move i past the low surrogate, and the loop's ++i then steps to
            // the next character. A character the face lacks gets index 0, so it is drawn with the
            // face's missing-glyph glyph.
            auto glyph = GlyphOf(FT_Get_Char_Index(m_face, NextCodePoint(text, &i)));
            pRun->nAdvance += glyph->nAdvance;
            pRun->glyphs.push_back(std::move(glyph));
        }
        return true;
    }

private:
    // The code point that starts at text[*i]; *i moves to its last unit.
    static char32_t NextCodePoint(std::u16string_view text, size_t* i)
    {
        const char16_t unit = text[*i];
        if (IsHighSurrogate(unit) && *i + 1 < text.size() && IsLowSurrogate(text[*i + 1])) {
            const char16_t low = text[++*i];
            // For example, the pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            return 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (low - 0xDC00);
        }
        // A lone high or low surrogate, or a high surrogate at the end of the text, becomes
        // U+FFFD.
        return IsHighSurrogate(unit) || IsLowSurrogate(unit) ? U'\uFFFD' : unit;
    }

    bool Load()
    {
        if (m_face != nullptr) {
            return true;
        }
        // Once m_bFailed is set, every LayOut fails at once without trying again until SetFile
        // resets it. The library is made only once and kept across Unload.
        if (m_bFailed || (m_library == nullptr && FT_Init_FreeType(&m_library) != 0)) {
            m_bFailed = true;
            return false;
        }
        if (FT_New_Face(m_library, m_strPath.c_str(), 0, &m_face) != 0) {
            m_face = nullptr;
            m_bFailed = true;
            return false;
        }
        if (FT_Set_Pixel_Sizes(m_face, 0, kPixelsPerEm) != 0) {
            // Unload clears m_face, so a later Load would not treat this half-set-up face as
            // loaded.
            Unload();
            m_bFailed = true;
            return false;
        }
        // Ascent and descent as a TrueType face states them for Windows, scaled and rounded.
        const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(m_face, FT_SFNT_OS2));
        if (os2 != nullptr && m_face->units_per_EM != 0) {
            // As a worked case, 1000 units per em and a usWinAscent of 900 give 900 * 0.014 =
            // 12.6, which rounds to 13.
            const double scale = static_cast<double>(kPixelsPerEm) / m_face->units_per_EM;
            m_nAscent = static_cast<int32_t>(std::lround(os2->usWinAscent * scale));
            m_nDescent = static_cast<int32_t>(std::lround(os2->usWinDescent * scale));
        } else {
            // The size metrics are in 26.6 fixed point, so dividing by 64 truncates to whole
            // pixels. FreeType's descender is negative, so it is negated to give a positive
            // descent.
            m_nAscent = static_cast<int32_t>(m_face->size->metrics.ascender / 64);
            m_nDescent = static_cast<int32_t>(-m_face->size->metrics.descender / 64);
        }
        return true;
    }

    void Unload()
    {
        // The cached glyphs were rendered from this face and size, so they go with it.
        m_glyphs.clear();
        if (m_face != nullptr) {
            FT_Done_Face(m_face);
            m_face = nullptr;
        }
    }

    std::shared_ptr<const gdi_text::Glyph> GlyphOf(FT_UInt index)
    {
        const auto it = m_glyphs.find(index);
        if (it != m_glyphs.end()) {
            // Glyphs are shared_ptrs, so runs that were laid out earlier keep their glyphs alive
            // even after the cache is cleared.
            return it->second;
        }
        auto glyph = std::make_shared<gdi_text::Glyph>();
        // If rendering fails, the glyph keeps a zero advance and no bits. It is still cached, so
        // the failure is not retried.
        if (FT_Load_Glyph(m_face, index, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO) == 0) {
            const FT_GlyphSlot slot = m_face->glyph;
            const FT_Bitmap& bitmap = slot->bitmap;
            // The advance is 26.6 fixed point, rounded to the nearest pixel. For example, 500
            // (7.8125 px) gives (500 + 32) >> 6 = 8.
            glyph->nAdvance = static_cast<int32_t>((slot->advance.x + 32) >> 6);
            if (bitmap.pixel_mode == FT_PIXEL_MODE_MONO && bitmap.buffer != nullptr) {
                glyph->nLeft = slot->bitmap_left;
                glyph->nTop = slot->bitmap_top;
                glyph->nWidth = static_cast<int32_t>(bitmap.width);
                glyph->nRows = static_cast<int32_t>(bitmap.rows);
                const auto rowBytes = static_cast<size_t>(glyph->RowBytes());
                glyph->bits.resize(rowBytes * bitmap.rows);
                // FreeType's pitch is negative for rows stored bottom row first.
                const int64_t pitch = bitmap.pitch;
                // With a negative pitch the top row is the last one in memory. For example, 10
                // rows with pitch -2 give top = buffer + 18, and each following row lies 2 bytes
                // lower.
                const uint8_t* top = pitch < 0 ? bitmap.buffer - (int64_t{bitmap.rows} - 1) * pitch : bitmap.buffer;
                for (uint32_t y = 0; y < bitmap.rows; ++y) {
                    std::memcpy(glyph->bits.data() + y * rowBytes, top + y * pitch, rowBytes);
                }
            }
        }
        // Instead of evicting single entries, the whole cache is emptied once it holds
        // kMaxCachedGlyphs glyphs, and then the new glyph is added.
        if (m_glyphs.size() >= kMaxCachedGlyphs) {
            m_glyphs.clear();
        }
        m_glyphs.emplace(index, glyph);
        return glyph;
    }

    std::mutex m_mutex;
    std::string m_strPath = kDefaultTextFontFile;
    FT_Library m_library = nullptr;
    FT_Face m_face = nullptr;
    bool m_bFailed = false;
    int32_t m_nAscent = 0;
    int32_t m_nDescent = 0;
    std::unordered_map<FT_UInt, std::shared_ptr<const gdi_text::Glyph>> m_glyphs;
};

// A function-local pointer builds the font on first use. The mutex inside Font serialises every
// call.
Font& TheFont()
{
    // Never destroyed, so that text can be drawn from other static objects' destructors.
    static Font* const pFont = new Font;
    return *pFont;
}

} // namespace

void SetTextFontFile(std::string path) { TheFont().SetFile(std::move(path)); }

namespace gdi_text {

bool LayOut(std::u16string_view text, TextRun* pRun) { return TheFont().LayOut(text, pRun); }

} // namespace gdi_text
