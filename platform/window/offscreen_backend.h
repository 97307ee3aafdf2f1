#pragma once
// The default back-end: windows without a display. Each window is painted into a surface of its
// client size, which GetWindowSurface (paint.h) reads back for tests and PNG dumps.

#include "platform/window/surface_backend.h"

class COffscreenWindowBackend : public CSurfaceWindowBackend {};
