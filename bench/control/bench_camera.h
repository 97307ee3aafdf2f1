#pragma once
// The benchmark's loopback MJPEG camera: serves on 127.0.0.1 a multipart/x-mixed-replace stream of
// JPEG pictures of a moving test picture at a steady rate (each picture due at start + i / fps, so
// that sending time does not slow the rate), to every connection that asks.

#include <cstdint>

namespace bench_camera {

struct CameraOptions {
    int32_t width = 1920;
    int32_t height = 1080;
    int32_t fps = 30;
    uint16_t port = 0; // 0: any free port
};

// Encodes the pictures, listens and calls onListening(port); then serves until the process ends.
// False when the pictures or the listener cannot be made.
bool ServeCamera(const CameraOptions& options, void (*onListening)(uint16_t port, void* context), void* context);

} // namespace bench_camera
