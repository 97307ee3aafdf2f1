#pragma once
// The HTTP/1.0 GET request a camera connection sends: the request line with path and optional
// query, an optional Basic credentials line, and the empty line. No other header lines.

#include <string>
#include <string_view>

#include "http_client/ip_camera_connect_params.h"

// Path or query text as it stands in a request line: the text in the ANSI code page (a character
// beyond it becomes the code page's '?'), every byte that may not stand in a request target
// (control characters, blanks, bytes from 0x7F, '"', '#', '<', '>', '[', '\', ']', '^', '`', '{',
// '|', '}') percent-encoded as %XX. An escape already written (% and two hex digits) is kept; a
// '%' that begins none is encoded as %25. Encoded text comes out unchanged.
std::string EncodeRequestTarget(std::u16string_view text);

// Builds the whole request as bytes (ISO-8859-1), path and query through EncodeRequestTarget; the
// credentials are sent without the line breaks of their MIME form. The result holds the
// credentials: wipe it with WipeRequest before it is freed.
std::string BuildHttpRequest(const IPCameraConnectParams& params);

// Overwrites the bytes of a request so that no credential survives in freed memory.
void WipeRequest(std::string& request);
