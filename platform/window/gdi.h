#pragma once
// Drawing: device contexts over DIB sections (memory DCs) or over window surfaces, solid fills,
// rectangular clip regions, DIB and DC-to-DC copies between 24- and 32-bit pixels, and text output
// through FreeType. Windows names and meanings for the subset the control draws with.
//
// Handles are ids in one process-wide table, never reused: a stale or foreign handle is refused (the
// call fails as Windows reports it) and never dereferenced. Creating and deleting objects is safe
// from any thread; one object is used by one thread at a time.

#include <memory>

#include "platform/window/window_types.h"

class Surface;

struct BITMAPINFOHEADER {
    DWORD biSize;
    LONG biWidth;
    LONG biHeight; // > 0: rows bottom row first; < 0: top row first
    WORD biPlanes;
    WORD biBitCount;
    DWORD biCompression;
    DWORD biSizeImage;
    LONG biXPelsPerMeter;
    LONG biYPelsPerMeter;
    DWORD biClrUsed;
    DWORD biClrImportant;
};
static_assert(sizeof(BITMAPINFOHEADER) == 40);

struct RGBQUAD {
    BYTE rgbBlue;
    BYTE rgbGreen;
    BYTE rgbRed;
    BYTE rgbReserved;
};

struct BITMAPINFO {
    BITMAPINFOHEADER bmiHeader;
    RGBQUAD bmiColors[1];
};

struct BITMAP {
    LONG bmType;
    LONG bmWidth;
    LONG bmHeight;
    LONG bmWidthBytes;
    WORD bmPlanes;
    WORD bmBitsPixel;
    LPVOID bmBits;
};

inline constexpr DWORD BI_RGB = 0;
inline constexpr UINT DIB_RGB_COLORS = 0;
inline constexpr UINT DIB_PAL_COLORS = 1;
inline constexpr DWORD SRCCOPY = 0x00CC0020;

// Largest width or height of a DIB or surface; a larger one fails like a failed allocation.
inline constexpr int32_t kMaxBitmapSide = 16384;

// Text alignment: one horizontal and one vertical choice.
inline constexpr UINT TA_NOUPDATECP = 0;
inline constexpr UINT TA_LEFT = 0;
inline constexpr UINT TA_RIGHT = 2;
inline constexpr UINT TA_CENTER = 6;
inline constexpr UINT TA_TOP = 0;
inline constexpr UINT TA_BOTTOM = 8;
inline constexpr UINT TA_BASELINE = 24;

// Background modes of text output.
inline constexpr INT TRANSPARENT = 1;
inline constexpr INT OPAQUE = 2;

inline constexpr UINT GDI_ERROR = 0xFFFFFFFF;
inline constexpr COLORREF CLR_INVALID = 0xFFFFFFFF;

// Region kinds (results of SelectClipRgn).
inline constexpr INT RGN_ERROR = 0;
inline constexpr INT NULLREGION = 1;
inline constexpr INT SIMPLEREGION = 2;

// System colour indexes of GetSysColor.
inline constexpr INT COLOR_SCROLLBAR = 0;
inline constexpr INT COLOR_BACKGROUND = 1;
inline constexpr INT COLOR_ACTIVECAPTION = 2;
inline constexpr INT COLOR_INACTIVECAPTION = 3;
inline constexpr INT COLOR_MENU = 4;
inline constexpr INT COLOR_WINDOW = 5;
inline constexpr INT COLOR_WINDOWFRAME = 6;
inline constexpr INT COLOR_MENUTEXT = 7;
inline constexpr INT COLOR_WINDOWTEXT = 8;
inline constexpr INT COLOR_CAPTIONTEXT = 9;
inline constexpr INT COLOR_ACTIVEBORDER = 10;
inline constexpr INT COLOR_INACTIVEBORDER = 11;
inline constexpr INT COLOR_APPWORKSPACE = 12;
inline constexpr INT COLOR_HIGHLIGHT = 13;
inline constexpr INT COLOR_HIGHLIGHTTEXT = 14;
inline constexpr INT COLOR_BTNFACE = 15;
inline constexpr INT COLOR_BTNSHADOW = 16;
inline constexpr INT COLOR_GRAYTEXT = 17;
inline constexpr INT COLOR_BTNTEXT = 18;
inline constexpr INT COLOR_INACTIVECAPTIONTEXT = 19;
inline constexpr INT COLOR_BTNHIGHLIGHT = 20;
inline constexpr INT COLOR_3DDKSHADOW = 21;
inline constexpr INT COLOR_3DLIGHT = 22;
inline constexpr INT COLOR_INFOTEXT = 23;
inline constexpr INT COLOR_INFOBK = 24;
inline constexpr INT COLOR_HOTLIGHT = 26;
inline constexpr INT COLOR_GRADIENTACTIVECAPTION = 27;
inline constexpr INT COLOR_GRADIENTINACTIVECAPTION = 28;
inline constexpr INT COLOR_MENUHILIGHT = 29;
inline constexpr INT COLOR_MENUBAR = 30;

