#pragma once
// Reads a PNG file the viewer wrote, as 8-bit R, G, B rows (libpng).

#include <string>

#include "tests/host/x_display.h"

// False when the file is missing or not an 8-bit RGB PNG.
bool ReadPng(const std::string& path, ScreenPicture& picture);
