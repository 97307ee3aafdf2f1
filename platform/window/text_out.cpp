// TextOutW: the text placed against its reference point by the DC's alignment, as GDI places it
// (horizontally by the advance width, vertically by the font's ascent and descent), the background box
// filled in OPAQUE mode, and every glyph pixel in the text colour.

#include <cstring>

#include "platform/window/gdi_objects.h"
#include "platform/window/text_font.h"

using namespace gdi;

namespace {

void DrawGlyph(const DrawTarget& target, const gdi_text::Glyph& glyph, int64_t penX, int64_t baseline, COLORREF c)
{
    const int64_t left = penX + glyph.nLeft;
    const int64_t top = baseline - glyph.nTop;
    const Box area = Box{left, top, left + glyph.nWidth, top + glyph.nRows}.Intersect(target.clip);
    if (area.Empty()) {
        return;
    }
    const uint8_t pixel[4] = {GetBValue(c), GetGValue(c), GetRValue(c), 0};
    for (int64_t y = area.top; y < area.bottom; ++y) {
        for (int64_t x = area.left; x < area.right; ++x) {
            if (glyph.IsSet(static_cast<int32_t>(x - left), static_cast<int32_t>(y - top))) {
                std::memcpy(target.At(x, y), pixel, static_cast<size_t>(target.nBytesPerPixel));
            }
        }
    }
}

} // namespace

BOOL TextOutW(HDC hdc, INT x, INT y, LPCWSTR lpString, INT c)
{
    const auto pDC = FindDC(hdc);
    if (!pDC || c < 0 || (c > 0 && lpString == nullptr)) {
        return FALSE;
    }
    gdi_text::TextRun run;
    if (!gdi_text::LayOut(std::u16string_view(lpString, static_cast<size_t>(c)), &run)) {
        return FALSE;
    }
    const UINT align = pDC->nTextAlign;
    int64_t penX = x;
    if ((align & TA_CENTER) == TA_CENTER) {
        penX -= run.nAdvance / 2;
    } else if ((align & TA_CENTER) == TA_RIGHT) {
        penX -= run.nAdvance;
    }
    int64_t baseline = y;
    if ((align & TA_BASELINE) == TA_TOP) {
        baseline += run.nAscent;
    } else if ((align & TA_BASELINE) == TA_BOTTOM) {
        baseline -= run.nDescent;
    }

    const DrawTarget target = DrawableOf(*pDC);
    if (target.pTop == nullptr) {
        return TRUE;
    }
    if (pDC->nBkMode == OPAQUE) {
        FillBox(target, Box{penX, baseline - run.nAscent, penX + run.nAdvance, baseline + run.nDescent}, pDC->bkColor);
    }
    for (const auto& glyph : run.glyphs) {
        DrawGlyph(target, *glyph, penX, baseline, pDC->textColor);
        penX += glyph->nAdvance;
    }
    return TRUE;
}
