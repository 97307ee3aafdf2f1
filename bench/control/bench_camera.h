#pragma once
// The benchmark's loopback MJPEG camera: serves on 127.0.0.1 a multipart/x-mixed-replace stream of
// JPEG pictures of a moving test picture at a steady rate (each picture due at start + i / fps, so
// that sending time does not slow the rate), to every connection that asks. Several cameras serve
// the same pictures, each on its own port.

#include <sys/types.h>

#include <cstdint>
#include <vector>

namespace bench_camera {

struct CameraOptions {
    int32_t width = 1920;
    int32_t height = 1080;
    int32_t fps = 30;
    uint16_t port = 0; // 0: any free port; else the first camera's, the next ones follow it
    int32_t cameras = 1;
};

// Encodes the pictures, listens for each camera and calls onListening(port) for each, in order;
// then serves until the process ends. False when the pictures or a listener cannot be made.
bool ServeCamera(const CameraOptions& options, void (*onListening)(uint16_t port, void* context), void* context);

// Serves the cameras in a child process, whose CPU the parent does not count; their ports in order,
// none when they did not start. The child is ended with StopCameraProcess.
std::vector<uint16_t> StartCameraProcess(const CameraOptions& options, pid_t& child);
void StopCameraProcess(pid_t child);

} // namespace bench_camera
