#pragma once
// PNG dumps of surfaces (8-bit RGB), for tests and the viewer's --png.

#include <string>

class Surface;

// Writes the surface to path; false (and no file left behind) when the surface has no pixels or the
// file cannot be written.
bool WritePng(const Surface& surface, const std::string& path);
