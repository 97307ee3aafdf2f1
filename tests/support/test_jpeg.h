#pragma once
// Small JPEG pictures for the HTTP client's tests, encoded with libjpeg.

#include <string>

namespace fake_camera {

// A baseline JPEG picture of the given size and component count (1 or 3); seed varies the pixels,
// so that pictures of a sequence differ.
std::string TestJpeg(int width, int height, int components, int seed);

} // namespace fake_camera
