#pragma once
// Painting entry points. The device contexts come from the window back-end (window_backend.h),
// which may give none (BeginPaint and GetDC then return a null HDC, and BeginPaint still validates
// the window).

#include <memory>

#include "platform/window/window_types.h"

class Surface;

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
// The pixels the window has been painted into, as its back-end keeps them (the offscreen back-end
// does): for tests and PNG dumps. Null for a missing window or a back-end that keeps none. Read it
// on the thread that paints the window.
std::shared_ptr<Surface> GetWindowSurface(HWND hWnd);
