#pragma once
// Small JPEG pictures for the HTTP client's tests, encoded with libjpeg.

#include <cstddef>
#include <string>

namespace fake_camera {

// A baseline JPEG picture of the given size and component count (1 or 3); seed varies the pixels,
// so that pictures of a sequence differ.
std::string TestJpeg(int width, int height, int components, int seed);

// The picture with comment segments after its start marker, so that it is exactly bytes long, as
// large pictures of a camera are; the pixels stay the same. bytes is the picture's own size or at
// least 4 more, since no segment is shorter.
std::string PaddedJpeg(const std::string& jpeg, size_t bytes);

} // namespace fake_camera
