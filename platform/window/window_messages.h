/*
 * Declares the message record, the window procedure type and the message and key numbers. Also
 * provides helpers that pack and unpack the two 16-bit halves of a WPARAM or LPARAM.
 */
#pragma once
// Window messages: the message record, the window procedure and the standard message numbers.

#include "platform/window/window_types.h"

using LONG_PTR = intptr_t;

using WNDPROC = LRESULT (*)(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam);

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
    POINT pt;
};
using LPMSG = MSG*;

inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_CREATE = 0x0001;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_MOVE = 0x0003;
inline constexpr UINT WM_SIZE = 0x0005;
inline constexpr UINT WM_ACTIVATE = 0x0006;
inline constexpr UINT WM_SETFOCUS = 0x0007;
inline constexpr UINT WM_KILLFOCUS = 0x0008;
inline constexpr UINT WM_ENABLE = 0x000A;
inline constexpr UINT WM_PAINT = 0x000F;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_ERASEBKGND = 0x0014;
inline constexpr UINT WM_SHOWWINDOW = 0x0018;
inline constexpr UINT WM_MOUSEACTIVATE = 0x0021;
inline constexpr UINT WM_NCCREATE = 0x0081;
inline constexpr UINT WM_NCDESTROY = 0x0082;
inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr UINT WM_KEYUP = 0x0101;
inline constexpr UINT WM_CHAR = 0x0102;
inline constexpr UINT WM_TIMER = 0x0113;
inline constexpr UINT WM_MOUSEMOVE = 0x0200;
inline constexpr UINT WM_LBUTTONDOWN = 0x0201;
inline constexpr UINT WM_LBUTTONUP = 0x0202;
// As on Windows, numbers from WM_USER up are for a window class's own messages, and numbers from
// WM_APP up are for the program's.
inline constexpr UINT WM_USER = 0x0400;
inline constexpr UINT WM_APP = 0x8000;

// Virtual-key codes (wParam of WM_KEYDOWN) beyond the letters and digits, which are their upper-case
// ASCII codes.
inline constexpr WPARAM VK_BACK = 0x08;
inline constexpr WPARAM VK_TAB = 0x09;
inline constexpr WPARAM VK_RETURN = 0x0D;
inline constexpr WPARAM VK_ESCAPE = 0x1B;
inline constexpr WPARAM VK_SPACE = 0x20;

// wParam of WM_SIZE.
inline constexpr WPARAM SIZE_RESTORED = 0;
// Results of WM_MOUSEACTIVATE.
inline constexpr LRESULT MA_ACTIVATE = 1;

// Only bits 0 to 31 count. LOWORD(0x00200010) is 0x0010 and HIWORD(0x00200010) is 0x0020, and
// anything above bit 31 is dropped.
constexpr WORD LOWORD(uintptr_t value) { return static_cast<WORD>(value & 0xFFFF); }
constexpr WORD HIWORD(uintptr_t value) { return static_cast<WORD>((value >> 16) & 0xFFFF); }
constexpr LPARAM MAKELPARAM(WORD wLow, WORD wHigh)
{
    // Widening each half to DWORD before shifting keeps the result unsigned. MAKELPARAM(0x0010,
    // 0x0020) gives 0x00200010, and MAKELPARAM(0xFFFF, 0xFFFF) gives 0xFFFFFFFF as a positive
    // value when LPARAM is 64 bits.
    return static_cast<LPARAM>(static_cast<DWORD>(wLow) | (static_cast<DWORD>(wHigh) << 16));
}
// Signed coordinates packed into an LPARAM (WM_MOVE).
constexpr INT GET_X_LPARAM(LPARAM lp) { return static_cast<SHORT>(LOWORD(static_cast<uintptr_t>(lp))); }
// Going through SHORT brings back the sign. A low word of 0xFFFB gives x = -5, where LOWORD alone
// would give 65531.
constexpr INT GET_Y_LPARAM(LPARAM lp) { return static_cast<SHORT>(HIWORD(static_cast<uintptr_t>(lp))); }
