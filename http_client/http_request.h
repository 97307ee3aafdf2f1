#pragma once
// The HTTP/1.0 GET request a camera connection sends: the request line with path and optional
// query, an optional Basic credentials line, and the empty line. No other header lines.

#include <string>

#include "control/ip_camera_connect_params.h"

// Builds the whole request as bytes (ISO-8859-1). Characters that could change the request's
// structure (control characters, blanks, characters outside ISO-8859-1) are percent-encoded in
// the path and query; the credentials are sent without the line breaks of their MIME form. The
// result holds the credentials: wipe it with WipeRequest before it is freed.
std::string BuildHttpRequest(const IPCameraConnectParams& params);

// Overwrites the bytes of a request so that no credential survives in freed memory.
void WipeRequest(std::string& request);
