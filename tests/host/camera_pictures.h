#pragma once
// The pictures the host tests' cameras send and how the viewer's picture is checked against them.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/window/window_types.h"
#include "tests/host/x_display.h"

// A 320x240 picture of four quadrants (red, green / blue, white) as a JPEG (4:4:4, quality 95),
// encoded once: a camera's script repeats it hundreds of times for every connection.
const std::string& QuadrantJpeg();
// The quadrant picture as it was sent, decoded by the reference decoder once.
const ScreenPicture& QuadrantReference();

// The stream as a camera sends it: the HTTP header and pictures every 40 ms for a while.
std::string QuadrantStreamStart();
std::string QuadrantPart();

// Compares a viewer's picture with the reference shown in area (scaled to it, or, when the area
// is smaller than the reference with bCrop, its centre at 1:1), away from the quadrants' edges;
// an empty string when every compared pixel is within the tolerance, else the first difference.
std::string CompareQuadrants(const ScreenPicture& shown, int32_t nOffsetX, int32_t nOffsetY, const RECT& area,
                             bool bCrop, int nTolerance = 24);

// Checks the seven colour bars of the top two thirds of an SMPTE test picture (white or grey,
// yellow, cyan, green, magenta, red, blue at nLevel: 0xFF for full bars, 0xBF for 75% bars) in a
// picture shown in area: within the tolerance at the middle of each bar, a third of the way down.
std::string CompareColourBars(const ScreenPicture& shown, const RECT& area, uint8_t nLevel, int nTolerance = 40);
