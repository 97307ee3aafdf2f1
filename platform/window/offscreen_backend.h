#pragma once
// The default back-end: windows without a display. It keeps nothing yet and hands out no device
// context.

#include "platform/window/window_backend.h"

class COffscreenWindowBackend : public CWindowBackend {
public:
    void OnCreate(HWND, HWND, const RECT&) override {}
    void OnDestroy(HWND) override {}
    void OnMove(HWND, const RECT&) override {}
    void OnShow(HWND, BOOL) override {}
    void OnInvalidate(HWND, const RECT&) override {}
    HDC GetDC(HWND) override { return nullptr; }
    void ReleaseDC(HWND, HDC) override {}
};
