#pragma once
// Handles and plain records shared by the window and drawing stand-ins, with Windows names and
// fixed widths.

#include "platform/win32/win_types.h"

// A window: a 32-bit id from a process-wide counter, never reused, carried in a pointer-sized
// handle so that it cannot be mixed up with other integers. HandleToLong / LongToHandle convert it
// for the places that hold it as a 32-bit number.
struct HWND__;
using HWND = HWND__*;

// A device context and the drawing objects that can be selected into one.
struct HDC__;
using HDC = HDC__*;
struct HGDIOBJ__;
using HGDIOBJ = HGDIOBJ__*;
using HBITMAP = HGDIOBJ;
using HBRUSH = HGDIOBJ;
using HRGN = HGDIOBJ;

using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;

// 0x00BBGGRR.
using COLORREF = DWORD;
constexpr COLORREF RGB(BYTE r, BYTE g, BYTE b)
{
    return static_cast<COLORREF>(r) | (static_cast<COLORREF>(g) << 8) | (static_cast<COLORREF>(b) << 16);
}
constexpr BYTE GetRValue(COLORREF c) { return static_cast<BYTE>(c); }
constexpr BYTE GetGValue(COLORREF c) { return static_cast<BYTE>(c >> 8); }
constexpr BYTE GetBValue(COLORREF c) { return static_cast<BYTE>(c >> 16); }

struct POINT {
    LONG x;
    LONG y;
};

struct SIZE {
    LONG cx;
    LONG cy;
};

struct RECT {
    LONG left;
    LONG top;
    LONG right;
    LONG bottom;
};

inline LONG HandleToLong(HWND hWnd) { return static_cast<LONG>(reinterpret_cast<uintptr_t>(hWnd)); }
inline HWND LongToHandle(LONG nValue)
{
    return reinterpret_cast<HWND>(static_cast<uintptr_t>(static_cast<uint32_t>(nValue)));
}
