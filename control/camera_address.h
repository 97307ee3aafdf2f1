#pragma once
// The address step of an HTTP camera: splits a camera address
// ([scheme//][user[:password]@]host[:port]/path[?query]) into the connection record and resolves
// the host name; and the same care for the address of an RTSP camera.

#include <string>
#include <string_view>

#include "control/host_resolver.h"
#include "http_client/ip_camera_connect_params.h"

// S_OK: every address field of the record is written; path and query hold what the request line
// carries, every byte that may not stand there percent-encoded (EncodeRequestTarget). E_INVALIDARG:
// the address cannot be used and no address field has changed: also an https or rtsps scheme (in
// any case: no TLS here), control characters, text beyond the code page in user information, path
// or query, and a path or query whose encoded text does not fit its field. In both cases the probe
// results are cleared.
HRESULT ParseCameraAddress(std::u16string_view address, IPCameraConnectParams& params,
                           const HostResolver& resolver = ResolveHostIPv4);

// The address of an RTSP camera as the RTSP client is given it: in the ANSI code page, with every
// byte of its path and query that may not stand in a request line percent-encoded as in an HTTP
// request; user information, host, port and fragment stay as written. E_INVALIDARG for control
// characters and for text beyond the code page, as for an HTTP camera.
HRESULT PrepareRtspAddress(std::u16string_view address, std::string& strAddress);
