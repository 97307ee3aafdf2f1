// Text output: monochrome glyphs in exactly the text colour, placed by every alignment, the opaque
// background box, surrogate pairs, clipping, and a font that cannot be loaded.

#include <gtest/gtest.h>

#include <optional>

#include "platform/window/text_font.h"
#include "tests/platform/window/gdi_test_util.h"

namespace {

using gdi_test::DibDC;
using Pixels = std::set<std::pair<int32_t, int32_t>>;

constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kCaption = RGB(220, 220, 200);
constexpr int32_t kWidth = 240;
constexpr int32_t kHeight = 60;

struct Ink {
    Pixels pixels;
    int32_t left = INT32_MAX;
    int32_t top = INT32_MAX;
    int32_t right = INT32_MIN; // inclusive
    int32_t bottom = INT32_MIN;
};

class GdiText : public testing::Test {
protected:
    void TearDown() override { SetTextFontFile(kDefaultTextFontFile); }

    // The pixels TextOutW colours on a red picture, with the alignment and background mode given;
    // every other pixel must stay red.
    Ink Draw(std::u16string_view text, UINT align, INT x, INT y, INT bkMode = TRANSPARENT)
    {
        DibDC dib(kWidth, kHeight, 24);
        dib.Fill(kRed);
        SetTextAlign(dib.Dc(), align);
        SetTextColor(dib.Dc(), kCaption);
        SetBkMode(dib.Dc(), bkMode);
        SetBkColor(dib.Dc(), RGB(0, 0, 255));
        EXPECT_TRUE(TextOutW(dib.Dc(), x, y, text.data(), static_cast<INT>(text.size())));
        Ink ink;
        for (int32_t py = 0; py < kHeight; ++py) {
            for (int32_t px = 0; px < kWidth; ++px) {
                const COLORREF c = dib.At(px, py);
                if (c == kCaption) {
                    ink.pixels.emplace(px, py);
                    ink.left = std::min(ink.left, px);
                    ink.top = std::min(ink.top, py);
                    ink.right = std::max(ink.right, px);
                    ink.bottom = std::max(ink.bottom, py);
                } else {
                    EXPECT_TRUE(c == kRed || (bkMode == OPAQUE && c == RGB(0, 0, 255)))
                        << "pixel " << px << "," << py << " is neither caption, background nor backdrop";
                }
            }
        }
        return ink;
    }
};

Pixels Shifted(const Pixels& pixels, int32_t dx, int32_t dy)
{
    Pixels out;
    for (const auto& [x, y] : pixels) {
        out.emplace(x + dx, y + dy);
    }
    return out;
}

// The translation that turns a into b, if b is a translate of a.
std::optional<std::pair<int32_t, int32_t>> Translation(const Ink& a, const Ink& b)
{
    if (a.pixels.empty() || a.pixels.size() != b.pixels.size()) {
        return std::nullopt;
    }
    const int32_t dx = b.left - a.left;
    const int32_t dy = b.top - a.top;
    if (Shifted(a.pixels, dx, dy) != b.pixels) {
        return std::nullopt;
    }
    return std::pair{dx, dy};
}

TEST_F(GdiText, CaptionPixelsAreOnlyTheTextColourAndCentred)
{
    const Ink ink = Draw(u"Vormel MP4 IP Camera Control", TA_CENTER | TA_BASELINE, kWidth / 2, kHeight / 2);
    ASSERT_GT(ink.pixels.size(), 100u);
    // Centred on the reference point within the side bearings of the first and last glyph.
    EXPECT_NEAR((ink.left + ink.right + 1) / 2.0, kWidth / 2, 1.5);
    // The baseline lies on the reference point: capitals end on the row above it.
    EXPECT_EQ(ink.bottom, kHeight / 2 - 1);
    EXPECT_GE(ink.top, kHeight / 2 - 13);
}

// Every alignment draws the same pixels, moved: horizontally by the advance width (whole or half),
// vertically by the ascent or descent of the font.
TEST_F(GdiText, AlignmentsMoveTheSameGlyphs)
{
    const std::u16string_view text = u"Hxgy";
    constexpr INT x = 120;
    constexpr INT y = 30;
    const Ink reference = Draw(text, TA_LEFT | TA_BASELINE, x, y);
    ASSERT_FALSE(reference.pixels.empty());
    const auto right = Translation(reference, Draw(text, TA_RIGHT | TA_BASELINE, x, y));
    const auto centre = Translation(reference, Draw(text, TA_CENTER | TA_BASELINE, x, y));
    const auto top = Translation(reference, Draw(text, TA_LEFT | TA_TOP, x, y));
    const auto bottom = Translation(reference, Draw(text, TA_LEFT | TA_BOTTOM, x, y));
    ASSERT_TRUE(right && centre && top && bottom);
    const int32_t advance = -right->first;
    EXPECT_GT(advance, 20);
    EXPECT_EQ(right->second, 0);
    EXPECT_EQ(*centre, std::pair(-(advance / 2), 0));
    EXPECT_EQ(top->first, 0);
    EXPECT_EQ(bottom->first, 0);
    // A 16-pixel cell: ascent 13, descent 3, within a pixel.
    EXPECT_NEAR(top->second, 13, 1);
    EXPECT_NEAR(-bottom->second, 3, 1);
    EXPECT_EQ(top->second - bottom->second, 16);
    // TA_LEFT starts at the reference point, a side bearing away.
    EXPECT_GE(reference.left, x);
    EXPECT_LE(reference.left, x + 2);
    const auto both = Translation(reference, Draw(text, TA_CENTER | TA_TOP, x, y));
    ASSERT_TRUE(both);
    EXPECT_EQ(*both, std::pair(centre->first, top->second));
}

// OPAQUE (the default) fills the text's cell, advance wide and ascent + descent high, first.
TEST_F(GdiText, OpaqueModeFillsTheTextCell)
{
    DibDC dib(kWidth, kHeight, 32);
    dib.Fill(kRed);
    SetTextColor(dib.Dc(), kCaption);
    SetBkColor(dib.Dc(), RGB(0, 0, 255));
    const std::u16string_view text = u"Hxgy";
    ASSERT_TRUE(TextOutW(dib.Dc(), 50, 10, text.data(), static_cast<INT>(text.size())));
    const Pixels background = gdi_test::PixelsOfColor(dib, kWidth, kHeight, RGB(0, 0, 255));
    const Pixels glyphs = gdi_test::PixelsOfColor(dib, kWidth, kHeight, kCaption);
    ASSERT_FALSE(background.empty());
    const auto [first, last] = std::pair{*background.begin(), *background.rbegin()};
    // The cell's columns start at the reference point and its rows at the top alignment's y.
    EXPECT_EQ(first, std::pair(50, 10));
    const int32_t width = last.first - 50 + 1;
    const int32_t height = last.second - 10 + 1;
    EXPECT_EQ(height, 16);
    EXPECT_EQ(background.size() + glyphs.size(), static_cast<size_t>(width * height));
    const Ink right = Draw(text, TA_RIGHT | TA_BASELINE, 120, 30);
    const Ink left = Draw(text, TA_LEFT | TA_BASELINE, 120, 30);
    EXPECT_EQ(left.left - right.left, width);
}

// A surrogate pair is one character; lone or reversed surrogates are U+FFFD.
TEST_F(GdiText, SurrogatePairsAreOneCharacter)
{
    const Ink pair = Draw(u"\U0001D538", TA_LEFT | TA_BASELINE, 10, 30);
    const Ink twice = Draw(u"\U0001D538\U0001D538", TA_LEFT | TA_BASELINE, 10, 30);
    const Ink replacement = Draw(u"\uFFFD", TA_LEFT | TA_BASELINE, 10, 30);
    ASSERT_FALSE(pair.pixels.empty());
    EXPECT_NE(pair.pixels, replacement.pixels);
    // Two pairs are two glyphs of the same shape.
    EXPECT_EQ(twice.pixels.size(), 2 * pair.pixels.size());
    const Ink lone = Draw(u"\xD835", TA_LEFT | TA_BASELINE, 10, 30);
    EXPECT_EQ(lone.pixels, replacement.pixels);
    const Ink reversed = Draw(u"\xDD38\xD835", TA_LEFT | TA_BASELINE, 10, 30);
    EXPECT_EQ(reversed.pixels, Draw(u"\uFFFD\uFFFD", TA_LEFT | TA_BASELINE, 10, 30).pixels);
}

TEST_F(GdiText, ClipRegionCutsTheText)
{
    const Ink whole = Draw(u"HHHH", TA_LEFT | TA_BASELINE, 20, 30);
    DibDC dib(kWidth, kHeight, 24);
    dib.Fill(kRed);
    SetBkMode(dib.Dc(), TRANSPARENT);
    SetTextColor(dib.Dc(), kCaption);
    SetTextAlign(dib.Dc(), TA_LEFT | TA_BASELINE);
    const int32_t middle = (whole.left + whole.right) / 2;
    const HRGN hRegion = CreateRectRgn(0, 0, middle, kHeight);
    SelectClipRgn(dib.Dc(), hRegion);
    DeleteObject(hRegion);
    ASSERT_TRUE(TextOutW(dib.Dc(), 20, 30, u"HHHH", 4));
    Pixels expected;
    for (const auto& p : whole.pixels) {
        if (p.first < middle) {
            expected.insert(p);
        }
    }
    EXPECT_EQ(gdi_test::PixelsOfColor(dib, kWidth, kHeight, kCaption), expected);
}

TEST_F(GdiText, MissingFontDrawsNothingAndFails)
{
    SetTextFontFile("/nonexistent/font.ttf");
    DibDC dib(40, 20, 24);
    dib.Fill(kRed);
    EXPECT_FALSE(TextOutW(dib.Dc(), 0, 0, u"Hi", 2));
    EXPECT_EQ(gdi_test::PixelsOfColor(dib, 40, 20, kRed).size(), 800u);
    SetTextFontFile(kDefaultTextFontFile);
    EXPECT_TRUE(TextOutW(dib.Dc(), 0, 0, u"Hi", 2));
    EXPECT_LT(gdi_test::PixelsOfColor(dib, 40, 20, kRed).size(), 800u);
}

TEST_F(GdiText, LengthsAndNullText)
{
    DibDC dib(40, 20, 24);
    dib.Fill(kRed);
    EXPECT_TRUE(TextOutW(dib.Dc(), 0, 0, u"Hi", 0));
    EXPECT_TRUE(TextOutW(dib.Dc(), 0, 0, nullptr, 0));
    EXPECT_FALSE(TextOutW(dib.Dc(), 0, 0, nullptr, 3));
    EXPECT_FALSE(TextOutW(dib.Dc(), 0, 0, u"Hi", -1));
    // Text far outside the bitmap is cut away entirely.
    EXPECT_TRUE(TextOutW(dib.Dc(), INT32_MIN, INT32_MAX, u"Hi", 2));
    EXPECT_EQ(gdi_test::PixelsOfColor(dib, 40, 20, kRed).size(), 800u);
}

} // namespace