// Device contexts. A memory DC starts with a stock 1 x 1 monochrome bitmap selected, which it cannot
// draw into; selecting a DIB section gives it pixels. hdc may be null or any live DC.
HDC CreateCompatibleDC(HDC hdc);
// Deletes a memory or surface DC; the bitmap selected into it is released (but not deleted).
BOOL DeleteDC(HDC hdc);

// A DC that draws into a window's surface: client point (0, 0) is surface pixel origin, and nothing
// is drawn outside clip (client coordinates) or outside the surface. The DC keeps the surface alive.
// Null when the surface is null. Delete it with DeleteDC.
HDC CreateSurfaceDC(std::shared_ptr<Surface> pSurface, POINT origin, const RECT& clip);

// A DIB section of 24 or 32 bits a pixel (BI_RGB, DIB_RGB_COLORS), all bytes zero; *ppvBits (when
// not null) receives its pixels, valid until DeleteObject. Null, with *ppvBits null, for another
// format, a width or height of 0 or beyond kMaxBitmapSide, a file mapping (hSection), or no memory.
HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* pbmi, UINT usage, void** ppvBits, HANDLE hSection, DWORD offset);
// Selects a bitmap into a memory DC and returns the one it replaces; null for a surface DC, for a
// bitmap selected into another DC, or for another kind of object.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ h);
// Deletes a bitmap, brush or region; FALSE for a bitmap still selected into a DC. Stock objects
// are kept (TRUE).
BOOL DeleteObject(HGDIOBJ ho);
// Fills a BITMAP for a bitmap (bmHeight as a positive row count); with pv null, the size it needs.
// 0 for other objects or a buffer too small.
INT GetObject(HGDIOBJ h, INT c, LPVOID pv);

HBRUSH CreateSolidBrush(COLORREF color);
// A rectangular region; the corners are put in order.
HRGN CreateRectRgn(INT x1, INT y1, INT x2, INT y2);
// Copies the region into the DC as its clip region (in the DC's coordinates); null removes it.
INT SelectClipRgn(HDC hdc, HRGN hrgn);

// Fills left..right-1 x top..bottom-1 with the brush's colour, inside the clip.
INT FillRect(HDC hDC, const RECT* lprc, HBRUSH hbr);
// Draws cLines rows of a 24- or 32-bit DIB (the rows from StartScan on, in the DIB's row order) into
// w x h pixels at (xDest, yDest); (xSrc, ySrc) is the source corner, the lower-left one of a
// bottom-up DIB and the upper-left one of a top-down DIB. Returns the number of rows given, 0 on
// failure.
INT SetDIBitsToDevice(HDC hdc, INT xDest, INT yDest, DWORD w, DWORD h, INT xSrc, INT ySrc, UINT StartScan, UINT cLines,
                      const void* lpvBits, const BITMAPINFO* lpbmi, UINT ColorUse);
// Copies cx x cy pixels (SRCCOPY only) from (x1, y1) of hdcSrc to (x, y) of hdc, converting between
// 24 and 32 bits a pixel; the destination's clip applies, the source is cut to its pixels.
BOOL BitBlt(HDC hdc, INT x, INT y, INT cx, INT cy, HDC hdcSrc, INT x1, INT y1, DWORD rop);

// Text attributes; each returns the previous value (GDI_ERROR, CLR_INVALID or 0 on failure).
UINT SetTextAlign(HDC hdc, UINT align);
COLORREF SetTextColor(HDC hdc, COLORREF color);
COLORREF SetBkColor(HDC hdc, COLORREF color);
INT SetBkMode(HDC hdc, INT mode);
// Draws c UTF-16 units (surrogate pairs as one character) at the reference point (x, y) placed by the
// text alignment, every glyph pixel exactly in the text colour (no anti-aliasing). FALSE when the
// font cannot be loaded: then nothing is drawn.
BOOL TextOutW(HDC hdc, INT x, INT y, LPCWSTR lpString, INT c);

// The standard system colours by COLOR_ index; 0 for an unknown index.
DWORD GetSysColor(INT nIndex);
