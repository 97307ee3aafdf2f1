#pragma once
// Painting entry points. The device contexts come from the window back-end (window_backend.h);
// the offscreen back-end gives none yet, so BeginPaint and GetDC may return a null HDC, and
// BeginPaint then still validates the window.

#include "platform/window/window_types.h"

struct PAINTSTRUCT {
    HDC hdc;
    BOOL fErase;
    RECT rcPaint;
    BOOL fRestore;
    BOOL fIncUpdate;
    BYTE rgbReserved[32];
};

// Takes the update region (rcPaint gets its bounds) and validates the window; when the region
// asked for erasing, sends WM_ERASEBKGND with the DC and sets fErase when that returned 0.
HDC BeginPaint(HWND hWnd, PAINTSTRUCT* lpPaint);
BOOL EndPaint(HWND hWnd, const PAINTSTRUCT* lpPaint);
HDC GetDC(HWND hWnd);
INT ReleaseDC(HWND hWnd, HDC hDC);
