/*
 * Tests OleTranslateColor. A value with high byte 0x80 is a system colour index and becomes its
 * current colour, and a value with high byte 0x00 or 0x02 comes back unchanged. Any other high
 * byte, or an index past COLOR_MENUBAR, is refused with E_INVALIDARG and the result left alone.
 */
#include <gtest/gtest.h>

#include "platform/com/ole_color.h"
#include "platform/window/gdi.h"

namespace {

TEST(OleTranslateColor, SystemColoursBecomeTheirColourAndOtherFormsAreKeptOrRefused)
{
    struct Case {
        OLE_COLOR clr;
        HRESULT hr;
        COLORREF result;
    };
    const Case cases[] = {
        {0x000000FF, S_OK, RGB(255, 0, 0)},
        {0x00C8DCDC, S_OK, 0x00C8DCDC},
        {0x02123456, S_OK, 0x02123456},
        {0x80000000 | COLOR_BTNFACE, S_OK, RGB(240, 240, 240)},
        {0x80000000 | COLOR_WINDOW, S_OK, RGB(255, 255, 255)},
        {0x80000000 | COLOR_HIGHLIGHT, S_OK, RGB(0, 120, 215)},
        {0x80000000 | COLOR_MENUBAR, S_OK, RGB(240, 240, 240)},
        {0x80000000 | (COLOR_MENUBAR + 1), E_INVALIDARG, 0xDEADBEEF},
        {0x80FFFFFF, E_INVALIDARG, 0xDEADBEEF},
        {0x01000003, E_INVALIDARG, 0xDEADBEEF},
        {0x03000000, E_INVALIDARG, 0xDEADBEEF},
        {0xFF0000FF, E_INVALIDARG, 0xDEADBEEF},
    };
    for (const Case& c : cases) {
        COLORREF result = 0xDEADBEEF;
        EXPECT_EQ(OleTranslateColor(c.clr, nullptr, &result), c.hr) << std::hex << c.clr;
        EXPECT_EQ(result, c.result) << std::hex << c.clr;
        // With a null result pointer the value is only validated, and the HRESULT must match the
        // call that writes.
        EXPECT_EQ(OleTranslateColor(c.clr, nullptr, nullptr), c.hr) << "checking only, " << std::hex << c.clr;
    }
    // Every index in the range must match GetSysColor, which ties the translation to the system
    // colour table.
    for (INT nIndex = COLOR_SCROLLBAR; nIndex <= COLOR_MENUBAR; ++nIndex) {
        COLORREF result = 0xDEADBEEF;
        ASSERT_EQ(OleTranslateColor(0x80000000 | static_cast<DWORD>(nIndex), nullptr, &result), S_OK);
        EXPECT_EQ(result, GetSysColor(nIndex)) << nIndex;
    }
}

} // namespace
